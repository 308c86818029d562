#include "platform/file_system/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kolvaxen::platform {
namespace {

class Counted : public WorkerPool::Job {
 public:
  void Run() override { runs.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> runs{0};
};

// Bursts of jobs with pauses between them, so that workers fall asleep,
// look for jobs, and are woken by the thread that submits or by each
// other: every job runs once, and Wait returns only after it ran.
void BurstsRunEveryJobOnce(std::size_t looking_workers) {
  WorkerPool pool(8, looking_workers);
  std::vector<std::unique_ptr<Counted>> jobs;
  for (int burst : {1, 2, 31, 1, 200, 3, 1, 64}) {
    std::size_t first = jobs.size();
    for (int i = 0; i < burst; ++i) {
      jobs.push_back(std::make_unique<Counted>());
      pool.Submit(jobs.back().get(), /*urgent=*/i % 2 == 0);
    }
    for (std::size_t i = first; i < jobs.size(); ++i) {
      pool.Wait(jobs[i].get());
      EXPECT_EQ(jobs[i]->runs.load(), 1);
    }
    // Longer than a worker looks for jobs: the next burst finds them asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pool.WaitAll();
  for (const auto& job : jobs) EXPECT_EQ(job->runs.load(), 1);
}

TEST(WorkerPool, BurstsRunEveryJobOnceWithWorkersThatLook) { BurstsRunEveryJobOnce(2); }

TEST(WorkerPool, BurstsRunEveryJobOnceWithWorkersThatOnlySleep) { BurstsRunEveryJobOnce(0); }

class Blocking : public WorkerPool::Job {
 public:
  void Run() override {
    started = true;
    while (!release.load()) std::this_thread::yield();
  }
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
};

TEST(WorkerPool, AJobTakenBackBeforeAWorkerBeganItNeverRunsThere) {
  WorkerPool pool(1, 0);
  Blocking blocking;
  Counted queued;
  pool.Submit(&blocking, /*urgent=*/true);
  while (!blocking.started) std::this_thread::yield();
  pool.Submit(&queued, /*urgent=*/true);
  EXPECT_TRUE(pool.TakeBack(&queued));
  EXPECT_FALSE(pool.TakeBack(&blocking));  // begun: it is waited for
  blocking.release = true;
  pool.Wait(&blocking);
  pool.WaitAll();
  EXPECT_EQ(queued.runs.load(), 0);
  EXPECT_FALSE(pool.TakeBack(&queued));
  pool.Join();
  pool.Join();  // a second time joins none
}

// One worker, busy: the jobs queued meanwhile run in the order of their
// places: those submitted first, then the urgent ones, then the others,
// each in the order submitted.
TEST(WorkerPool, RunsAJobSubmittedFirstBeforeEveryQueuedOne) {
  class Ordered : public WorkerPool::Job {
   public:
    Ordered(std::vector<char>* order, char name) : order_(order), name_(name) {}
    void Run() override { order_->push_back(name_); }  // one worker: one at a time

   private:
    std::vector<char>* order_;
    char name_;
  };
  WorkerPool pool(1, 0);
  Blocking blocking;
  pool.Submit(&blocking, /*urgent=*/true);
  while (!blocking.started) std::this_thread::yield();
  std::vector<char> order;
  Ordered later(&order, 'l'), urgent(&order, 'u'), first(&order, 'f'), before(&order, 'b');
  pool.Submit(&later);
  pool.Submit(&urgent, /*urgent=*/true);
  pool.SubmitFirst(&first);
  pool.SubmitFirst(&before);
  blocking.release = true;
  pool.WaitAll();
  EXPECT_EQ(std::string(order.begin(), order.end()), "fbul");
}

TEST(WorkerPool, JobsQueuedWhenTakingStopsCountAsDoneUnrun) {
  WorkerPool pool(1, 0);
  Blocking blocking;
  std::atomic<bool>& release = blocking.release;
  Counted queued;
  pool.Submit(&blocking);
  pool.Submit(&queued);
  pool.StopTakingJobs();
  EXPECT_TRUE(pool.IsDone(&queued));
  release = true;
  pool.WaitAll();
  EXPECT_TRUE(pool.IsDone(&blocking));
  EXPECT_EQ(queued.runs.load(), 0);
}

// A worker the system cannot give is a worker fewer: the pool goes on with
// the two it got, or with none runs each job on the submitting thread, and
// every job runs once either way.
TEST(WorkerPool, GoesOnWithTheWorkersTheSystemGives) {
  for (std::size_t startable : {0, 2}) {
    SCOPED_TRACE(startable);
    WorkerPool pool(8, 0, startable);
    Blocking first;
    if (startable > 0) {
      pool.Submit(&first);
      while (!first.started) std::this_thread::yield();
    }
    std::vector<std::unique_ptr<Counted>> jobs;
    for (int i = 0; i < 50; ++i) {
      jobs.push_back(std::make_unique<Counted>());
      pool.Submit(jobs.back().get());
      // Without a worker it ran before Submit returned.
      if (startable == 0) {
        EXPECT_TRUE(pool.IsDone(jobs.back().get()));
      }
    }
    first.release = true;
    pool.WaitAll();
    EXPECT_EQ(pool.Workers(), startable);
    for (const auto& job : jobs) EXPECT_EQ(job->runs.load(), 1);
  }
}

// Jobs that may start only a few workers (reading ahead) leave the rest of
// the pool to jobs that may start them all (deletions), which then take
// any job queued.
TEST(WorkerPool, StartsNoMoreWorkersForAJobThanItAllows) {
  WorkerPool pool(8, 0);
  Blocking first;
  Blocking second;
  pool.Submit(&first, /*urgent=*/true, 2);
  pool.Submit(&second, /*urgent=*/true, 2);
  while (!first.started || !second.started) std::this_thread::yield();
  std::vector<std::unique_ptr<Counted>> jobs;
  for (int i = 0; i < 20; ++i) {
    jobs.push_back(std::make_unique<Counted>());
    pool.Submit(jobs.back().get(), /*urgent=*/true, 2);
  }
  EXPECT_EQ(pool.Workers(), 2u);
  Counted deletion;
  pool.Submit(&deletion);
  EXPECT_EQ(pool.Workers(), 3u);
  first.release = true;
  second.release = true;
  pool.WaitAll();
  EXPECT_EQ(deletion.runs.load(), 1);
  for (const auto& job : jobs) EXPECT_EQ(job->runs.load(), 1);
}

}  // namespace
}  // namespace kolvaxen::platform
