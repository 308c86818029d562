#include "platform/file_system/answers_ahead.h"

#include <algorithm>

namespace kolvaxen::platform {

void AnswersAhead::Ask(const TreeNode& node, const std::vector<std::size_t>& indexes,
                       std::size_t per_job, const NewJob& new_job) {
  Asked& asked = AskedOf(node);
  asked.asked_in.assign(node.listing.size(), 0);
  for (std::size_t first = 0; first < indexes.size(); first += per_job) {
    std::unique_ptr<AskedQuestions> job = new_job(first == 0);
    for (std::size_t i = first; i < std::min(indexes.size(), first + per_job); ++i) {
      job->Add(indexes[i], node.listing.at(indexes[i]).name);
      asked.asked_in[indexes[i]] = static_cast<std::uint32_t>(asked.jobs.size() + 1);
    }
    asking_.push_back(Asking{node.id, job.get()});
    pool_.Submit(job.get(), /*urgent=*/true);
    asked.jobs.push_back(std::move(job));
  }
}

void AnswersAhead::Adopt(const TreeNode& node, std::size_t listed,
                         std::unique_ptr<AskedQuestions> job,
                         const std::vector<std::size_t>& indexes) {
  Asked& asked = AskedOf(node);
  job->collected = true;
  asked.asked_in.assign(listed, 0);
  for (std::size_t index : indexes) asked.asked_in[index] = 1;
  asked.jobs.push_back(std::move(job));
}

AskedQuestions* AnswersAhead::Answered(const TreeNode& node, std::size_t index, bool and_first) {
  if (node.id >= dirs_.size()) return nullptr;
  Asked& asked = dirs_[node.id];
  if (index >= asked.asked_in.size() || asked.asked_in[index] == 0) return nullptr;
  AskedQuestions& job = *asked.jobs[asked.asked_in[index] - 1];
  for (AskedQuestions* needed : {and_first ? asked.jobs.front().get() : &job, &job}) {
    // Taken already: asked again for the next file, or for the size.
    if (needed->collected) continue;
    pool_.Wait(needed);
    Collect(node.id, *needed);
  }
  return &job;
}

void AnswersAhead::CollectDone() {
  while (!asking_.empty() && pool_.IsDone(asking_.front().job)) {
    Collect(asking_.front().dir, *asking_.front().job);
    asking_.pop_front();
  }
}

bool AnswersAhead::CollectAll() {
  bool any = false;
  for (const Asking& asking : asking_) {
    if (asking.job->collected) continue;
    pool_.Wait(asking.job);
    Collect(asking.dir, *asking.job);
    any = true;
  }
  asking_.clear();
  return any;
}

void AnswersAhead::Collect(DirectoryId dir, AskedQuestions& job) {
  if (job.collected) return;
  job.collected = true;
  collected_(dir, job);
}

}  // namespace kolvaxen::platform
