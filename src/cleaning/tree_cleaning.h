// The walk over a directory tree, the project-file gate of each directory,
// and the deletion rule with its executable guard.
#ifndef KOLVAXEN_CLEANING_TREE_CLEANING_H_
#define KOLVAXEN_CLEANING_TREE_CLEANING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kolvaxen {

// A directory being cleaned: its prefix as shown to the user, and the file
// system's own handle for it.
struct Directory {
  const std::string& prefix;
  DirectoryId id;
};

// What the walk does with each entry that matches: called with the directory
// and the index and name of the entry in that directory's listing.
using EntryAction =
    std::function<void(const Directory& dir, std::size_t index, std::string_view name)>;

// Cleans the directory at prefix `dir` and every directory below it for one
// pattern, depth first, each directory before its subdirectories.
void WalkTree(FileSystem& fs, const std::string& dir, const std::string& pattern,
              const EntryAction& action);

// Cleans one directory for one pattern, without descending.
void CleanDirectory(FileSystem& fs, const Directory& dir, const std::string& pattern,
                    const EntryAction& action);

// What a run deleted, or in a dry run would delete.
struct DeletionTally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t failed = 0;  // handed over, but could not be deleted
};

// The deletion rule: deletes the entry, except an executable with no project
// file of the same base name beside it. In a dry run (DryRun) the entry is
// only marked as gone in the listing, when its deletion would succeed, so
// that everything after it sees the tree as the real run would. With a tally
// the deleted entries and their sizes are counted.
void DeleteEntry(FileSystem& fs, const Directory& dir, std::size_t index, std::string_view name,
                 DeletionTally* tally = nullptr);

// The extension of a name: from its last "." to its end, or empty.
std::string_view ExtractFileExt(std::string_view name);
// The name with its extension replaced by `extension` (appended if none).
std::string ChangeFileExt(std::string_view name, std::string_view extension);

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_TREE_CLEANING_H_
