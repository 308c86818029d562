#include "platform/file_system/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/platform.h"

namespace kolvaxen::platform {
namespace {

// About as long as a directory in memory takes to be read and asked
// about: a walk that keeps workers busy submits again within it.
constexpr std::chrono::microseconds kLookingTime{50};
constexpr std::size_t kMostLookingWorkers = 2;

template <typename Seen>
bool LookFor(Seen seen) {
  auto until = std::chrono::steady_clock::now() + kLookingTime;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (seen()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return seen();
  }
}

}  // namespace

std::size_t WorkerPool::LookingWorkers() {
  // The submitting thread keeps a processor of its own.
  std::size_t processors = UsableProcessors();
  std::size_t spare = processors > 1 ? processors - 1 : 0;
  return spare < kMostLookingWorkers ? spare : kMostLookingWorkers;
}

WorkerPool::~WorkerPool() { Join(); }

void WorkerPool::Join() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (Thread& worker : workers_) worker.Join();
  workers_.clear();
  started_.store(0, std::memory_order_release);
}

void WorkerPool::AllowWorkers(std::size_t max_workers) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (max_workers > max_workers_) max_workers_ = max_workers;
  allowed_.store(max_workers_, std::memory_order_relaxed);
}

void WorkerPool::Submit(Job* job, bool urgent, std::size_t most_workers) {
  Queue(job, urgent ? kUrgent : kLast, most_workers);
}

void WorkerPool::SubmitFirst(Job* job) { Queue(job, kFirst, SIZE_MAX); }

void WorkerPool::Queue(Job* job, Place place, std::size_t most_workers) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!taking_jobs_) {
    job->done_.store(true, std::memory_order_release);
    return;
  }
  std::deque<Job*>& queue = place == kFirst ? first_ : place == kUrgent ? urgent_ : queue_;
  queue.push_back(job);
  Counted();
  // A woken worker counts as idle until it has taken a job: compare the
  // queue with the idle workers, not the wake-ups, or a burst of jobs would
  // wake one worker many times and start no other.
  if (idle_ < Queued() && workers_.size() < std::min(max_workers_, most_workers) && StartWorker()) {
    return;
  }
  if (!workers_.empty()) {
    WakeOneIfNoneComes();
    return;
  }
  // Not a single worker: the job runs here.
  queue.pop_back();
  Counted();
  lock.unlock();
  job->Run();
  lock.lock();
  job->done_.store(true, std::memory_order_release);
}

void WorkerPool::Wait(Job* job) {
  auto done = [job] { return job->done_.load(std::memory_order_acquire); };
  if (most_looking_ > 0 && LookFor(done)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  job_done_.wait(lock, done);
  --waiting_;
}

bool WorkerPool::HasWorkers() { return started_.load(std::memory_order_acquire) > 0; }

std::size_t WorkerPool::Workers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

bool WorkerPool::StartWorker() {
  // No more threads to be had: the workers there are take the job, and
  // the pool asks for none again.
  if (refused_ || workers_.size() >= startable_workers_) {
    refused_ = true;
    return false;
  }
  Thread worker;
  try {
    workers_.reserve(workers_.size() + 1);
  } catch (const std::bad_alloc&) {
    refused_ = true;
    return false;
  }
  if (!worker.Start([this] { Work(); }, kWorkerStack)) {
    refused_ = true;
    return false;
  }
  workers_.push_back(std::move(worker));
  started_.store(workers_.size(), std::memory_order_release);
  return true;
}

bool WorkerPool::TakeBack(Job* job) {
  if (job->done_.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::deque<Job*>* queue : {&first_, &urgent_, &queue_}) {
    auto queued = std::find(queue->begin(), queue->end(), job);
    if (queued == queue->end()) continue;
    queue->erase(queued);
    Counted();
    return true;
  }
  return false;
}

bool WorkerPool::IsDone(Job* job) { return job->done_.load(std::memory_order_acquire); }

void WorkerPool::WaitAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  job_done_.wait(lock, [this] { return Queued() == 0 && running_ == 0; });
  --waiting_;
}

void WorkerPool::StopTakingJobs() {
  std::lock_guard<std::mutex> lock(mutex_);
  taking_jobs_ = false;
  for (std::deque<Job*>* queue : {&first_, &urgent_, &queue_}) {
    for (Job* job : *queue) job->done_.store(true, std::memory_order_release);
    queue->clear();
  }
  Counted();
  if (waiting_ > 0) job_done_.notify_all();
}

void WorkerPool::WakeOneIfNoneComes() {
  // Under the mutex, so that each wake-up counted reaches a sleeper.
  if (looking_ + woken_ == 0 && sleeping_ > woken_) {
    ++woken_;
    work_ready_.notify_one();
  }
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  bool looked = false;  // since the last job
  for (;;) {
    if (Queued() == 0) {
      if (stopping_) return;
      ++idle_;
      if (!looked && looking_ < most_looking_) {
        looked = true;
        ++looking_;
        lock.unlock();
        LookFor([this] { return queued_.load(std::memory_order_acquire) > 0; });
        lock.lock();
        --looking_;
      } else {
        ++sleeping_;
        work_ready_.wait(lock);
        --sleeping_;
        if (woken_ > 0) --woken_;
      }
      --idle_;
      continue;
    }
    std::deque<Job*>& queue = !first_.empty() ? first_ : !urgent_.empty() ? urgent_ : queue_;
    Job* job = queue.front();
    queue.pop_front();
    Counted();
    ++running_;
    looked = false;
    // The next worker is woken by this one, not by the thread that submits.
    if (Queued() > 0) WakeOneIfNoneComes();
    lock.unlock();
    job->Run();
    lock.lock();
    job->done_.store(true, std::memory_order_release);
    --running_;
    // Wakes only someone who waits: most jobs end unobserved.
    if (waiting_ > 0) job_done_.notify_all();
  }
}

}  // namespace kolvaxen::platform
