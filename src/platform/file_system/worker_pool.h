// A bounded pool of worker threads beside the one thread that decides and
// writes. Workers are started only as jobs arrive, at most `max_workers` of
// them, and all are joined when the pool goes. Urgent jobs (what the walk
// will soon wait for) are taken before the others.
//
// Jobs beside a walk of a tree in memory are short (a directory read, a few
// questions): waking a sleeping thread for each would cost the submitting
// thread more than the job. So a worker that finds no job looks again for a
// few tens of microseconds before it sleeps (a few workers at most, and
// only where there are processors to spare), a job found that way needs no
// wake-up, and a thread waiting for a job looks at it for as long before it
// sleeps. Where a wake-up is needed, the submitting thread wakes one worker
// only when no other is on its way to the queue, and a worker that takes a
// job with more behind it wakes the next: a burst of jobs costs the
// submitting thread one wake-up, not one each.
//
// Each worker has a small stack of its own (kWorkerStack), and a worker the
// system cannot give (no thread, no memory for its stack) is a worker
// fewer: the pool goes on with those it has, and with none runs each job on
// the thread that submits it.
#ifndef KOLVAXEN_PLATFORM_WORKER_POOL_H_
#define KOLVAXEN_PLATFORM_WORKER_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/thread.h"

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
    // Set under the pool's mutex; read without it by a thread that waits.
    std::atomic<bool> done_{false};
  };

  // What a job needs: a few calls of the system and the buffers of one
  // directory's listing. Far below the system's default, which under a
  // limit on the address space would leave room for few threads.
  static constexpr std::size_t kWorkerStack = 512 * 1024;

  // `looking_workers`: how many workers may look for jobs before they
  // sleep; none on a single processor, where looking only holds up the
  // thread that would submit. `startable_workers`: how many threads the
  // system gives before it refuses, for tests; all it has otherwise.
  explicit WorkerPool(std::size_t max_workers, std::size_t looking_workers = LookingWorkers(),
                      std::size_t startable_workers = SIZE_MAX)
      : max_workers_(max_workers),
        allowed_(max_workers),
        most_looking_(looking_workers),
        startable_workers_(startable_workers) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`, which must stay alive until Wait(job) or WaitAll returns.
  // No worker is started for it once `most_workers` run.
  void Submit(Job* job, bool urgent = false, std::size_t most_workers = SIZE_MAX);
  // Queues `job` before every job queued, urgent ones too, after those
  // submitted first before it: a moment's work that the submitting thread
  // is soon to wait for.
  void SubmitFirst(Job* job);
  // Lets the pool grow to `max_workers` (it never shrinks).
  void AllowWorkers(std::size_t max_workers);
  // How many workers the pool may grow to by now: how many jobs may run at
  // once (one, on the submitting thread, where there are none).
  std::size_t MostWorkers() const { return allowed_.load(std::memory_order_relaxed); }
  // Whether any worker has been started.
  bool HasWorkers();
  // How many workers have been started.
  std::size_t Workers();
  // Returns once `job` has run.
  void Wait(Job* job);
  // Takes `job` back when no worker has taken it yet (then it never runs
  // there, and the caller runs it or drops it); whether it did.
  bool TakeBack(Job* job);
  // Whether `job` has run, without waiting.
  bool IsDone(Job* job);
  // Returns once every job submitted so far has run.
  void WaitAll();
  // Lets every worker end and joins it, once every job submitted has run;
  // no job is submitted afterwards. The pool's destruction does it too.
  void Join();
  // From now on no job is taken: those queued and those submitted later
  // count as done without having run; the jobs running go on to their end.
  void StopTakingJobs();

 private:
  static std::size_t LookingWorkers();
  // Where a job is queued: after the others, after the urgent ones, or
  // before every other.
  enum Place { kLast, kUrgent, kFirst };
  void Queue(Job* job, Place place, std::size_t most_workers);
  void Work();
  std::size_t Queued() const { return first_.size() + urgent_.size() + queue_.size(); }
  // After the queues changed, with the mutex held.
  void Counted() { queued_.store(Queued(), std::memory_order_release); }
  // With the mutex held and jobs queued: wakes a sleeping worker unless one
  // is looking or already woken.
  void WakeOneIfNoneComes();
  // With the mutex held: one more worker, unless the system gives none.
  bool StartWorker();

  std::size_t max_workers_;  // guarded by mutex_
  // max_workers_, for the walking thread, which grows it.
  std::atomic<std::size_t> allowed_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<Job*> first_;  // each queue in the order submitted
  std::deque<Job*> urgent_;
  std::deque<Job*> queue_;
  std::vector<Thread> workers_;
  std::atomic<std::size_t> queued_{0};  // Queued(), for those who look
  // workers_.size(), for the walking thread, which asks whether there are
  // any for every directory it takes.
  std::atomic<std::size_t> started_{0};
  const std::size_t most_looking_;
  const std::size_t startable_workers_;
  bool refused_ = false;      // the system gave no more: none is asked for again
  std::size_t looking_ = 0;   // idle workers looking for a job, not asleep
  std::size_t idle_ = 0;      // workers waiting for a job, looking or asleep
  std::size_t sleeping_ = 0;  // idle workers asleep
  std::size_t woken_ = 0;     // of them, woken and not yet up
  std::size_t running_ = 0;   // jobs taken but not yet done
  std::size_t waiting_ = 0;   // threads waiting for a job to be done
  bool stopping_ = false;
  bool taking_jobs_ = true;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_WORKER_POOL_H_
