// Directory handles closed by workers beside the walk. Closing a directory's
// handle costs the kernel a few microseconds, most of it after the call has
// returned to a thread of a process whose table of open files is shared;
// where a tree has more directories than the budget of handles, the walk
// would close thousands of them one by one. Given to the workers in
// batches, they are closed side by side, and the descriptors handed over
// count as held until the job that closes them is taken back.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_HANDLES_CLOSED_BESIDE_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_HANDLES_CLOSED_BESIDE_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

// Descriptors closed by one job.
struct ClosingHandles : WorkerPool::Job {
  std::vector<int> fds;
  bool closed = false;
  void Run() override;
};

class HandlesClosedBeside {
 public:
  HandlesClosedBeside() = default;
  // What was handed over and never ran is closed here.
  ~HandlesClosedBeside();
  HandlesClosedBeside(const HandlesClosedBeside&) = delete;
  HandlesClosedBeside& operator=(const HandlesClosedBeside&) = delete;

  void Attach(WorkerPool& pool) { pool_ = &pool; }

  // Whether handles go to workers: only once the run has started them.
  bool Beside() const { return pool_ && pool_->HasWorkers(); }

  // Closes `fds` on a worker.
  void Close(std::vector<int> fds);
  // Descriptors handed over whose closing has not been taken back yet.
  std::size_t pending() const { return pending_; }
  // Takes back the jobs done.
  void TakeDone();
  // Takes back the oldest job, waited for or run here if no worker has
  // begun it; false when none is left.
  bool TakeOldest();

 private:
  void TakeBack(ClosingHandles& job);

  WorkerPool* pool_ = nullptr;
  std::deque<std::unique_ptr<ClosingHandles>> jobs_;
  std::size_t pending_ = 0;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_HANDLES_CLOSED_BESIDE_H_
