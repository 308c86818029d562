#include "platform/file_system/read_ahead.h"

namespace kolvaxen::platform {

void ReadAheadJob::Run() {
  Read();
  if (outcome != kListed || !looked_up) return;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (looked_up(listing.at(i))) {
      listing.FoldNames();
      return;
    }
  }
}

void ReadAheadWindow::Offer(TreeNode& node) {
  if (!enters_ || node.concurrency->read_ahead == 0) return;
  for (std::size_t i = 0; i < node.listing.size(); ++i) {
    if (!enters_(node.listing.at(i))) continue;
    TreeNode* child = tree_.Child(node, i);
    if (child && child->state == TreeNode::kUnread && !JobOf(*child) &&
        waiting_.insert(child).second) {
      Change(node, [](Held& held) { ++held.awaited; });
      system_.AwaitedFrom(node);
    }
  }
}

void ReadAheadWindow::More() {
  if (reading_ > 0) {
    for (std::size_t i = 0; i < being_read_.size();) {
      TreeNode* node = being_read_[i];
      std::unique_ptr<ReadAheadJob>* job = JobOf(*node);
      if (job && !pool_.IsDone(job->get())) {
        ++i;
        continue;
      }
      being_read_[i] = being_read_.back();
      being_read_.pop_back();
      if (job) Adopt(*node);
    }
  }
  while (!waiting_.empty() && watch_.lost() == 0) {
    TreeNode& next = **waiting_.begin();
    if (next.state != TreeNode::kUnread || JobOf(next)) {
      Unqueue();
      continue;
    }
    // Without room the directory waits for the walk to catch up. One that
    // the walk reaches before the furthest directory read ahead (offered
    // late, by a listing that came late) does not move the window on.
    std::size_t ahead = furthest_ && WalkedBefore(&next, furthest_) ? 0 : ahead_;
    if (reading_ >= next.concurrency->read_ahead || !system_.RoomToReadAhead(next, ahead)) return;
    Unqueue();
    const FileSystem::AskedRule* asked = asked_ && next.concurrency->ask_ahead ? &asked_ : nullptr;
    std::unique_ptr<ReadAheadJob> job = system_.NewReadAhead(next, asked);
    if (!job) continue;
    job->looked_up = looked_up_;
    callbacks_.prepare_for_workers();
    pool_.Submit(job.get(), /*urgent=*/true, next.concurrency->read_ahead_workers);
    if (next.id >= jobs_.size()) jobs_.resize(next.id + 1);
    jobs_[next.id] = std::move(job);
    being_read_.push_back(&next);
    ++reading_;
    if (!furthest_ || WalkedBefore(furthest_, &next)) furthest_ = &next;
  }
}

void ReadAheadWindow::Take(TreeNode& node) {
  std::unique_ptr<ReadAheadJob>* job = JobOf(node);
  if (!job) return;
  // Needed now: what no worker has begun is done here at once.
  if (pool_.TakeBack(job->get())) {
    (*job)->Run();
  } else {
    pool_.Wait(job->get());
  }
  Adopt(node);
  // The walk is there.
  Reached(node);
}

bool ReadAheadWindow::TakeAll() {
  bool any = reading_ > 0;
  for (TreeNode* node : being_read_) {
    std::unique_ptr<ReadAheadJob>* job = JobOf(*node);
    if (!job) continue;
    pool_.Wait(job->get());
    Adopt(*node);
  }
  being_read_.clear();
  return any;
}

void ReadAheadWindow::Drop() {
  while (!waiting_.empty()) Unqueue();
  jobs_.clear();
  being_read_.clear();
  reading_ = 0;
}

// Takes the job's outcome as the walk takes a listing it reads itself.
void ReadAheadWindow::Adopt(TreeNode& node) {
  std::unique_ptr<ReadAheadJob> job = std::move(jobs_[node.id]);
  --reading_;
  if (job->read_the_device && node.concurrency->turns_when_reads_wait) {
    callbacks_.told_device_reads(node, *job->read_the_device);
  }
  switch (system_.AdoptReadAhead(node, *job)) {
    case ReadAheadJob::kListed:
      node.listing = std::move(job->listing);
      node.state = TreeNode::kListed;
      Change(node, [](Held& held) { held.unreached = true; });
      break;
    case ReadAheadJob::kRefused:
      DirectoryTree::GiveUp(node, 0);
      break;
    case ReadAheadJob::kNotRead:
      break;
  }
  watch_.Check(node, job->error);
  if (node.state == TreeNode::kListed) callbacks_.listed(node, job->asked);
}

void ReadAheadWindow::Unqueue() {
  TreeNode& parent = *(*waiting_.begin())->parent;
  waiting_.erase(waiting_.begin());
  Change(parent, [](Held& held) { --held.awaited; });
  system_.NoLongerAwaitedFrom(parent);
}

}  // namespace kolvaxen::platform
