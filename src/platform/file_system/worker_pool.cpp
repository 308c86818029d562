#include "platform/file_system/worker_pool.h"

#include <system_error>

namespace kolvaxen::platform {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::AllowWorkers(std::size_t max_workers) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (max_workers > max_workers_) max_workers_ = max_workers;
}

void WorkerPool::Submit(Job* job, bool urgent) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!taking_jobs_) {
    job->done_ = true;
    return;
  }
  std::deque<Job*>& queue = urgent ? urgent_ : queue_;
  queue.push_back(job);
  // A woken worker counts as idle until it has taken a job: compare the
  // queue with the idle workers, not the wake-ups, or a burst of jobs would
  // wake one worker many times and start no other.
  if (idle_ < Queued() && workers_.size() < max_workers_) {
    try {
      workers_.emplace_back([this] { Work(); });
      return;
    } catch (const std::system_error&) {
      // No more threads to be had: the workers there are take the job.
    }
  }
  if (!workers_.empty()) {
    lock.unlock();
    work_ready_.notify_one();
    return;
  }
  // Not a single worker: the job runs here.
  queue.pop_back();
  lock.unlock();
  job->Run();
  lock.lock();
  job->done_ = true;
}

void WorkerPool::Wait(Job* job) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  job_done_.wait(lock, [job] { return job->done_; });
  --waiting_;
}

bool WorkerPool::IsDone(Job* job) {
  std::lock_guard<std::mutex> lock(mutex_);
  return job->done_;
}

void WorkerPool::WaitAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  job_done_.wait(lock, [this] { return Queued() == 0 && running_ == 0; });
  --waiting_;
}

void WorkerPool::StopTakingJobs() {
  std::lock_guard<std::mutex> lock(mutex_);
  taking_jobs_ = false;
  for (std::deque<Job*>* queue : {&urgent_, &queue_}) {
    for (Job* job : *queue) job->done_ = true;
    queue->clear();
  }
  if (waiting_ > 0) job_done_.notify_all();
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (Queued() == 0) {
      if (stopping_) return;
      ++idle_;
      work_ready_.wait(lock, [this] { return stopping_ || Queued() > 0; });
      --idle_;
      continue;
    }
    std::deque<Job*>& queue = urgent_.empty() ? queue_ : urgent_;
    Job* job = queue.front();
    queue.pop_front();
    ++running_;
    lock.unlock();
    job->Run();
    lock.lock();
    job->done_ = true;
    --running_;
    // Wakes only someone who waits: most jobs end unobserved.
    if (waiting_ > 0) job_done_.notify_all();
  }
}

}  // namespace kolvaxen::platform
