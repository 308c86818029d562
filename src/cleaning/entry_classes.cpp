#include "cleaning/entry_classes.h"

#include <algorithm>
#include <utility>

namespace kolvaxen {
namespace {

// In the order of EntryClasses::ProjectKind.
constexpr const char* kProjectPatterns[] = {"*.dpr", "*.bpr", "*.dpk", "*.cbproj", "*.bpk"};

}  // namespace

bool ClassIndexes::Holds(std::size_t index) const {
  return std::binary_search(begin_, end_, static_cast<std::uint32_t>(index));
}

EntryClasses::EntryClasses(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  matchers_.reserve(kProjectKinds + patterns_.size());
  for (const char* project : kProjectPatterns) matchers_.emplace_back(project);
  for (const std::string& pattern : patterns_) matchers_.emplace_back(pattern);
}

ClassIndexes EntryClasses::Matching(DirectoryId dir, const Listing& listing, std::size_t number) {
  return InGroup(dir, listing, kPatterns, kProjectKinds, patterns_.size(), number);
}

ClassIndexes EntryClasses::ProjectFiles(DirectoryId dir, const Listing& listing, ProjectKind kind) {
  if (kind == kProgram) return InGroup(dir, listing, kProjects, kProgram, 1, 0);
  return InGroup(dir, listing, kMoreProjects, kCppMake, kProjectKinds - kCppMake, kind - kCppMake);
}

ClassIndexes EntryClasses::InGroup(DirectoryId dir, const Listing& listing, Group group,
                                   std::size_t first, std::size_t count, std::size_t which) {
  Classified& classified = Of(dir);
  std::vector<std::uint32_t>& indexes = classified.groups[group];
  if (!classified.found[group]) {
    classified.found[group] = true;
    // Gathered in scratch, kept in a block of its own size.
    scratch_.assign(count, 0);
    for (std::size_t c = 0; c < count; ++c) {
      const Wildcard& matcher = matchers_[first + c];
      for (std::size_t i = 0; i < listing.size(); ++i) {
        if (matcher.Matches(listing.at(i).name)) scratch_.push_back(static_cast<std::uint32_t>(i));
      }
      scratch_[c] = static_cast<std::uint32_t>(scratch_.size() - count);
    }
    indexes.assign(scratch_.begin(), scratch_.end());
  }
  const std::uint32_t* start = indexes.data() + count;
  return ClassIndexes(start + (which == 0 ? 0 : indexes[which - 1]), start + indexes[which]);
}

EntryClasses::Classified& EntryClasses::Of(DirectoryId dir) {
  // An element of the map stays where it is as the map grows.
  if (!last_ || last_dir_ != dir) {
    last_ = &listings_[dir];
    last_dir_ = dir;
  }
  return *last_;
}

}  // namespace kolvaxen
