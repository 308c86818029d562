// What each entry of a listing is to the run, found once per listing: which
// of the run's patterns match its name, and which kind of project file it
// is. The patterns are known before the walk starts, so a pattern's visit of
// a directory, its gate and its settling go through the entries of a class
// instead of matching every name again.
#ifndef KOLVAXEN_CLEANING_ENTRY_CLASSES_H_
#define KOLVAXEN_CLEANING_ENTRY_CLASSES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cleaning/wildcard.h"
#include "platform/file_system/file_system.h"
#include "stable_vector.h"

namespace kolvaxen {

// The indexes of the entries of one class, ascending (listing order).
// Deleted entries stay in their classes: whether an entry is still there is
// the listing's to tell at the moment it is asked.
class ClassIndexes {
 public:
  ClassIndexes(const std::uint32_t* begin, const std::uint32_t* end) : begin_(begin), end_(end) {}
  const std::uint32_t* begin() const { return begin_; }
  const std::uint32_t* end() const { return end_; }
  bool empty() const { return begin_ == end_; }
  bool Holds(std::size_t index) const;

 private:
  const std::uint32_t* begin_;
  const std::uint32_t* end_;
};

class EntryClasses {
 public:
  // The project files by kind: a program's ("*.dpr"), and those that count
  // with letter "A" only: a C++Builder application's make-style project
  // ("*.bpr"), packages and the other C++Builder projects ("*.dpk",
  // "*.cbproj", "*.bpk").
  enum ProjectKind { kProgram, kCppMake, kPackage, kCppProject, kCppPackageMake, kProjectKinds };

  // The run's patterns, numbered in the order given; their texts are kept.
  explicit EntryClasses(std::vector<std::string> patterns);
  EntryClasses(const EntryClasses&) = delete;  // the matchers see these texts
  EntryClasses& operator=(const EntryClasses&) = delete;

  const std::string& pattern(std::size_t number) const { return patterns_[number]; }
  std::size_t patterns() const { return patterns_.size(); }

  // The entries of `listing`, the listing of `dir`, that pattern `number`
  // matches, or that are project files of `kind`. Each kind of class is
  // found on first use, for every entry at once; the indexes stay valid for
  // the run.
  ClassIndexes Matching(DirectoryId dir, const Listing& listing, std::size_t number);
  ClassIndexes ProjectFiles(DirectoryId dir, const Listing& listing, ProjectKind kind);

 private:
  // A listing's classes in three groups, each found when first asked for:
  // the project files that count without letter "A", those that count only
  // with it, and the patterns. A group is the end of each of its classes in
  // its indexes, then the indexes; it never changes once found, and is
  // kept in a block of the run's (Keep).
  enum Group { kProjects, kMoreProjects, kPatterns, kGroups };
  struct Classified {
    std::array<const std::uint32_t*, kGroups> groups{};  // none: not found yet
  };

  ClassIndexes InGroup(DirectoryId dir, const Listing& listing, Group group, std::size_t first,
                       std::size_t count, std::size_t which);
  Classified& Of(DirectoryId dir);
  // A copy of `indexes` that stays where it is for the run.
  const std::uint32_t* Keep(const std::vector<std::uint32_t>& indexes);

  const std::vector<std::string> patterns_;
  std::vector<Wildcard> matchers_;     // the project files by kind, then the patterns
  StableVector<Classified> listings_;  // by directory
  // The blocks groups are kept in, one after another, the last one in use:
  // a directory's classes cost no allocation of their own.
  std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
  std::size_t block_used_ = 0;
  std::size_t block_size_ = 0;
  // The directory asked about last: a visit asks about one directory many
  // times.
  DirectoryId last_dir_ = 0;
  Classified* last_ = nullptr;
  std::vector<std::uint32_t> scratch_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_ENTRY_CLASSES_H_
