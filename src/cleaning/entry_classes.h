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
#include <string>
#include <unordered_map>
#include <vector>

#include "cleaning/wildcard.h"
#include "platform/file_system/file_system.h"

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
  // its indexes, then the indexes; it never changes once found.
  enum Group { kProjects, kMoreProjects, kPatterns, kGroups };
  struct Classified {
    std::array<std::vector<std::uint32_t>, kGroups> groups;
    std::array<bool, kGroups> found{};
  };

  ClassIndexes InGroup(DirectoryId dir, const Listing& listing, Group group, std::size_t first,
                       std::size_t count, std::size_t which);
  Classified& Of(DirectoryId dir);

  const std::vector<std::string> patterns_;
  std::vector<Wildcard> matchers_;  // the project files by kind, then the patterns
  std::unordered_map<DirectoryId, Classified> listings_;
  // The directory asked about last: a visit asks about one directory many
  // times.
  DirectoryId last_dir_ = 0;
  Classified* last_ = nullptr;
  std::vector<std::uint32_t> scratch_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_ENTRY_CLASSES_H_
