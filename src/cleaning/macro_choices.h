// The choices a macro of an output path ($(Platform), $(Config)) may stand
// for, and the groups of them that lead to the same folders. Apart from the
// resolution because an option file's choices are made once and shared by
// every path it names, each group made once for all of them.
#ifndef KOLVAXEN_CLEANING_MACRO_CHOICES_H_
#define KOLVAXEN_CLEANING_MACRO_CHOICES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleaning/work_budget.h"

namespace kolvaxen {

// What a macro may stand for: its names, in classes of the names equal by
// the platform's case rule, and groups of the names of one class, each
// group made once (ids from 0).
class MacroChoices {
 public:
  using Id = std::uint32_t;
  explicit MacroChoices(const std::vector<std::string>& names);

  std::size_t size() const { return names_.size(); }
  const std::string& name(Id choice) const { return names_[choice]; }
  const std::string& folded(Id choice) const { return folded_[choice]; }
  std::size_t class_count() const { return classes_.size(); }
  const std::string& class_folded(Id class_id) const { return folded_[classes_[class_id].front()]; }
  // The classes whose names fold to `folded`; nullptr when none.
  const std::vector<Id>* ClassesFolding(const std::string& folded) const;
  // The choice named exactly `name`.
  std::optional<Id> Named(std::string_view name) const;

  // Groups: every choice of a class, one choice, or a group without some
  // of its choices (kNoGroup when none is left). Making one spends its
  // size from *budget.
  static constexpr Id kNoGroup = static_cast<Id>(-1);
  Id WholeClass(Id class_id, WorkBudget* budget);
  Id Single(Id choice, WorkBudget* budget);
  Id Without(Id group, const std::vector<Id>& sorted_choices, WorkBudget* budget);
  const std::vector<Id>& members(Id group) const { return groups_[group]; }
  bool Contains(Id group, Id choice) const;

 private:
  Id Make(std::vector<Id> members, WorkBudget* budget);

  std::vector<std::string> names_;
  std::vector<std::string> folded_;
  // Keys into names_ and folded_, which are never changed once made.
  std::unordered_map<std::string_view, Id> by_name_;
  std::vector<std::vector<Id>> classes_;
  std::vector<bool> well_formed_;  // of each class
  std::unordered_map<std::string_view, std::vector<Id>> classes_by_folded_;
  std::vector<std::vector<Id>> groups_;
  std::map<std::vector<Id>, Id> group_ids_;
  std::vector<Id> whole_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_MACRO_CHOICES_H_
