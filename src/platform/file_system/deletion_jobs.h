// The deletions of a run: handed over one by one on the walking thread at
// first, then gathered into jobs of whole directories that a bounded pool
// of workers carries out beside the walk, and settled where an outcome
// counts. Shared by both real file systems; the platform's part is how a
// worker reaches a directory safely.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_DELETION_JOBS_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_DELETION_JOBS_H_

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system/deletions.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/lost_file_system.h"
#include "platform/file_system/real_file_system.h"
#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

// The deletion side of a file system whose directories are nodes of type
// Node (a DirectoryNode<Node>): DirectoryCache provides them. Each node
// carries the concurrency of the file system it lies on.
template <typename Node>
class DeletionJobs : public FileSystem {
 public:
  explicit DeletionJobs(std::size_t workers) : pool_(workers) {}

  ErrorCode TargetLost() const final { return lost_; }

  // Deletions go one by one on this thread until the run has handed over
  // enough to pay for workers; from then on they are gathered into jobs,
  // each job on one worker, jobs side by side: on a local disk jobs of
  // whole directories, elsewhere small ones, so that a directory's
  // deletions are in flight together.
  void DeleteEntry(DirectoryId id, std::size_t index) final {
    Node* node = ListedNode(id, index);
    if (node && lost_ == 0 && workers_found_target_lost_.load(std::memory_order_relaxed)) {
      AskRootAbove(*node);
    }
    if (!node) return;
    if (lost_ != 0) {
      // Handed over, never begun.
      node->listing.MarkPending(index, true);
      return;
    }
    const Concurrency& concurrency = *node->concurrency;
    if (!parallel_ && (concurrency.workers == 0 || ++handed_over_ <= concurrency.start_after)) {
      ApplyOutcome(*node, index, DeleteNow(*node, index));
      return;
    }
    PrepareForWorkers();
    parallel_ = true;
    // One job at a time for a directory keeps its deletions in order.
    if (concurrency.one_job_per_directory && node->jobs > 0 && node->job != open_job_.get()) {
      Settle(id);
    }
    if (!open_job_ || open_job_->last_dir() != id) {
      // A full job goes when its last directory is complete, so that no
      // directory waits for the first half of its own deletions.
      if (open_job_ && open_job_->size() >= concurrency.job_size) SubmitOpenJob();
      // Reaching the directory may close another handle, settling what is
      // pending there first, the open job included.
      std::unique_ptr<DeletionTarget> target = NewTarget(*node);
      if (!target) {
        // Unless reaching it found the target lost: then never begun.
        if (lost_ != 0) {
          node->listing.MarkPending(index, true);
        } else {
          ApplyOutcome(*node, index, DeleteNow(*node, index));
        }
        return;
      }
      if (!open_job_) open_job_ = std::make_unique<DeletionJob>(&workers_found_target_lost_);
      open_job_->AddTarget(id, std::move(target));
      node->job = open_job_.get();
      ++node->jobs;
    }
    open_job_->Add(index, node->listing.at(index).name);
    node->listing.MarkPending(index, true);
    if (!concurrency.whole_directories && open_job_->size() >= concurrency.job_size) {
      SubmitOpenJob();
    }
  }

  ErrorCode DeletionError(DirectoryId id, std::size_t index) final {
    Node& node = NodeAt(id);
    if (node.state == Node::kListed && index < node.listing.size() &&
        node.listing.at(index).pending) {
      Settle(id);
    }
    return errors_.Of(id, index);
  }

  void Settle(DirectoryId id) final {
    Node& node = NodeAt(id);
    if (node.jobs == 0) return;
    if (node.job == open_job_.get()) SubmitOpenJob();
    // Done already, it may have been applied and let go meanwhile.
    if (node.jobs == 1 && node.job) {
      pool_.Wait(node.job);
      Apply(*node.job);
      return;
    }
    for (const std::unique_ptr<DeletionJob>& job : submitted_) {
      if (node.jobs == 0) break;
      if (job->applied || !job->Holds(id)) continue;
      pool_.Wait(job.get());
      Apply(*job);
    }
  }

  void SettleAll() final {
    SubmitOpenJob();
    if (submitted_.empty()) return;
    pool_.WaitAll();
    for (const std::unique_ptr<DeletionJob>& job : submitted_) {
      if (!job->applied) Apply(*job);
    }
    submitted_.clear();
  }

 protected:
  // Node `id`.
  virtual Node& NodeAt(DirectoryId id) = 0;
  // The listed node `id` when entry `index` of its listing is still there.
  virtual Node* ListedNode(DirectoryId id, std::size_t index) = 0;
  // Deletes entry `index` of the listing of `node` on this thread: 0 or the
  // error.
  virtual ErrorCode DeleteNow(Node& node, std::size_t index) = 0;
  // Where a worker deletes in `node`; nullptr when the directory cannot be
  // reached.
  virtual std::unique_ptr<DeletionTarget> NewTarget(Node& node) = 0;
  // Called once, while this is still the only thread.
  virtual void BeforeWorkersStart() {}
  // Asks the open `root` whether its file system still answers, through
  // its handle: 0 or why not.
  virtual ErrorCode AskRoot(Node& root) = 0;

  // The outcome of an operation in `node` on this thread, passed on: when
  // it may mean that the file system itself is gone, the root above `node`
  // is asked once, and if it does not answer either, the target is lost:
  // the workers take no more jobs, and every job still running stops
  // before its next deletion.
  ErrorCode Noticed(Node& node, ErrorCode error) {
    if (error != 0 && lost_ == 0 && MayMeanFileSystemGone(error)) AskRootAbove(node);
    return error;
  }

  // Before anything is given to the pool.
  void PrepareForWorkers() {
    if (workers_prepared_) return;
    workers_prepared_ = true;
    BeforeWorkersStart();
  }

  WorkerPool& pool() { return pool_; }

  // The root `node` lies below, or `node` itself.
  template <typename AnyNode>
  static AnyNode& RootOf(AnyNode& node) {
    AnyNode* root = &node;
    while (root->parent) root = root->parent;
    return *root;
  }

  // For a derived destructor: nothing may run on a directory it closes.
  void FinishDeletions() { SettleAll(); }

 private:
  void SubmitOpenJob() {
    if (!open_job_) return;
    std::size_t large = NodeAt(open_job_->last_dir()).concurrency->large_jobs_first;
    pool_.Submit(open_job_.get(), /*urgent=*/large > 0 && open_job_->size() >= large);
    submitted_.push_back(std::move(open_job_));
    // Jobs done by now are shown in the listings and let go, so that a long
    // walk does not keep every name it had deleted.
    while (!submitted_.empty() &&
           (submitted_.front()->applied || pool_.IsDone(submitted_.front().get()))) {
      if (!submitted_.front()->applied) Apply(*submitted_.front());
      submitted_.pop_front();
    }
  }

  // Asks the root above `node`; when it does not answer, the target is
  // lost. When it does, a worker that found it lost was wrong, for now.
  void AskRootAbove(Node& node) {
    ErrorCode answer = AskRoot(RootOf(node));
    workers_found_target_lost_.store(answer != 0, std::memory_order_relaxed);
    if (answer == 0) return;
    lost_ = answer;
    pool_.StopTakingJobs();
  }

  // Shows a settled job's outcomes in the listings. The deletions it did
  // not try stay pending once the target is lost; if it was not, they are
  // done here.
  void Apply(DeletionJob& job) {
    job.applied = true;
    for (DirectoryId dir : job.dirs()) {
      Node& node = NodeAt(dir);
      --node.jobs;
      if (node.job == &job) node.job = nullptr;
    }
    for (std::size_t i = 0; i < job.size(); ++i) {
      Node& node = NodeAt(job.dir(i));
      if (job.tried(i)) {
        ApplyOutcome(node, job.index(i), job.error(i));
        continue;
      }
      // Stopped because a worker found the target lost: confirmed here.
      if (lost_ == 0 && workers_found_target_lost_.load(std::memory_order_relaxed)) {
        AskRootAbove(node);
      }
      if (lost_ == 0) ApplyOutcome(node, job.index(i), DeleteNow(node, job.index(i)));
    }
  }

  void ApplyOutcome(Node& node, std::size_t index, ErrorCode error) {
    if (error == 0) {
      node.listing.MarkDeleted(index);
    } else {
      node.listing.MarkPending(index, false);
      errors_.Record(node.id, index, error);
      Noticed(node, error);
    }
  }

  std::size_t handed_over_ = 0;
  bool parallel_ = false;
  bool workers_prepared_ = false;
  DeletionErrors errors_;
  ErrorCode lost_ = 0;  // why the target is lost; 0 while it answers
  // Set by the worker that found the target lost, or by this thread.
  std::atomic<bool> workers_found_target_lost_{false};
  std::unique_ptr<DeletionJob> open_job_;               // being filled on this thread
  std::deque<std::unique_ptr<DeletionJob>> submitted_;  // until done and applied
  // After the jobs, so that it is destroyed first: its workers are joined
  // before any job goes.
  WorkerPool pool_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_DELETION_JOBS_H_
