// What every real file system keeps for a run: a node for each directory
// met, its listing read once, roots found again by their path and
// subdirectories by their entry in the parent's listing. Where the file
// system is slow to answer, the listings of the directories the walk will
// enter are read by workers ahead of it. The platform's own part is how a
// root is opened, how a directory is read, and how a worker reads one.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_CACHE_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_CACHE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system/deletion_jobs.h"
#include "platform/file_system/device_waits.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/read_ahead.h"
#include "platform/file_system/real_file_system.h"

namespace kolvaxen::platform {

template <typename Node>
struct DirectoryNode {
  enum State { kUnread, kListed, kUnsearchable };
  DirectoryId id = 0;
  Node* parent = nullptr;  // none for a root
  std::string_view name;   // in the parent's listing, which lives as long
  std::size_t index = 0;   // of the entry in the parent's listing
  std::size_t depth = 0;
  State state = kUnread;
  // Why it cannot be searched (kUnsearchable): the system's error from
  // opening or reading it, whoever met it; 0 when it is passed over on
  // purpose (another mount, a link).
  ErrorCode error = 0;
  Listing listing;
  // The concurrency of the file system the directory lies on.
  const Concurrency* concurrency = nullptr;
  // Deletion jobs holding deletions here whose outcomes are not yet shown,
  // and the latest of them.
  std::size_t jobs = 0;
  DeletionJob* job = nullptr;
  // Being read by a worker.
  std::unique_ptr<ReadAheadJob> reading;
};

// Node derives from DirectoryNode<Node>.
template <typename Node>
class DirectoryCache : public DeletionJobs<Node> {
 public:
  explicit DirectoryCache(const ConcurrencyChoice& choice)
      : DeletionJobs<Node>(choice.local.workers),
        choice_(choice),
        read_waits_(choice.every_read_waits) {}

  TargetLook LookAtTarget(const std::string& path) override { return LookAtTargetPath(path); }

  std::optional<DirectoryId> OpenRoot(const std::string& path) final {
    auto known = roots_.find(path);
    if (known != roots_.end()) return known->second;
    Node& root = NewNode(nullptr, 0, std::string_view());
    roots_.emplace(path, root.id);
    ErrorCode error = 0;
    if (!OpenRootNode(root, path, &error)) {
      // Kept, so that the run names it once, with its reason.
      root.concurrency = &choice_.For(FileSystemKind::kLocal);
      GiveUp(root, error);
      return root.id;
    }
    root.concurrency = &choice_.For(KindOf(root, path));
    this->pool().AllowWorkers(root.concurrency->workers);
    return root.id;
  }

  std::optional<DirectoryId> OpenChild(DirectoryId parent_id, std::size_t index) final {
    Listing* listing = ListDirectory(parent_id);
    if (!listing || index >= listing->size()) return std::nullopt;
    Node* child = ChildNode(nodes_[parent_id], index);
    if (!child) return std::nullopt;
    return child->id;
  }

  std::optional<DirectoryId> Parent(DirectoryId id) final {
    const Node* parent = nodes_[id].parent;
    if (!parent) return std::nullopt;
    return parent->id;
  }

  Listing* ListDirectory(DirectoryId id) final {
    Node& node = nodes_[id];
    if (node.state == Node::kUnread) {
      if (node.reading) {
        // Needed now: what no worker has begun is done here at once.
        if (this->pool().TakeBack(node.reading.get())) {
          node.reading->Run();
        } else {
          this->pool().Wait(node.reading.get());
        }
        TakeReadAhead(node);
      }
      // Once the target is lost, nothing more is read.
      if (node.state == Node::kUnread && this->TargetLost() == 0) ReadNow(node);
      ReadAheadMore();
    }
    return node.state == Node::kListed ? &node.listing : nullptr;
  }

  ErrorCode ListingError(DirectoryId id) final { return nodes_[id].error; }

  void ReadAhead(DirectoryId root, FileSystem::EnterRule enters) final {
    enters_ = enters;
    Node& node = nodes_[root];
    if (node.state == Node::kListed) OfferChildren(node);
    ReadAheadMore();
  }

  // On a local disk a run that counts asks about each of its files, and
  // even with the tree in memory those questions and the listings cost
  // less asked by workers ahead of the walk (measured on POSIX:
  // bench/RESULTS.md), where there are processors for them: such a run
  // reads and asks ahead from its first directory on, as it would once its
  // reads wait.
  void AskAhead(FileSystem::AskedRule asked) final {
    asked_ = std::move(asked);
    if (kCountingRunsAskAheadInMemory && choice_.local.turns_when_reads_wait &&
        UsableProcessors() >= 2) {
      choice_.local = WaitingForTheDevice(choice_.local, /*asks=*/true);
    }
  }

  void WalkReached(DirectoryId id) final { Arrived(nodes_[id]); }

  void Finish() final {
    FinishWork();
    // What was read ahead and never taken goes with its handle.
    for (Node* node : being_read_) node->reading.reset();
    being_read_.clear();
    reading_ = 0;
    CloseHandles();
    this->pool().Join();
  }

 protected:
  // Opens the directory the user named at `path` as `root`; false when it
  // cannot be, with the system's reason in *error.
  virtual bool OpenRootNode(Node& root, const std::string& path, ErrorCode* error) = 0;
  // What every call costs on the file system of the open root.
  virtual FileSystemKind KindOf(Node& root, const std::string& path) = 0;
  // Reads the whole directory of `node` into `builder`; false when it cannot
  // be opened or read, with the system's reason in *error (left 0 when it is
  // not to be entered after all: another mount, a link).
  virtual bool ReadDirectory(Node& node, Listing::Builder* builder, ErrorCode* error) = 0;

  // Reading ahead, where the platform can: whether there is room for one
  // more directory read by a worker now (handles, say); a job that reads
  // `node`, or nullptr to leave it to the walk; and taking a finished job's
  // outcome for `node` on this thread, which may leave it unread.
  virtual bool RoomToReadAhead() { return false; }
  virtual std::unique_ptr<ReadAheadJob> NewReadAhead(Node& /*node*/) { return nullptr; }
  virtual void AdoptReadAhead(Node& /*node*/, ReadAheadJob& /*job*/) {}
  // The walk has reached `node`: every directory before it in the walk's
  // order that is not above it has been passed.
  virtual void Arrived(Node& /*node*/) {}
  // Asking ahead about entries `indexes` of the listed `node`, where the
  // platform can; and taking what workers have found meanwhile.
  virtual void AskAheadIn(Node& /*node*/, const std::vector<std::size_t>& /*indexes*/) {}
  virtual void CollectAnswers() {}

  // Waits for every job reading or asking ahead and takes what it found,
  // so that no worker holds a handle beyond those of the walk (a deletion
  // job works through the walk's own, settled before it is closed). Whether
  // any job was still to be taken.
  bool TakeBackFromWorkers() {
    bool any = reading_ > 0;
    for (Node* node : being_read_) {
      if (!node->reading) continue;
      this->pool().Wait(node->reading.get());
      TakeReadAhead(*node);
    }
    being_read_.clear();
    return WaitForAnswers() || any;
  }
  // Waits for every question asked ahead and takes its answer; whether any
  // was still to be taken.
  virtual bool WaitForAnswers() { return false; }

  // For a derived destructor: nothing may run on a directory it closes.
  void FinishWork() {
    this->FinishDeletions();
    this->pool().WaitAll();
  }
  // Closes every handle the platform keeps for the nodes, once nothing runs
  // on them; a second time closes none.
  virtual void CloseHandles() = 0;

  Node& NodeAt(DirectoryId id) final { return nodes_[id]; }

  // Which files of a directory on the file system of `node` are asked
  // about ahead of the walk: by a worker that reads it ahead, say. None
  // where nothing is.
  const FileSystem::AskedRule* AskedAhead(const Node& node) const {
    return asked_ && node.concurrency->ask_ahead ? &asked_ : nullptr;
  }

  // The one way a node is given up, by the walk or for what a worker met:
  // it is never opened or read again, and `error` (0: on purpose) is what
  // the run names it with.
  static void GiveUp(Node& node, ErrorCode error) {
    node.state = Node::kUnsearchable;
    node.error = error;
  }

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
  Node& NewNode(Node* parent, std::size_t index, std::string_view name) {
    Node& node = nodes_.emplace_back();
    node.id = nodes_.size() - 1;
    node.parent = parent;
    node.index = index;
    node.name = name;
    if (parent) {
      node.depth = parent->depth + 1;
      node.concurrency = parent->concurrency;
    }
    return node;
  }

  // The node of the subdirectory entry `index` of the listed `parent`
  // names; none for a link or anything else.
  Node* ChildNode(Node& parent, std::size_t index) {
    std::uint64_t key = (static_cast<std::uint64_t>(parent.id) << 32) | index;
    auto known = children_.find(key);
    if (known != children_.end()) return &nodes_[known->second];
    Entry entry = parent.listing.at(index);
    if (!(entry.attributes & kDirectory) || entry.is_link) return nullptr;
    Node& child = NewNode(&parent, index, entry.name);
    children_.emplace(key, child.id);
    return &child;
  }

  void ReadNow(Node& node) {
    bool timed = node.concurrency->turns_when_reads_wait;
    ReadWaits::Clock::time_point started;
    if (timed) started = ReadWaits::Clock::now();
    ErrorCode error = 0;
    bool read = ReadDirectory(node, &builder_, &error);
    if (timed && read_waits_.Record(started)) TurnToDeviceWaits(node);
    if (!read) {
      builder_.Build();  // drops what a failed read left
      this->Noticed(node, error);
      GiveUp(node, error);
      return;
    }
    node.listing = builder_.Build();
    node.state = Node::kListed;
    Listed(node);
  }

  // The walk's reads wait for the device: from now on the file system of
  // `node` reads ahead, from the subdirectories next in the walk's order on.
  void TurnToDeviceWaits(Node& node) {
    for (Concurrency* kind : {&choice_.local, &choice_.remote, &choice_.user_space}) {
      if (kind == node.concurrency) *kind = WaitingForTheDevice(*kind, asked_ != nullptr);
    }
    this->pool().AllowWorkers(node.concurrency->workers);
    for (Node* above = node.parent; above; above = above->parent) OfferChildren(*above);
  }

  void TakeReadAhead(Node& node) {
    std::unique_ptr<ReadAheadJob> job = std::move(node.reading);
    --reading_;
    AdoptReadAhead(node, *job);
    this->Noticed(node, job->error);
    if (node.state == Node::kListed) Listed(node);
  }

  // A directory just listed: its subdirectories that the walk will enter
  // wait to be read ahead, and the files the run will ask about are asked
  // about.
  void Listed(Node& node) {
    if (this->TargetLost() != 0) return;
    OfferChildren(node);
    if (!asked_ || !node.concurrency->ask_ahead) return;
    asked_indexes_.clear();
    for (std::size_t i = 0; i < node.listing.size(); ++i) {
      if (FileSystem::IsAsked(asked_, node.listing.at(i))) asked_indexes_.push_back(i);
    }
    if (!asked_indexes_.empty()) AskAheadIn(node, asked_indexes_);
  }

  // The subdirectories of a listed directory that the walk will enter wait
  // to be read ahead.
  void OfferChildren(Node& node) {
    if (!enters_ || node.concurrency->read_ahead == 0) return;
    for (std::size_t i = 0; i < node.listing.size(); ++i) {
      if (!enters_(node.listing.at(i))) continue;
      Node* child = ChildNode(node, i);
      if (child && child->state == Node::kUnread && !child->reading) waiting_.insert(child);
    }
  }

  // Takes what workers have read meanwhile, and gives them the directories
  // next in the walk's order, as many as the window and the platform allow.
  void ReadAheadMore() {
    CollectAnswers();
    if (reading_ > 0) {
      for (std::size_t i = 0; i < being_read_.size();) {
        Node* node = being_read_[i];
        if (node->reading && !this->pool().IsDone(node->reading.get())) {
          ++i;
          continue;
        }
        being_read_[i] = being_read_.back();
        being_read_.pop_back();
        if (node->reading) TakeReadAhead(*node);
      }
    }
    while (!waiting_.empty() && this->TargetLost() == 0) {
      Node& next = **waiting_.begin();
      if (next.state != Node::kUnread || next.reading) {
        waiting_.erase(waiting_.begin());
        continue;
      }
      if (reading_ >= next.concurrency->read_ahead || !RoomToReadAhead()) return;
      waiting_.erase(waiting_.begin());
      std::unique_ptr<ReadAheadJob> job = NewReadAhead(next);
      if (!job) continue;
      this->PrepareForWorkers();
      this->pool().Submit(job.get(), /*urgent=*/true);
      next.reading = std::move(job);
      being_read_.push_back(&next);
      ++reading_;
    }
  }

  ConcurrencyChoice choice_;
  std::unordered_map<std::string, DirectoryId> roots_;
  std::unordered_map<std::uint64_t, DirectoryId> children_;  // parent << 32 | index
  Listing::Builder builder_;
  FileSystem::EnterRule enters_ = nullptr;
  FileSystem::AskedRule asked_;
  std::vector<std::size_t> asked_indexes_;    // scratch of Listed
  std::set<Node*, WalkOrder<Node>> waiting_;  // to be read ahead
  std::vector<Node*> being_read_;             // by workers, or read and not yet taken
  std::size_t reading_ = 0;
  ReadWaits read_waits_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_DIRECTORY_CACHE_H_
