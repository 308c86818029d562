/*
 * Sorts the entries of a directory's listing into classes by running wildcard matchers over their
 * names, then answers from the kept result. Matching and ProjectFiles choose a group and a slot in
 * it; InGroup fills the group in scratch_ on the first request, and Keep stores it in a block. A
 * kept group is looked up by directory alone, so a directory must be asked about with the same
 * listing throughout.
 */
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
  // Project matchers must come first: Matching skips kProjectKinds of them to reach pattern 0.
  matchers_.reserve(kProjectKinds + patterns_.size());
  for (const char* project : kProjectPatterns) matchers_.emplace_back(project);
  for (const std::string& pattern : patterns_) matchers_.emplace_back(pattern);
}

ClassIndexes EntryClasses::Matching(DirectoryId dir, const Listing& listing, std::size_t number) {
  return InGroup(dir, listing, kPatterns, kProjectKinds, patterns_.size(), number);
}

ClassIndexes EntryClasses::ProjectFiles(DirectoryId dir, const Listing& listing, ProjectKind kind) {
  if (kind == kProgram) return InGroup(dir, listing, kProjects, kProgram, 1, 0);
  // Slots count from kCppMake: kPackage, 2, is slot 1 of four.
  return InGroup(dir, listing, kMoreProjects, kCppMake, kProjectKinds - kCppMake, kind - kCppMake);
}

ClassIndexes EntryClasses::InGroup(DirectoryId dir, const Listing& listing, Group group,
                                   std::size_t first, std::size_t count, std::size_t which) {
  Classified& classified = Of(dir);
  const std::uint32_t*& indexes = classified.groups[group];
  if (!indexes) {
    // Three patterns matching entries 0 1 5, entry 3 and nothing give 3 4 4 0 1 5 3; slot 1 then
    // runs from end 3 to end 4 and holds just entry 3.
    scratch_.assign(count, 0);
    for (std::size_t c = 0; c < count; ++c) {
      const Wildcard& matcher = matchers_[first + c];
      for (std::size_t i = 0; i < listing.size(); ++i) {
        if (matcher.Matches(listing.at(i).name)) scratch_.push_back(static_cast<std::uint32_t>(i));
      }
      scratch_[c] = static_cast<std::uint32_t>(scratch_.size() - count);
    }
    indexes = Keep(scratch_);
  }
  const std::uint32_t* start = indexes + count;
  return ClassIndexes(start + (which == 0 ? 0 : indexes[which - 1]), start + indexes[which]);
}

const std::uint32_t* EntryClasses::Keep(const std::vector<std::uint32_t>& indexes) {
  constexpr std::size_t kBlock = 16 * 1024;
  // Blocks are never grown, since ranges already handed out point into them; the rest of the old
  // block stays unused.
  if (indexes.size() > block_size_ - block_used_) {
    block_size_ = std::max(kBlock, indexes.size());
    blocks_.push_back(std::make_unique<std::uint32_t[]>(block_size_));
    block_used_ = 0;
  }
  std::uint32_t* kept = blocks_.back().get() + block_used_;
  std::copy(indexes.begin(), indexes.end(), kept);
  block_used_ += indexes.size();
  return kept;
}

EntryClasses::Classified& EntryClasses::Of(DirectoryId dir) {
  if (!last_ || last_dir_ != dir) {
    if (dir >= listings_.size()) listings_.resize(dir + 1);
    last_ = &listings_[dir];
    last_dir_ = dir;
  }
  return *last_;
}

}  // namespace kolvaxen
