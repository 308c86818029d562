/*
 * Gathers output in one buffer and runs actions once the bytes before them are out. Positions are
 * running totals over the whole output: added_ grows as bytes are held, written_ as the sink takes
 * them. Add and AtNextDirectory reach the sink through Flush, which then releases the waiting
 * actions.
 */
#include "console/held_output.h"

#include <algorithm>
#include <utility>

namespace kolvaxen {

bool HeldOutput::Add(std::string_view bytes, std::string* error) {
  bytes_.append(bytes);
  added_ += bytes.size();
  return bytes_.size() < kBlock || Flush(error);
}

void HeldOutput::After(std::function<void()> action) {
  if (Empty()) {
    action();
    return;
  }
  waiting_.push_back(Action{added_, std::move(action), {}, nullptr});
}

std::size_t HeldOutput::OutOf(const std::vector<std::uint64_t>& marks, std::uint64_t out) {
  // A mark equal to `out` counts: marks 10, 20, 30 with 20 bytes out give 2.
  return static_cast<std::size_t>(std::upper_bound(marks.begin(), marks.end(), out) -
                                  marks.begin());
}

void HeldOutput::AfterEach(std::vector<std::uint64_t> marks,
                           std::function<void(std::size_t)> action) {
  if (marks.empty()) return;
  std::size_t out = OutOf(marks, written_);
  if (out == marks.size() || failed_) {
    if (out > 0) action(out);
    return;
  }
  std::uint64_t end = marks.back();
  waiting_.push_back(Action{end, nullptr, std::move(marks), std::move(action)});
}

bool HeldOutput::AtNextDirectory(std::string* error) {
  if (!watched_ && waiting_.empty()) return true;
  return Flush(error);
}

bool HeldOutput::Flush(std::string* error) {
  std::size_t written = 0;
  bool out = bytes_.empty() || sink_(bytes_, &written, error);
  if (out) written = bytes_.size();
  written_ += written;
  if (!out) failed_ = true;
  // Taken out first: an action may add more.
  std::vector<Action> waiting = std::move(waiting_);
  // A moved-from vector has unspecified contents, so it is emptied before actions can queue more.
  waiting_.clear();
  bytes_.clear();
  for (Action& action : waiting) {
    if (action.run_each) {
      std::size_t each = OutOf(action.marks, written_);
      if (each > 0) action.run_each(each);
      // Leaving the loop drops the remaining marks and every later action, since the list is
      // local.
      if (each < action.marks.size()) break;
      continue;
    }
    if (action.end > written_) break;
    action.run();
  }
  return out;
}

}  // namespace kolvaxen
