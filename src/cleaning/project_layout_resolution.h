// The directories a project's output paths lead to, found step by step
// through the tree as the walk sees it: ".." to the directory it was
// entered from (never above the target), a name to the entry of that name
// (found exactly, else ignoring case by the platform's rule) that the walk
// enters. A step holding $(Platform) or $(Config) matches the listed
// subdirectories whose names are among its choices, each macro standing
// for the same choice wherever it occurs in the path: the work grows with
// the listings and the description, never with their product of strings.
#ifndef KOLVAXEN_CLEANING_PROJECT_LAYOUT_RESOLUTION_H_
#define KOLVAXEN_CLEANING_PROJECT_LAYOUT_RESOLUTION_H_

#include <cstddef>
#include <string>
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

// What a macro may stand for: names, and for each name as case is folded
// the names that fold to it.
class MacroChoices {
 public:
  explicit MacroChoices(const std::vector<std::string>& names);
  std::size_t size() const { return names_.size(); }
  const std::string& name(std::size_t i) const { return names_[i]; }
  const std::string& folded(std::size_t i) const { return folded_[i]; }
  // The choices whose folded name is `folded`; nullptr when none.
  const std::vector<std::size_t>* Folding(const std::string& folded) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> folded_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_folded_;
};

// Resolves paths for one run's first phase. The listings it asks for are
// those the walk keeps anyway.
class LayoutResolution {
 public:
  explicit LayoutResolution(FileSystem& fs) : fs_(fs) {}

  // Adds to *found each directory that `path` leads to from `from`.
  void Resolve(DirectoryId from, const OutputPath& path, const MacroChoices& platforms,
               const MacroChoices& configurations, DirectorySet* found);

  // The entry named `name` as Windows finds it: an exact match first, else
  // the first that equals it ignoring case (through the listing's index).
  static std::optional<std::size_t> Lookup(const Listing& listing, const std::string& name);

 private:
  FileSystem& fs_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PROJECT_LAYOUT_RESOLUTION_H_
