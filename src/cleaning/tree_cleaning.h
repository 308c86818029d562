// The walk over a directory tree, the project-file gate of each directory,
// and the deletion rule with its executable guard.
#ifndef KOLVAXEN_CLEANING_TREE_CLEANING_H_
#define KOLVAXEN_CLEANING_TREE_CLEANING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/file_system/file_system.h"
#include "stable_vector.h"

namespace kolvaxen {

struct AdoptedDirectory;
class EntryClasses;
class ProjectAdoption;

// The project files (X.dpr) that one pattern has handed over for deletion
// in the directory it is cleaning, by the first entry of their names' group
// ignoring case (Listing::FirstIgnoringCase): for the rest of that pattern
// there each still protects its executable, as it stood when the pattern
// reached the directory, whatever the order of the names.
using ProjectFilesHandedOver = std::unordered_set<std::size_t>;

// The files one pattern hands over for deletion in the directory it is
// cleaning, gathered while their names are listed and handed over together
// at its end, each once its name is out (OutputMark after it).
struct HandOvers {
  std::vector<std::size_t> indexes;
  std::vector<std::uint64_t> marks;
};

// A directory being cleaned: its prefix as shown to the user, and the file
// system's own handle for it.
struct Directory {
  const std::string& prefix;
  DirectoryId id;
  // Set when a project directory above adopted it (letter "A").
  const AdoptedDirectory* adopted = nullptr;
  // Letter "A": a package's project file (X.dpk) and C++Builder's
  // (X.cbproj, X.bpr, X.bpk) open the gate as a program's does, and an
  // application's X.bpr protects its executable.
  bool packages_count = false;
  // Set while CleanDirectory cleans it for one pattern: the classes of its
  // entries, and the project files handed over.
  EntryClasses* classes = nullptr;
  ProjectFilesHandedOver* project_files_handed_over = nullptr;
  HandOvers* hand_overs = nullptr;
};

// What the walk does with each entry that matches: called with the directory
// and the index and name of the entry in that directory's listing.
using EntryAction =
    std::function<void(const Directory& dir, std::size_t index, std::string_view name)>;

// Told of each directory the walk reaches, before it is cleaned.
using DirectoryReached = std::function<void()>;

// Told of each directory the walk meant to search (the target, or a
// subdirectory it enters) that the file system could not list, with its
// prefix, each time a walk meets it.
using DirectoryUnsearchable = std::function<void(const std::string& prefix, DirectoryId id)>;

// Cleans the directory at prefix `dir` and every directory below it for one
// pattern, depth first, each directory before its subdirectories. With
// `adoption` (letter "A", its project directories found already), package
// projects count as projects, and the directories that project directories
// adopt are cleaned as project directories too. A lost target
// (FileSystem::TargetLost) ends the walk at once, and so does the user's
// interruption (platform/interrupt.h), before the next directory or file.
void WalkTree(FileSystem& fs, const std::string& dir, const std::string& pattern,
              const EntryAction& action, ProjectAdoption* adoption = nullptr,
              const DirectoryReached& reached = nullptr,
              const DirectoryUnsearchable& unsearchable = nullptr);
// The same for pattern `pattern` of the run's `classes`, which keep what
// each entry is from one pattern's walk to the next.
void WalkTree(FileSystem& fs, const std::string& dir, EntryClasses& classes, std::size_t pattern,
              const EntryAction& action, ProjectAdoption* adoption = nullptr,
              const DirectoryReached& reached = nullptr,
              const DirectoryUnsearchable& unsearchable = nullptr);

// Told of each directory the walk enters: its prefix as shown to the user,
// and the file system's handle for it.
using DirectoryVisit = std::function<void(const std::string& prefix, DirectoryId id)>;

// The walk's order: the directory at prefix `dir`, then every directory
// below it that the walk enters, depth first, each before its
// subdirectories; each it meant to search and could not list is told to
// `unsearchable`. A lost target or the user's interruption ends it at once.
void WalkDirectories(FileSystem& fs, const std::string& dir, const DirectoryVisit& visit,
                     const DirectoryUnsearchable& unsearchable = nullptr);

// The project gate's test: whether the listing holds an entry matching
// "*.dpr" or, when `packages_count` (letter "A"), "*.dpk", "*.cbproj",
// "*.bpr" or "*.bpk".
bool HasProjectFile(const Listing& listing, bool packages_count);

// Whether the walk enters the directory an entry names: not hidden, system,
// a link, or named with a leading "." (which includes "." and "..").
bool IsEnteredByTheWalk(const Entry& entry);

// Cleans one directory for one pattern, without descending.
void CleanDirectory(FileSystem& fs, const Directory& dir, const std::string& pattern,
                    const EntryAction& action);
void CleanDirectory(FileSystem& fs, const Directory& dir, EntryClasses& classes,
                    std::size_t pattern, const EntryAction& action);

// The files a run handed over for deletion, in the order they were listed,
// and what became of them: what a dry run would delete, or what a real run
// deleted and what it could not; and the directories it could not search.
class DeletionTally {
 public:
  struct Failure {
    std::string path;  // directory prefix and name, as listed; a directory's prefix
    ErrorCode error;
  };
  struct Totals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<Failure> failures;
    std::vector<Failure> unsearchable;  // directories, in the order first met
  };

  // Entry `index` of `dir`, a file about to be handed over; in a dry run
  // with the error its deletion would meet.
  void Add(FileSystem& fs, const Directory& dir, std::size_t index, ErrorCode predicted = 0);

  // Directory `dir` at `prefix`, which a walk could not search: kept once
  // however many walks meet it, with the system's reason, unless the file
  // system passed it over on purpose.
  void AddUnsearchable(FileSystem& fs, const std::string& prefix, DirectoryId dir);

  // After the last walk: waits for every outcome and counts. A file whose
  // deletion never began, the target lost before, counts as neither.
  Totals Finish(FileSystem& fs) const;

 private:
  struct HandedOver {
    DirectoryId dir;
    std::size_t index;
    std::size_t prefix;  // in prefixes_
    std::uint64_t size;
    ErrorCode predicted;
  };
  // A cleaning of a large tree hands over tens of thousands: kept in
  // blocks, never copied as they grow.
  StableVector<HandedOver, 4096> handed_over_;
  std::vector<std::string> prefixes_;  // one for each run of entries of one directory
  std::vector<Failure> unsearchable_;
  std::unordered_set<DirectoryId> unsearchable_met_;
};

// The deletion rule: deletes the entry, except an executable with no project
// file (X.dpr, with letter "A" also X.bpr; a package's X.dpk protects none)
// of the same base name beside it when the pattern reached the directory
// (in an adopted directory, unless it is the executable of a program whose
// executable folder this is; an application's X.cbproj protects X.exe so,
// its directory adopted for it).
// Directories handed over (such as "." and "..") are listed but never deleted, and are no files to
// count. In a dry run (DryRun) a file is only marked as gone in the listing, when its deletion
// would succeed, so that everything after it sees the tree as the real run would. With a tally the
// files handed over are recorded. True when a file was handed over for
// deletion (in a dry run, when it would go).
bool DeleteEntry(FileSystem& fs, const Directory& dir, std::size_t index, std::string_view name,
                 DeletionTally* tally = nullptr);

// The extension of a name: from its last "." to its end, or empty.
std::string_view ExtractFileExt(std::string_view name);
// The name with its extension replaced by `extension` (appended if none).
std::string ChangeFileExt(std::string_view name, std::string_view extension);

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_TREE_CLEANING_H_
