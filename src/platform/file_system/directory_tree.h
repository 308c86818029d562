// The directories a run has met, as the real file system keeps them: one
// node per directory, roots found again by their path and subdirectories by
// their entry in the parent's listing, each listing read once and kept for
// the run. No input or output and no threads: what the system says of a
// directory is kept by the system's own part, by the node's id.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_TREE_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_TREE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system/file_system.h"
#include "platform/file_system/real_file_system.h"
#include "stable_vector.h"

namespace kolvaxen::platform {

// One directory of the tree.
struct TreeNode {
  enum State { kUnread, kListed, kUnsearchable };
  DirectoryId id = 0;
  TreeNode* parent = nullptr;  // none for a root
  TreeNode* root = nullptr;    // the root it lies below; none for a root
  std::string_view name;       // in the parent's listing, which lives as long
  std::size_t index = 0;       // of the entry in the parent's listing
  std::size_t depth = 0;
  State state = kUnread;
  // Why it cannot be searched (kUnsearchable): the system's error from
  // opening or reading it, whoever met it; 0 when it is passed over on
  // purpose (another mount, a link).
  ErrorCode error = 0;
  Listing listing;
  // The subdirectories met so far, by their index in the listing.
  std::vector<TreeNode*> children;
  // The concurrency of the file system the directory lies on.
  const Concurrency* concurrency = nullptr;
};

// Whether `a` comes before `b` in the walk's order: depth first, each
// directory before its subdirectories, siblings in listing order.
bool WalkedBefore(const TreeNode* a, const TreeNode* b);
struct WalkOrder {
  bool operator()(const TreeNode* a, const TreeNode* b) const { return WalkedBefore(a, b); }
};

class DirectoryTree {
 public:
  // Node `id`; nodes never move.
  TreeNode& operator[](DirectoryId id) { return nodes_[id]; }
  const TreeNode& operator[](DirectoryId id) const { return nodes_[id]; }
  std::size_t size() const { return nodes_.size(); }

  // The root met before at `path`, if any; else a new unread one.
  TreeNode* KnownRoot(const std::string& path);
  TreeNode& NewRoot(const std::string& path);

  // The node of the subdirectory entry `index` of the listed `parent`
  // names; none for a link or anything else.
  TreeNode* Child(TreeNode& parent, std::size_t index);

  // The listed node `id` when entry `index` of its listing is still there.
  TreeNode* Listed(DirectoryId id, std::size_t index);

  // The one way a node is given up, by the walk or for what a worker met:
  // it is never opened or read again, and `error` (0: on purpose) is what
  // the run names it with.
  static void GiveUp(TreeNode& node, ErrorCode error) {
    node.state = TreeNode::kUnsearchable;
    node.error = error;
  }

  // The root `node` lies below, or `node` itself.
  static TreeNode& RootOf(TreeNode& node);

  // Whether `a` lies above `b`.
  static bool IsAbove(const TreeNode& a, const TreeNode& b);

  // The deepest node that `a` and `b` both lie below or are; none when
  // they lie below different roots.
  static TreeNode* CommonAncestor(TreeNode& a, TreeNode* b);

 private:
  TreeNode& NewNode(TreeNode* parent, std::size_t index, std::string_view name);

  StableVector<TreeNode> nodes_;  // a DirectoryId is an index
  std::unordered_map<std::string, DirectoryId> roots_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_TREE_H_
