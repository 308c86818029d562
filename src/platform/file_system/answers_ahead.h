// The questions about a directory's files that workers ask ahead of a run
// that counts, on either system: which files of which directory each job
// asks about, the jobs in flight, and the answers taken on the walking
// thread when the walk asks. What a job asks and answers is the system's
// (PosixQuestions, Win32Questions).
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_ANSWERS_AHEAD_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_ANSWERS_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file_system/directory_tree.h"
#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

// Questions about a few entries of one directory, asked on a worker.
class AskedQuestions : public WorkerPool::Job {
 public:
  // Entries are added in ascending order of their indexes.
  virtual void Add(std::size_t index, std::string_view name) = 0;
  // Taken on the walking thread (AnswersAhead), with what the job held
  // given back.
  bool collected = false;
};

class AnswersAhead {
 public:
  // What the system gives back once a job's answers are taken in `dir`
  // (a handle lent, a directory held).
  using Collected = std::function<void(DirectoryId dir, AskedQuestions& job)>;
  // A job for the questions of one directory; `first` for its first.
  using NewJob = std::function<std::unique_ptr<AskedQuestions>(bool first)>;

  AnswersAhead(WorkerPool& pool, Collected collected)
      : pool_(pool), collected_(std::move(collected)) {}

  // Whether questions were asked ahead in `node`.
  bool AskedIn(const TreeNode& node) const {
    return node.id < dirs_.size() && !dirs_[node.id].jobs.empty();
  }

  // Asks about entries `indexes` of the listed `node`, `per_job` to a job,
  // the jobs side by side.
  void Ask(const TreeNode& node, const std::vector<std::size_t>& indexes, std::size_t per_job,
           const NewJob& new_job);
  // Answers asked with the listing of `node` by the worker that read it
  // ahead: nothing to wait for, nothing given back. `listed` entries.
  void Adopt(const TreeNode& node, std::size_t listed, std::unique_ptr<AskedQuestions> job,
             const std::vector<std::size_t>& indexes);

  // The job that answered entry `index` of `node`, waited for and taken,
  // and with `and_first` the directory's first job too; none when the
  // entry was not asked about ahead.
  AskedQuestions* Answered(const TreeNode& node, std::size_t index, bool and_first);
  // The first job asked in `node` (AskedIn).
  AskedQuestions& First(const TreeNode& node) { return *dirs_[node.id].jobs.front(); }

  // Takes what workers have answered meanwhile.
  void CollectDone();
  // Waits for every job and takes its answers; whether any was still to
  // be taken.
  bool CollectAll();

 private:
  // The jobs of one directory, and for each entry of its listing the one
  // asking about it (its place in `jobs` and one more; 0: not asked).
  struct Asked {
    std::vector<std::unique_ptr<AskedQuestions>> jobs;
    std::vector<std::uint32_t> asked_in;
  };
  Asked& AskedOf(const TreeNode& node) {
    if (node.id >= dirs_.size()) dirs_.resize(node.id + 1);
    return dirs_[node.id];
  }
  void Collect(DirectoryId dir, AskedQuestions& job);

  WorkerPool& pool_;
  const Collected collected_;
  std::deque<Asked> dirs_;  // by directory
  struct Asking {
    DirectoryId dir;
    AskedQuestions* job;
  };
  std::deque<Asking> asking_;  // until collected
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_ANSWERS_AHEAD_H_
