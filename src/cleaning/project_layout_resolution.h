// The directories a project's output paths lead to, found step by step
// through the tree as the walk sees it: ".." to the directory it was
// entered from (never above the target), a name to the entry of that name
// (found exactly, else ignoring case by the platform's rule) that the walk
// enters. A step holding $(Platform) or $(Config) goes to the listed
// subdirectories whose names it makes with its choices, each macro standing
// for the same choice wherever it occurs in the path.
//
// The work is bounded by what is read, never by a product of choices:
// choices are held in groups that lead to the same folders (the spellings
// of one name by the platform's case rule are one group until a folder
// named exactly by one of them tells them apart), the bindings still of
// use are shared by every folder that reached them the same way (so paths
// that meet again after ".." go on as one), and each step finds its
// folders through the listing's index, or scans the listing once where
// that is less. Every unit of work is counted against a budget; a path
// that asks for more is given up.
#ifndef KOLVAXEN_CLEANING_PROJECT_LAYOUT_RESOLUTION_H_
#define KOLVAXEN_CLEANING_PROJECT_LAYOUT_RESOLUTION_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cleaning/project_layout.h"
#include "platform/file_system/file_system.h"

namespace kolvaxen {

// Directories in the order found, each once.
class DirectorySet {
 public:
  void Add(DirectoryId id) {
    if (seen_.insert(id).second) ids_.push_back(id);
  }
  const std::vector<DirectoryId>& ids() const { return ids_; }

 private:
  std::vector<DirectoryId> ids_;
  std::unordered_set<DirectoryId> seen_;
};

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

// Resolves paths for one run's first phase. The listings it asks for are
// those the walk keeps anyway.
class LayoutResolution {
 public:
  explicit LayoutResolution(FileSystem& fs) : fs_(fs) {}

  // Adds to *found each directory that `path` leads to from `from`; false,
  // with nothing added, when that would cost more than *budget holds
  // (none: no bound).
  bool Resolve(DirectoryId from, const OutputPath& path, MacroChoices& platforms,
               MacroChoices& configurations, DirectorySet* found, WorkBudget* budget = nullptr);

  // The entry named `name` as Windows finds it: an exact match first, else
  // the first that equals it ignoring case (through the listing's index).
  static std::optional<std::size_t> Lookup(const Listing& listing, const std::string& name);

  // The subdirectories of `dir` that the walk enters, by their indexes;
  // made once per directory.
  const std::vector<std::uint32_t>& EnteredSubdirectories(DirectoryId dir, const Listing& listing);

 private:
  FileSystem& fs_;
  std::unordered_map<DirectoryId, std::vector<std::uint32_t>> subdirectories_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PROJECT_LAYOUT_RESOLUTION_H_
