// Listings read by workers ahead of the walk: a job opens and reads one
// directory that the walk will enter, and the walking thread takes what it
// found as soon as the job is done, before the walk arrives. The directories
// wait in the walk's order, a bounded window of them in flight, and the
// window goes no further ahead of the walk than the system can hold (its
// handles, say): a directory waiting keeps what its parent holds for it
// (AwaitedFrom). What opening checks is the system's, done by the same code
// as the walk's own openings.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_READ_AHEAD_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/file_system/directory_tree.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/platform_directories.h"
#include "platform/file_system/target_watch.h"
#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

// The window of directories read ahead, on the walking thread.
class ReadAheadWindow {
 public:
  struct Callbacks {
    // A directory a worker read has been taken and listed; whether the
    // worker asked about its files too (ReadAheadJob::asked).
    std::function<void(TreeNode&, bool)> listed;
    // A job has been taken that was to tell whether it read from the
    // device (ReadAheadJob::read_the_device), with what it told.
    std::function<void(TreeNode&, bool)> told_device_reads;
    // Before the first job is given to the pool.
    std::function<void()> prepare_for_workers;
  };

  // `asked`: which files a run asks about (FileSystem::AskAhead), asked
  // with the listing where the directory's file system asks ahead.
  ReadAheadWindow(DirectoryTree& tree, PlatformDirectories& system, TargetWatch& watch,
                  WorkerPool& pool, const FileSystem::AskedRule& asked, Callbacks callbacks)
      : tree_(tree),
        system_(system),
        watch_(watch),
        pool_(pool),
        asked_(asked),
        callbacks_(std::move(callbacks)) {}

  // Which subdirectories the walk enters (none: nothing is read ahead),
  // and which entries it looks names up for ignoring case.
  void Enters(FileSystem::EnterRule enters, FileSystem::EntryRule looked_up = nullptr) {
    enters_ = enters;
    looked_up_ = looked_up;
  }

  // The subdirectories of the listed `node` that the walk will enter wait
  // to be read ahead, where its file system reads ahead.
  void Offer(TreeNode& node);
  // Takes what workers have read meanwhile, and gives them the directories
  // next in the walk's order, as many as the window and the system allow.
  void More();
  // `node` is needed now: what a worker read of it is taken, waited for if
  // need be; what no worker has begun is read here at once.
  void Take(TreeNode& node);
  // Waits for every job and takes what it found; whether any was still
  // running or to be taken.
  bool TakeAll();
  // What was read ahead and never taken goes, with its handle; the pool
  // runs none of it any more.
  void Drop();
  // The walk has reached `node`: read ahead, it is no longer ahead.
  void Reached(const TreeNode& node) {
    if (node.id < held_.size()) Change(node, [](Held& held) { held.unreached = false; });
  }

 private:
  // A job reading `node` ahead, if any.
  std::unique_ptr<ReadAheadJob>* JobOf(const TreeNode& node) {
    return node.id < jobs_.size() && jobs_[node.id] ? &jobs_[node.id] : nullptr;
  }
  void Adopt(TreeNode& node);
  // The first directory waiting leaves the window's queue.
  void Unqueue();

  // What a directory's handle is held for: the walk, which has not reached
  // it since it was read ahead, and the subdirectories waiting to be read
  // from it.
  struct Held {
    bool unreached = false;
    std::uint32_t awaited = 0;
    // Ahead of the walk and held for nothing else: those the window keeps
    // to what the system can hold. One held for its subdirectories is held
    // as the window goes on, and counted there.
    bool ahead() const { return unreached && awaited == 0; }
  };
  template <typename Update>
  void Change(const TreeNode& node, Update update) {
    if (node.id >= held_.size()) held_.resize(node.id + 1);
    Held& held = held_[node.id];
    bool was_ahead = held.ahead();
    update(held);
    ahead_ = ahead_ - (was_ahead ? 1 : 0) + (held.ahead() ? 1 : 0);
  }

  DirectoryTree& tree_;
  PlatformDirectories& system_;
  TargetWatch& watch_;
  WorkerPool& pool_;
  const FileSystem::AskedRule& asked_;
  const Callbacks callbacks_;
  FileSystem::EnterRule enters_ = nullptr;
  FileSystem::EntryRule looked_up_ = nullptr;
  std::set<TreeNode*, WalkOrder> waiting_;           // to be read ahead
  std::vector<std::unique_ptr<ReadAheadJob>> jobs_;  // by directory: read by a worker
  std::vector<TreeNode*> being_read_;                // by workers, or read and not yet taken
  std::size_t reading_ = 0;
  std::vector<Held> held_;  // by directory
  // Directories held only for the walk: how far the window is ahead, which
  // the system keeps to what it can hold.
  std::size_t ahead_ = 0;
  const TreeNode* furthest_ = nullptr;  // in the walk's order, of those given to workers
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_READ_AHEAD_H_
