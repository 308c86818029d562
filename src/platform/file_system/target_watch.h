// Whether the file system of the target is still there. An operation that
// fails with an error that can mean the file system itself is gone (a
// share whose server went away, a disk pulled out) is followed by one
// question to the root, through its open handle: when that fails too, the
// target is lost, the pool takes no more jobs, and every deletion job
// still running stops before its next deletion.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_TARGET_WATCH_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_TARGET_WATCH_H_

#include <atomic>

#include "platform/file_system/directory_tree.h"
#include "platform/file_system/platform_directories.h"
#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

class TargetWatch {
 public:
  TargetWatch(PlatformDirectories& system, WorkerPool& pool) : system_(system), pool_(pool) {}

  // 0 while the target answers; once it is lost, the system's reason.
  ErrorCode lost() const { return lost_; }

  // The outcome `error` of an operation in `node`, passed on: when it may
  // mean that the file system itself is gone, the root above `node` is
  // asked once.
  ErrorCode Check(TreeNode& node, ErrorCode error);

  // Set by a worker that found the target lost (or by this thread): the
  // walking thread confirms it by asking the root (ConfirmWorkers).
  std::atomic<bool>* workers_found_lost() { return &workers_found_lost_; }
  void ConfirmWorkers(TreeNode& node) {
    if (lost_ == 0 && workers_found_lost_.load(std::memory_order_relaxed)) AskRootAbove(node);
  }

 private:
  // Asks the root above `node`; when it does not answer, the target is
  // lost. When it does, a worker that found it lost was wrong, for now.
  void AskRootAbove(TreeNode& node);

  PlatformDirectories& system_;
  WorkerPool& pool_;
  ErrorCode lost_ = 0;
  std::atomic<bool> workers_found_lost_{false};
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_TARGET_WATCH_H_
