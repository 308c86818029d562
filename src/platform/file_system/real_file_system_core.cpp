#include "platform/file_system/real_file_system_core.h"

#include <utility>

#include "platform/platform.h"

namespace kolvaxen::platform {

RealFileSystem::RealFileSystem(std::unique_ptr<PlatformDirectories> system,
                               const ConcurrencyChoice& choice)
    : system_(std::move(system)),
      choice_(choice),
      watch_(*system_, pool_),
      deletions_(tree_, *system_, watch_, pool_, [this] { PrepareForWorkers(); }),
      read_ahead_(
          tree_, *system_, watch_, pool_, asked_,
          ReadAheadWindow::Callbacks{[this](TreeNode& node, bool asked) { Listed(node, asked); },
                                     [this](TreeNode& node, bool read_the_device) {
                                       if (read_waits_.RecordAhead(read_the_device))
                                         TurnToDeviceWaits(node);
                                     },
                                     [this] { PrepareForWorkers(); }}),
      read_waits_(choice.every_read_waits),
      pool_(choice.local.workers) {
  PlatformDirectories::Callbacks callbacks;
  callbacks.settle = [this](DirectoryId dir) { deletions_.Settle(dir); };
  callbacks.reclaim_from_workers = [this] { return ReclaimFromWorkers(); };
  callbacks.check_target = [this](TreeNode& node, ErrorCode error) {
    return watch_.Check(node, error);
  };
  callbacks.prepare_for_workers = [this] { PrepareForWorkers(); };
  system_->Attach(tree_, pool_, std::move(callbacks));
}

void RealFileSystem::Finish() {
  deletions_.SettleAll();
  pool_.WaitAll();
  // What was read ahead and never taken goes with its handle.
  read_ahead_.Drop();
  system_->CloseAll();
  pool_.Join();
}

std::optional<DirectoryId> RealFileSystem::OpenRoot(const std::string& path) {
  if (TreeNode* known = tree_.KnownRoot(path)) return known->id;
  TreeNode& root = tree_.NewRoot(path);
  ErrorCode error = 0;
  if (!system_->OpenRoot(root, path, &error)) {
    // Kept, so that the run names it once, with its reason.
    root.concurrency = &choice_.For(FileSystemKind::kLocal);
    DirectoryTree::GiveUp(root, error);
    return root.id;
  }
  root.concurrency = &choice_.For(system_->KindOf(root));
  pool_.AllowWorkers(root.concurrency->workers);
  return root.id;
}

std::optional<DirectoryId> RealFileSystem::OpenChild(DirectoryId parent, std::size_t index) {
  Listing* listing = ListDirectory(parent);
  if (!listing || index >= listing->size()) return std::nullopt;
  TreeNode* child = tree_.Child(tree_[parent], index);
  if (!child) return std::nullopt;
  return child->id;
}

std::optional<DirectoryId> RealFileSystem::Parent(DirectoryId dir) {
  const TreeNode* parent = tree_[dir].parent;
  if (!parent) return std::nullopt;
  return parent->id;
}

Listing* RealFileSystem::ListDirectory(DirectoryId dir) {
  TreeNode& node = tree_[dir];
  if (node.state == TreeNode::kUnread) {
    read_ahead_.Take(node);
    // Once the target is lost, nothing more is read.
    if (node.state == TreeNode::kUnread && watch_.lost() == 0) ReadNow(node);
    ReadAheadMore();
  }
  return node.state == TreeNode::kListed ? &node.listing : nullptr;
}

ErrorCode RealFileSystem::PredictDeletion(DirectoryId dir, std::size_t index) {
  if (watch_.lost() != 0) return watch_.lost();
  TreeNode* node = tree_.Listed(dir, index);
  if (!node) return kListedEntryGone;
  return system_->PredictDeletion(*node, index);
}

std::optional<std::uint64_t> RealFileSystem::EntrySize(DirectoryId dir, std::size_t index) {
  TreeNode* node = watch_.lost() == 0 ? tree_.Listed(dir, index) : nullptr;
  if (!node) return std::nullopt;
  return system_->EntrySize(*node, index);
}

std::optional<std::string> RealFileSystem::ReadEntry(DirectoryId dir, std::size_t index,
                                                     std::size_t max_size) {
  TreeNode* node = watch_.lost() == 0 ? tree_.Listed(dir, index) : nullptr;
  if (!node || !IsRegularFile(node->listing.at(index))) return std::nullopt;
  return system_->ReadEntry(*node, index, max_size);
}

void RealFileSystem::ReadAhead(DirectoryId root, EnterRule enters, EntryRule looked_up) {
  read_ahead_.Enters(enters, looked_up);
  TreeNode& node = tree_[root];
  if (node.state == TreeNode::kListed) read_ahead_.Offer(node);
  ReadAheadMore();
}

// On a local disk a run that counts asks about each of its files, and even
// with the tree in memory those questions and the listings cost less asked
// by workers ahead of the walk (measured on Linux: bench/RESULTS.md), where
// there are processors for them: such a run reads and asks ahead from its
// first directory on, with the workers of a tree in memory, and turns to
// the device's concurrency once the jobs ahead tell that reads wait (the
// walk then reads almost nothing itself to tell it by).
void RealFileSystem::AskAhead(AskedRule asked) {
  asked_ = std::move(asked);
  if (kCountingRunsAskAheadInMemory && choice_.local.turns_when_reads_wait &&
      UsableProcessors() >= 2) {
    choice_.local = AskingAheadInMemory(choice_.local);
  }
}

void RealFileSystem::PrepareForWorkers() {
  if (workers_prepared_) return;
  workers_prepared_ = true;
  system_->BeforeWorkersStart();
}

void RealFileSystem::ReadNow(TreeNode& node) {
  bool timed = node.concurrency->turns_when_reads_wait;
  ReadWaits::Clock::time_point started;
  if (timed) started = ReadWaits::Clock::now();
  ErrorCode error = 0;
  bool read = system_->Read(node, &builder_, &error);
  if (timed && read_waits_.Record(started)) TurnToDeviceWaits(node);
  if (!read) {
    builder_.Build();  // drops what a failed read left
    watch_.Check(node, error);
    DirectoryTree::GiveUp(node, error);
    return;
  }
  node.listing = builder_.Build();
  node.state = TreeNode::kListed;
  // Reading ahead begins here: from the subdirectories next in the walk's
  // order on.
  if (++read_by_the_walk_ == node.concurrency->read_ahead_after) {
    for (TreeNode* above = node.parent; above; above = above->parent) read_ahead_.Offer(*above);
  }
  Listed(node);
}

void RealFileSystem::TurnToDeviceWaits(TreeNode& node) {
  for (Concurrency* kind : {&choice_.local, &choice_.remote, &choice_.user_space}) {
    if (kind == node.concurrency) *kind = WaitingForTheDevice(*kind, asked_ != nullptr);
  }
  pool_.AllowWorkers(node.concurrency->workers);
  for (TreeNode* above = node.parent; above; above = above->parent) read_ahead_.Offer(*above);
}

void RealFileSystem::Listed(TreeNode& node, bool asked) {
  if (watch_.lost() != 0) return;
  if (read_by_the_walk_ >= node.concurrency->read_ahead_after) read_ahead_.Offer(node);
  if (asked || !asked_ || !node.concurrency->ask_ahead) return;
  asked_indexes_.clear();
  for (std::size_t i = 0; i < node.listing.size(); ++i) {
    if (FileSystem::IsAsked(asked_, node.listing.at(i))) asked_indexes_.push_back(i);
  }
  if (!asked_indexes_.empty()) system_->AskAheadIn(node, asked_indexes_);
}

}  // namespace kolvaxen::platform
