#include "platform/file_system/deletions.h"

#include "platform/file_system/lost_file_system.h"

namespace kolvaxen::platform {

bool DeletionJob::Holds(DirectoryId dir) const {
  for (DirectoryId held : dirs_) {
    if (held == dir) return true;
  }
  return false;
}

void DeletionJob::Add(std::size_t index, std::string_view name) {
  deletions_.push_back(Deletion{targets_.size() - 1, index, names_.size(), 0});
  names_.append(name);
  names_.push_back('\0');
}

void DeletionJob::Run() {
  for (; tried_ < deletions_.size(); ++tried_) {
    if (target_lost_->load(std::memory_order_relaxed)) break;
    Deletion& deletion = deletions_[tried_];
    // A directory's deletions are together: what its target opened goes
    // before the next is reached, so that a job holds one at a time.
    if (tried_ > 0 && deletion.target != deletions_[tried_ - 1].target) {
      targets_[deletions_[tried_ - 1].target]->Finished();
    }
    DeletionTarget& target = *targets_[deletion.target];
    deletion.error = target.Delete(names_.c_str() + deletion.name);
    if (MayMeanFileSystemGone(deletion.error) && target.AskRoot() != 0) {
      target_lost_->store(true, std::memory_order_relaxed);
    }
  }
  for (const std::unique_ptr<DeletionTarget>& target : targets_) target->Finished();
}

void Deletions::HandOver(DirectoryId id, std::size_t index) {
  TreeNode* node = tree_.Listed(id, index);
  if (!node) return;
  watch_.ConfirmWorkers(*node);
  if (watch_.lost() != 0) {
    // Handed over, never begun.
    node->listing.MarkPending(index, true);
    return;
  }
  const Concurrency& concurrency = *node->concurrency;
  if (!parallel_ && (concurrency.workers == 0 || ++handed_over_ <= concurrency.start_after)) {
    ApplyOutcome(*node, index, system_.DeleteNow(*node, index));
    return;
  }
  prepare_for_workers_();
  parallel_ = true;
  // One job at a time for a directory keeps its deletions in order.
  InJobs& in_jobs = InJobsOf(id);
  if (concurrency.one_job_per_directory && in_jobs.jobs > 0 && in_jobs.job != open_job_.get()) {
    Settle(id);
  }
  if (!open_job_ || open_job_->last_dir() != id) {
    // A full job goes when its last directory is complete, so that no
    // directory waits for the first half of its own deletions.
    if (open_job_ && (open_job_->size() >= concurrency.job_size ||
                      open_job_->dirs().size() >= concurrency.job_directories)) {
      SubmitOpenJob();
    }
    // Reaching the directory may close another handle, settling what is
    // pending there first, the open job included.
    std::unique_ptr<DeletionTarget> target = system_.NewDeletionTarget(*node);
    if (!target) {
      // Unless reaching it found the target lost: then never begun.
      if (watch_.lost() != 0) {
        node->listing.MarkPending(index, true);
      } else {
        ApplyOutcome(*node, index, system_.DeleteNow(*node, index));
      }
      return;
    }
    if (!open_job_) open_job_ = std::make_unique<DeletionJob>(watch_.workers_found_lost());
    open_job_->AddTarget(id, std::move(target));
    InJobs& now = InJobsOf(id);  // the table may have grown meanwhile
    now.job = open_job_.get();
    ++now.jobs;
  }
  open_job_->Add(index, node->listing.at(index).name);
  node->listing.MarkPending(index, true);
  if (!concurrency.whole_directories && open_job_->size() >= concurrency.job_size) {
    SubmitOpenJob();
  }
}

void Deletions::HandOver(DirectoryId id, const std::vector<std::size_t>& indexes) {
  std::size_t next = 0;
  // One by one until the job being filled holds this directory: the first
  // of a directory may go on this thread, settle, or open a job.
  while (next < indexes.size() && !(open_job_ && open_job_->last_dir() == id)) {
    HandOver(id, indexes[next++]);
  }
  if (next == indexes.size() || !tree_[id].concurrency->whole_directories) {
    for (; next < indexes.size(); ++next) HandOver(id, indexes[next]);
    return;
  }
  // The job holds this directory and takes it whole: nothing but the
  // deletions themselves is left to decide for each.
  open_job_->Reserve(indexes.size() - next);
  for (; next < indexes.size(); ++next) {
    std::size_t index = indexes[next];
    TreeNode* node = tree_.Listed(id, index);
    if (!node) continue;
    watch_.ConfirmWorkers(*node);
    if (watch_.lost() == 0) open_job_->Add(index, node->listing.at(index).name);
    node->listing.MarkPending(index, true);
  }
}

ErrorCode Deletions::OutcomeOf(DirectoryId id, std::size_t index) {
  TreeNode& node = tree_[id];
  if (node.state == TreeNode::kListed && index < node.listing.size() &&
      node.listing.at(index).pending) {
    Settle(id);
  }
  return errors_.Of(id, index);
}

void Deletions::Settle(DirectoryId id) {
  if (id >= in_jobs_.size() || in_jobs_[id].jobs == 0) return;
  if (in_jobs_[id].job == open_job_.get()) SubmitOpenJob();
  // Done already, it may have been applied and let go meanwhile.
  if (in_jobs_[id].jobs == 1 && in_jobs_[id].job) {
    DeletionJob* job = in_jobs_[id].job;
    pool_.Wait(job);
    Apply(*job);
    return;
  }
  // By index: applying a job may settle another directory, submitting the
  // job being filled.
  for (std::size_t i = 0; i < submitted_.size() && in_jobs_[id].jobs > 0; ++i) {
    DeletionJob& job = *submitted_[i];
    if (job.applied || !job.Holds(id)) continue;
    pool_.Wait(&job);
    Apply(job);
  }
}

void Deletions::SettleAll() {
  SubmitOpenJob();
  if (submitted_.empty()) return;
  pool_.WaitAll();
  for (std::size_t i = 0; i < submitted_.size(); ++i) {
    DeletionJob& job = *submitted_[i];
    if (job.applied) continue;
    pool_.Wait(&job);
    Apply(job);
  }
  submitted_.clear();
}

void Deletions::SubmitOpenJob() {
  if (!open_job_) return;
  std::size_t large = tree_[open_job_->last_dir()].concurrency->large_jobs_first;
  pool_.Submit(open_job_.get(), /*urgent=*/large > 0 && open_job_->size() >= large);
  submitted_.push_back(std::move(open_job_));
  // Jobs done by now are shown in the listings and let go, so that a long
  // walk does not keep every name it had deleted; none while a job is being
  // applied (deleting now there may settle another directory and come
  // here), for it and the jobs around it are still in use.
  while (applying_ == 0 && !submitted_.empty() &&
         (submitted_.front()->applied || pool_.IsDone(submitted_.front().get()))) {
    if (!submitted_.front()->applied) Apply(*submitted_.front());
    submitted_.pop_front();
  }
}

void Deletions::Apply(DeletionJob& job) {
  ++applying_;
  job.applied = true;
  for (DirectoryId dir : job.dirs()) {
    InJobs& in_jobs = in_jobs_[dir];
    --in_jobs.jobs;
    if (in_jobs.job == &job) in_jobs.job = nullptr;
  }
  for (std::size_t i = 0; i < job.size(); ++i) {
    TreeNode& node = tree_[job.dir(i)];
    if (job.tried(i) && job.error(i) != kNotReachedBeside) {
      ApplyOutcome(node, job.index(i), job.error(i));
      continue;
    }
    // Stopped because a worker found the target lost: confirmed here. Or
    // the directory was not reached beside the walk: deleted here.
    watch_.ConfirmWorkers(node);
    if (watch_.lost() == 0) ApplyOutcome(node, job.index(i), system_.DeleteNow(node, job.index(i)));
  }
  --applying_;
}

void Deletions::ApplyOutcome(TreeNode& node, std::size_t index, ErrorCode error) {
  if (error == 0) {
    node.listing.MarkDeleted(index);
  } else {
    node.listing.MarkPending(index, false);
    errors_.Record(node.id, index, error);
    watch_.Check(node, error);
  }
}

}  // namespace kolvaxen::platform
