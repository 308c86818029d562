// A bounded pool of worker threads beside the one thread that decides and
// writes. Workers are started only as jobs arrive, at most `max_workers` of
// them, and all are joined when the pool goes. Urgent jobs (what the walk
// will soon wait for) are taken before the others.
#ifndef KOLVAXEN_PLATFORM_WORKER_POOL_H_
#define KOLVAXEN_PLATFORM_WORKER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kolvaxen::platform {

class WorkerPool {
 public:
  class Job {
   public:
    virtual ~Job() = default;
    // Runs on a worker, or on the submitting thread when no worker can be
    // started.
    virtual void Run() = 0;

   private:
    friend class WorkerPool;
    bool done_ = false;  // guarded by the pool's mutex
  };

  explicit WorkerPool(std::size_t max_workers) : max_workers_(max_workers) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`, which must stay alive until Wait(job) or WaitAll returns.
  void Submit(Job* job, bool urgent = false);
  // Lets the pool grow to `max_workers` (it never shrinks).
  void AllowWorkers(std::size_t max_workers);
  // Returns once `job` has run.
  void Wait(Job* job);
  // Whether `job` has run, without waiting.
  bool IsDone(Job* job);
  // Returns once every job submitted so far has run.
  void WaitAll();
  // From now on no job is taken: those queued and those submitted later
  // count as done without having run; the jobs running go on to their end.
  void StopTakingJobs();

 private:
  void Work();
  std::size_t Queued() const { return urgent_.size() + queue_.size(); }

  std::size_t max_workers_;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<Job*> urgent_;
  std::deque<Job*> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;     // workers waiting for a job
  std::size_t running_ = 0;  // jobs taken but not yet done
  std::size_t waiting_ = 0;  // threads waiting for a job to be done
  bool stopping_ = false;
  bool taking_jobs_ = true;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_WORKER_POOL_H_
