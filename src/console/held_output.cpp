/*
 * Gathers bytes in one buffer and notes with each waiting action the buffer's length at that
 * moment, so that a flush can tell from the count written which actions may run.
 */
#include "console/held_output.h"

#include <utility>

namespace kolvaxen {

bool HeldOutput::Add(std::string_view bytes, std::string* error) {
  bytes_.append(bytes);
  return bytes_.size() < kBlock || Flush(error);
}

void HeldOutput::After(std::function<void()> action) {
  if (Empty()) {
    action();
    return;
  }
  waiting_.push_back(Action{bytes_.size(), std::move(action)});
}

bool HeldOutput::AtNextDirectory(std::string* error) {
  if (!watched_ && waiting_.empty()) return true;
  return Flush(error);
}

bool HeldOutput::Flush(std::string* error) {
  std::size_t written = 0;
  bool out = bytes_.empty() || sink_(bytes_, &written, error);
  if (out) written = bytes_.size();
  // Taken out first: an action may add more.
  std::vector<Action> waiting = std::move(waiting_);
  waiting_.clear();
  bytes_.clear();
  for (Action& action : waiting) {
    // Ends never decrease, so the first beyond the count stops the loop: with 20 bytes written,
    // ends 17, 23 and 29 let one action run.
    if (action.end > written) break;
    action.run();
  }
  return out;
}

}  // namespace kolvaxen
