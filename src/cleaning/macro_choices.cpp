// A macro's choices sorted into classes by the platform's case rule once,
// when they are made; groups of them made on demand, each once.
#include "cleaning/macro_choices.h"

#include <algorithm>
#include <iterator>

#include "platform/name_case.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

// Whether every character of `name` is a whole UTF-8 character: only then
// is the folded form of a name made with it the folded parts joined.
bool WellFormed(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = CharacterLength(name, at);
    if (length == 1 && static_cast<unsigned char>(name[at]) >= 0x80) return false;
    at += length;
  }
  return true;
}

}  // namespace

MacroChoices::MacroChoices(const std::vector<std::string>& names) : names_(names) {
  folded_.reserve(names_.size());
  for (const std::string& name : names_) folded_.push_back(platform::FoldedName(name));
  for (Id i = 0; i < names_.size(); ++i) {
    by_name_.emplace(names_[i], i);
    // Names of one class make names of one class with any text; a name
    // that is not whole UTF-8 is a class of its own.
    bool whole = WellFormed(names_[i]);
    std::vector<Id>& classes = classes_by_folded_[folded_[i]];
    Id joined = kNoGroup;
    for (Id class_id : classes) {
      if (whole && well_formed_[class_id]) joined = class_id;
    }
    if (joined == kNoGroup) {
      joined = static_cast<Id>(classes_.size());
      classes.push_back(joined);
      classes_.emplace_back();
      well_formed_.push_back(whole);
    }
    classes_[joined].push_back(i);
  }
  whole_.assign(classes_.size(), kNoGroup);
}

const std::vector<MacroChoices::Id>* MacroChoices::ClassesFolding(const std::string& folded) const {
  auto found = classes_by_folded_.find(folded);
  return found == classes_by_folded_.end() ? nullptr : &found->second;
}

std::optional<MacroChoices::Id> MacroChoices::Named(std::string_view name) const {
  auto found = by_name_.find(name);
  if (found == by_name_.end()) return std::nullopt;
  return found->second;
}

MacroChoices::Id MacroChoices::Make(std::vector<Id> members, WorkBudget* budget) {
  if (members.empty()) return kNoGroup;
  auto known = group_ids_.find(members);
  if (known != group_ids_.end()) return known->second;
  budget->Spend(members.size());
  Id id = static_cast<Id>(groups_.size());
  groups_.push_back(members);
  group_ids_.emplace(std::move(members), id);
  return id;
}

MacroChoices::Id MacroChoices::WholeClass(Id class_id, WorkBudget* budget) {
  if (whole_[class_id] == kNoGroup) whole_[class_id] = Make(classes_[class_id], budget);
  return whole_[class_id];
}

MacroChoices::Id MacroChoices::Single(Id choice, WorkBudget* budget) {
  return Make({choice}, budget);
}

MacroChoices::Id MacroChoices::Without(Id group, const std::vector<Id>& sorted_choices,
                                       WorkBudget* budget) {
  if (sorted_choices.empty()) return group;
  std::vector<Id> rest;
  std::set_difference(groups_[group].begin(), groups_[group].end(), sorted_choices.begin(),
                      sorted_choices.end(), std::back_inserter(rest));
  if (rest.size() == groups_[group].size()) return group;
  return Make(std::move(rest), budget);
}

bool MacroChoices::Contains(Id group, Id choice) const {
  return std::binary_search(groups_[group].begin(), groups_[group].end(), choice);
}

}  // namespace kolvaxen
