/*
 * Resolves an output path by running a PathResolution and merging what it reached into the
 * caller's set, beside two helpers that find a name in a listing and remember a directory's
 * entered subdirectories.
 */
#include "cleaning/project_layout_resolution.h"

#include <limits>

#include "cleaning/path_resolution.h"
#include "cleaning/tree_cleaning.h"

namespace kolvaxen {
namespace {

// A budget that never runs out, where none is given.
WorkBudget Unbounded() { return WorkBudget(std::numeric_limits<std::size_t>::max()); }

}  // namespace

std::optional<std::size_t> LayoutResolution::Lookup(const Listing& listing,
                                                    const std::string& name) {
  if (std::optional<std::size_t> exact = listing.Find(name)) return exact;
  for (std::optional<std::size_t> i = listing.FirstIgnoringCase(name); i;
       i = listing.NextIgnoringCase(*i)) {
    if (!listing.at(*i).deleted) return i;
  }
  return std::nullopt;
}

const std::vector<std::uint32_t>& LayoutResolution::EnteredSubdirectories(DirectoryId dir,
                                                                          const Listing& listing) {
  // `first` is true only when `dir` was not in the map, so a directory with no such subdirectories
  // is not scanned again either. `listing` must be that of `dir`, as later calls do not read it.
  auto [known, first] = subdirectories_.try_emplace(dir);
  if (first) {
    for (std::uint32_t i = 0; i < listing.size(); ++i) {
      Entry entry = listing.at(i);
      if (!entry.deleted && IsEnteredByTheWalk(entry)) known->second.push_back(i);
    }
  }
  return known->second;
}

bool LayoutResolution::Resolve(DirectoryId from, const OutputPath& path, MacroChoices& platforms,
                               MacroChoices& configurations, DirectorySet* found,
                               WorkBudget* budget) {
  WorkBudget unbounded = Unbounded();
  // Collected apart from *found, so that a run given up halfway leaves the caller's set as it was.
  DirectorySet reached;
  layout_resolution::PathResolution resolution(fs_, *this, platforms, configurations,
                                               budget ? *budget : unbounded);
  if (!resolution.Run(from, path, &reached)) return false;
  for (DirectoryId id : reached.ids()) found->Add(id);
  return true;
}

}  // namespace kolvaxen
