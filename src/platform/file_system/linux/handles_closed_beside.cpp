#include "platform/file_system/linux/handles_closed_beside.h"

#include <unistd.h>

#include <utility>

namespace kolvaxen::platform {

void ClosingHandles::Run() {
  for (int fd : fds) ::close(fd);
  closed = true;
}

HandlesClosedBeside::~HandlesClosedBeside() {
  for (auto& job : jobs_) {
    if (!job->closed) job->Run();
  }
}

void HandlesClosedBeside::Close(std::vector<int> fds) {
  if (fds.empty()) return;
  auto job = std::make_unique<ClosingHandles>();
  job->fds = std::move(fds);
  pending_ += job->fds.size();
  // Before every other job: the walk will soon need the room, and a walk
  // far ahead of its deletions has hundreds of them queued before it,
  // reading ahead dozens.
  pool_->SubmitFirst(job.get());
  jobs_.push_back(std::move(job));
}

void HandlesClosedBeside::TakeDone() {
  while (!jobs_.empty() && pool_->IsDone(jobs_.front().get())) {
    TakeBack(*jobs_.front());
    jobs_.pop_front();
  }
}

bool HandlesClosedBeside::TakeOldest() {
  if (jobs_.empty()) return false;
  ClosingHandles& job = *jobs_.front();
  if (pool_->TakeBack(&job)) {
    job.Run();
  } else {
    pool_->Wait(&job);
  }
  TakeBack(job);
  jobs_.pop_front();
  return true;
}

// A pool that stopped taking jobs (the target was lost) counts them done
// without running them: they are run here.
void HandlesClosedBeside::TakeBack(ClosingHandles& job) {
  if (!job.closed) job.Run();
  pending_ -= job.fds.size();
}

}  // namespace kolvaxen::platform
