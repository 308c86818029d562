// What every real file system keeps for a run: a node for each directory
// met, its listing read once, roots found again by their path and
// subdirectories by their entry in the parent's listing. The platform's own
// part is how a root is opened and how a directory is read.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_CACHE_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_CACHE_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_system/deletion_jobs.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/real_file_system.h"

namespace kolvaxen::platform {

template <typename Node>
struct DirectoryNode {
  enum State { kUnread, kListed, kUnsearchable };
  DirectoryId id = 0;
  Node* parent = nullptr;  // none for a root
  std::string_view name;   // in the parent's listing, which lives as long
  std::size_t depth = 0;
  State state = kUnread;
  Listing listing;
  DeletionJob* job = nullptr;  // handed over here, the outcomes not yet seen
};

// Node derives from DirectoryNode<Node>.
template <typename Node>
class DirectoryCache : public DeletionJobs<Node> {
 public:
  explicit DirectoryCache(DeletionPoolSize pool_size) : DeletionJobs<Node>(pool_size) {}

  TargetLook LookAtTarget(const std::string& path) override { return LookAtTargetPath(path); }

  std::optional<DirectoryId> OpenRoot(const std::string& path) final {
    auto known = roots_.find(path);
    if (known != roots_.end()) return known->second;
    Node& root = NewNode(nullptr, std::string_view());
    if (!OpenRootNode(root, path)) {
      nodes_.pop_back();
      return std::nullopt;
    }
    roots_.emplace(path, root.id);
    return root.id;
  }

  std::optional<DirectoryId> OpenChild(DirectoryId parent_id, std::size_t index) final {
    std::uint64_t key = (static_cast<std::uint64_t>(parent_id) << 32) | index;
    auto known = children_.find(key);
    if (known != children_.end()) return known->second;
    Listing* listing = ListDirectory(parent_id);
    if (!listing || index >= listing->size()) return std::nullopt;
    Entry entry = listing->at(index);
    if (!(entry.attributes & kDirectory) || entry.is_link) return std::nullopt;
    Node& child = NewNode(&nodes_[parent_id], entry.name);
    children_.emplace(key, child.id);
    return child.id;
  }

  Listing* ListDirectory(DirectoryId id) final {
    Node& node = nodes_[id];
    if (node.state == Node::kListed) return &node.listing;
    if (node.state == Node::kUnsearchable) return nullptr;
    if (!ReadDirectory(node, &builder_)) {
      builder_.Build();  // drops what a failed read left
      node.state = Node::kUnsearchable;
      return nullptr;
    }
    node.listing = builder_.Build();
    node.state = Node::kListed;
    return &node.listing;
  }

 protected:
  // Opens the directory the user named at `path` as `root`; false when it
  // cannot be.
  virtual bool OpenRootNode(Node& root, const std::string& path) = 0;
  // Reads the whole directory of `node` into `builder`; false when it cannot
  // be searched at all.
  virtual bool ReadDirectory(Node& node, Listing::Builder* builder) = 0;

  Node& NodeAt(DirectoryId id) final { return nodes_[id]; }

  // The listed node `id` when entry `index` of its listing is still there.
  Node* ListedNode(DirectoryId id, std::size_t index) final {
    Node& node = nodes_[id];
    if (node.state != Node::kListed || index >= node.listing.size() ||
        node.listing.at(index).deleted) {
      return nullptr;
    }
    return &node;
  }

  std::deque<Node> nodes_;  // a DirectoryId is an index; nodes never move

 private:
  Node& NewNode(Node* parent, std::string_view name) {
    Node& node = nodes_.emplace_back();
    node.id = nodes_.size() - 1;
    node.parent = parent;
    node.name = name;
    node.depth = parent ? parent->depth + 1 : 0;
    return node;
  }

  std::unordered_map<std::string, DirectoryId> roots_;
  std::unordered_map<std::uint64_t, DirectoryId> children_;  // parent << 32 | index
  Listing::Builder builder_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_CACHE_H_
