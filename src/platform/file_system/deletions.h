// The deletions of a run: handed over one by one on the walking thread at
// first, then gathered into jobs of whole directories that a bounded pool
// of workers carries out beside the walk, and settled where an outcome
// counts. How a worker reaches a directory safely is the system's
// (PlatformDirectories::NewDeletionTarget).
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_DELETIONS_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_DELETIONS_H_

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system/directory_tree.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/platform_directories.h"
#include "platform/file_system/target_watch.h"
#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

// Deletions handed over, a directory's in one run in the order handed over,
// carried out together on one worker; a job holds the runs of several
// directories, so that a worker is woken for many deletions at once (or,
// where each deletion waits for a round trip, a few of one directory). The
// names are copied: a worker never touches a listing. A deletion that fails
// as though the file system were gone asks the root; when that fails too,
// this job and every other stop before their next deletion.
class DeletionJob : public WorkerPool::Job {
 public:
  explicit DeletionJob(std::atomic<bool>* target_lost) : target_lost_(target_lost) {}

  void AddTarget(DirectoryId dir, std::unique_ptr<DeletionTarget> target) {
    dirs_.push_back(dir);
    targets_.push_back(std::move(target));
  }
  DirectoryId last_dir() const { return dirs_.back(); }
  const std::vector<DirectoryId>& dirs() const { return dirs_; }
  bool Holds(DirectoryId dir) const;
  // Entry `index` of the directory added last.
  void Add(std::size_t index, std::string_view name);
  // Room for `count` more deletions.
  void Reserve(std::size_t count) { deletions_.reserve(deletions_.size() + count); }

  std::size_t size() const { return deletions_.size(); }
  DirectoryId dir(std::size_t i) const { return dirs_[deletions_[i].target]; }
  std::size_t index(std::size_t i) const { return deletions_[i].index; }
  ErrorCode error(std::size_t i) const { return deletions_[i].error; }
  // Whether deletion `i` was tried: not once the target was found lost, nor
  // in a job that never ran.
  bool tried(std::size_t i) const { return i < tried_; }

  // Whether the outcomes have been shown in the listings (this thread's).
  bool applied = false;

  void Run() final;

 private:
  struct Deletion {
    std::size_t target;
    std::size_t index;
    std::size_t name;  // offset in names_
    ErrorCode error;
  };
  std::vector<DirectoryId> dirs_;
  std::vector<std::unique_ptr<DeletionTarget>> targets_;
  std::vector<Deletion> deletions_;
  std::string names_;
  std::atomic<bool>* const target_lost_;
  std::size_t tried_ = 0;  // read once the job is done
};

// Deletions go one by one on this thread until the run has handed over
// enough to pay for workers; from then on they are gathered into jobs,
// each job on one worker, jobs side by side: on a local disk jobs of whole
// directories, elsewhere small ones, so that a directory's deletions are in
// flight together. Each directory's concurrency is that of the file system
// it lies on.
class Deletions {
 public:
  // `prepare_for_workers` is called before anything is given to the pool.
  Deletions(DirectoryTree& tree, PlatformDirectories& system, TargetWatch& watch, WorkerPool& pool,
            std::function<void()> prepare_for_workers)
      : tree_(tree),
        system_(system),
        watch_(watch),
        pool_(pool),
        prepare_for_workers_(std::move(prepare_for_workers)) {}

  // Hands entry `index` of the listing of `dir` over: FileSystem::DeleteEntry.
  void HandOver(DirectoryId dir, std::size_t index);
  // Hands the entries `indexes` of `dir` over, in that order, as HandOver
  // does each: FileSystem::DeleteEntries. Where the job being filled takes
  // whole directories and holds `dir` already, the rest go into it at once.
  void HandOver(DirectoryId dir, const std::vector<std::size_t>& indexes);
  // Its outcome, waited for if need be: FileSystem::DeletionError.
  ErrorCode OutcomeOf(DirectoryId dir, std::size_t index);
  // Waits until every deletion handed over in `dir`, or anywhere, has its
  // outcome, and the listings show it.
  void Settle(DirectoryId dir);
  void SettleAll();

 private:
  // The deletion jobs holding deletions in one directory whose outcomes
  // are not yet shown, and the latest of them.
  struct InJobs {
    std::size_t jobs = 0;
    DeletionJob* job = nullptr;
  };
  InJobs& InJobsOf(DirectoryId dir) {
    if (dir >= in_jobs_.size()) in_jobs_.resize(dir + 1);
    return in_jobs_[dir];
  }

  void SubmitOpenJob();
  // Shows a settled job's outcomes in the listings. The deletions it did
  // not try stay pending once the target is lost; if it was not, they are
  // done here.
  void Apply(DeletionJob& job);
  void ApplyOutcome(TreeNode& node, std::size_t index, ErrorCode error);

  DirectoryTree& tree_;
  PlatformDirectories& system_;
  TargetWatch& watch_;
  WorkerPool& pool_;
  const std::function<void()> prepare_for_workers_;
  std::vector<InJobs> in_jobs_;  // by directory
  std::size_t handed_over_ = 0;
  std::size_t applying_ = 0;  // jobs being applied, one within another
  bool parallel_ = false;
  DeletionErrors errors_;
  std::unique_ptr<DeletionJob> open_job_;               // being filled on this thread
  std::deque<std::unique_ptr<DeletionJob>> submitted_;  // until done and applied
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_DELETIONS_H_
