// The bound on the work of resolving an option file's output paths: one
// count for all its paths, spent by their walk and by the groups of choices
// it makes, so that no shape of option file can make the resolution long.
#ifndef KOLVAXEN_CLEANING_WORK_BUDGET_H_
#define KOLVAXEN_CLEANING_WORK_BUDGET_H_

#include <cstddef>

namespace kolvaxen {

// How much work resolving may still do: each state reached, name looked
// up, entry scanned and choice put into a group costs one unit.
class WorkBudget {
 public:
  explicit WorkBudget(std::size_t units) : left_(units) {}
  // False, and the budget spent for good, when `units` are more than left.
  bool Spend(std::size_t units) {
    if (units > left_) {
      left_ = 0;
      exhausted_ = true;
    } else {
      left_ -= units;
    }
    return !exhausted_;
  }
  bool exhausted() const { return exhausted_; }

 private:
  std::size_t left_;
  bool exhausted_ = false;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_WORK_BUDGET_H_
