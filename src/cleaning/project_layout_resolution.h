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
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cleaning/macro_choices.h"
#include "cleaning/project_layout.h"
#include "cleaning/work_budget.h"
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
