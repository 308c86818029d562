#include "cleaning/tree_cleaning.h"

#include <utility>
#include <vector>

#include "ascii.h"
#include "cleaning/entry_classes.h"
#include "cleaning/project_adoption.h"
#include "cleaning/wildcard.h"
#include "console/console.h"
#include "flags.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

constexpr char kProjectFiles[] = "*.dpr";
// Letter "A": packages, and C++Builder's projects, which are their own
// option files.
constexpr const char* kMoreProjectFiles[] = {"*.dpk", "*.cbproj", "*.bpr", "*.bpk"};
constexpr std::uint32_t kAllEntries = 0x3F;

// A search passes over every entry carrying one of these bits that its mask
// lacks.
constexpr std::uint32_t kExcludableBits = kHidden | kSystem | kVolumeLabel | kDirectory;

bool Delivers(const Entry& entry, const Wildcard& pattern, std::uint32_t mask) {
  return !entry.deleted && !(entry.attributes & kExcludableBits & ~mask) &&
         pattern.Matches(entry.name);
}

// Where a walk stops, before the next directory or file: the target is
// lost, or the user interrupted the run.
bool WalkEnds(FileSystem& fs) { return fs.TargetLost() != 0 || platform::Interrupted(); }

// Calls visit(index, entry) for each entry of the listing from index `first`
// on that a search with `pattern` and `mask` delivers, in listing order,
// until visit returns false. An entry deleted while the search goes on is not
// delivered afterwards.
template <typename Visit>
void Search(const Listing& listing, std::string_view pattern, std::uint32_t mask, std::size_t first,
            Visit visit) {
  Wildcard matcher(pattern);
  for (std::size_t i = first; i < listing.size(); ++i) {
    Entry entry = listing.at(i);
    if (Delivers(entry, matcher, mask) && !visit(i, entry)) return;
  }
}

// Whether `dir` held a file named `name` in any case, as the platform
// compares names, when the pattern reached it: one still there, or one this
// pattern has handed over there since. A deletion still under way from
// before is waited for: only its outcome tells.
bool StoodWhenReached(FileSystem& fs, const Directory& dir, const Listing& listing,
                      std::string_view name) {
  std::optional<std::size_t> found = listing.FindFileIgnoringCase(name);
  if (found && !listing.at(*found).pending) return true;
  const ProjectFilesHandedOver* handed_over = dir.project_files_handed_over;
  if (handed_over && !handed_over->empty()) {
    std::optional<std::size_t> first = listing.FirstIgnoringCase(name);
    if (first && handed_over->count(*first)) return true;
  }
  if (!found) return false;
  fs.Settle(dir.id);
  return listing.FindFileIgnoringCase(name).has_value();
}

// Keeps a project file about to be handed over for the guard of the rest of
// the pattern in this directory.
void KeepIfProjectFile(const Directory& dir, const Listing& listing, std::size_t index,
                       std::string_view name) {
  if (!dir.project_files_handed_over) return;
  EntryClasses& classes = *dir.classes;
  if (classes.ProjectFiles(dir.id, listing, EntryClasses::kProgram).Holds(index) ||
      (dir.packages_count &&
       classes.ProjectFiles(dir.id, listing, EntryClasses::kCppMake).Holds(index))) {
    dir.project_files_handed_over->insert(*listing.FirstIgnoringCase(name));
  }
}

// Waits for the deletions still under way in `dir` when one of them could
// change what a walk with pattern `number` finds there: a project file (the
// gate) or a file this pattern matches. Others go on beside the walk.
void SettleWhereItCounts(FileSystem& fs, EntryClasses& classes, DirectoryId dir,
                         const Listing& listing, std::size_t number) {
  if (listing.pending() == 0) return;
  for (ClassIndexes counting : {classes.Matching(dir, listing, number),
                                classes.ProjectFiles(dir, listing, EntryClasses::kProgram)}) {
    for (std::uint32_t i : counting) {
      if (listing.at(i).pending) {
        fs.Settle(dir);
        return;
      }
    }
  }
}

// Whether an entry of a class (project files, a pattern's) is still there.
bool AnyLeft(const Listing& listing, ClassIndexes entries) {
  for (std::uint32_t i : entries) {
    if (!listing.at(i).deleted) return true;
  }
  return false;
}

// The gate: a project file in the directory, or (letter "A") a package's
// project file, or its adoption by a project directory above it.
bool GateOpen(EntryClasses& classes, const Listing& listing, const Directory& dir) {
  if (dir.adopted) return true;
  int last = dir.packages_count ? EntryClasses::kProjectKinds : EntryClasses::kCppMake;
  for (int kind = EntryClasses::kProgram; kind < last; ++kind) {
    if (AnyLeft(listing, classes.ProjectFiles(dir.id, listing,
                                              static_cast<EntryClasses::ProjectKind>(kind)))) {
      return true;
    }
  }
  return false;
}

// Hands the files listed over together, each once its name is out.
void HandOverListed(FileSystem& fs, DirectoryId dir, HandOvers& hand_overs) {
  AfterOutputEach(std::move(hand_overs.marks),
                  [&fs, dir, indexes = std::move(hand_overs.indexes)](std::size_t out) mutable {
                    indexes.resize(out);
                    fs.DeleteEntries(dir, indexes);
                  });
}

// The directory as the walk reaches it: with letter "A", adopted or not,
// as was decided for the whole tree when the pattern began.
Directory Reached(const std::string& prefix, DirectoryId id, const ProjectAdoption* adoption) {
  return Directory{prefix, id, adoption ? adoption->Find(id) : nullptr, adoption != nullptr};
}

// With letter "A", in an adopted directory: the executable of a project
// whose executable folder this is.
bool BuiltForThisFolder(const Directory& dir, std::string_view name) {
  return dir.adopted && IsOwnersExecutable(*dir.adopted, name);
}

// Tells the file system when nothing is left for the run in `dir` after
// pattern `number`: no later pattern matches a file still there, or (without
// letter "A", where an adoption can open a gate) its gate is closed, which
// deletions never open again; and the walk enters nothing below it.
void TellWhenNothingLeft(FileSystem& fs, EntryClasses& classes, const Directory& dir,
                         std::size_t number, bool adopting) {
  const Listing* listing = fs.ListDirectory(dir.id);
  if (!listing) return;
  bool later_matches = false;
  for (std::size_t later = number + 1; later < classes.patterns() && !later_matches; ++later) {
    later_matches = AnyLeft(*listing, classes.Matching(dir.id, *listing, later));
  }
  if (later_matches && (adopting || GateOpen(classes, *listing, dir))) return;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    Entry entry = listing->at(i);
    if (!entry.deleted && IsEnteredByTheWalk(entry)) return;
  }
  fs.NothingLeftIn(dir.id);
}

// One level of the walk: the directory and how far its subdirectory search
// has got.
struct Level {
  DirectoryId id;
  std::size_t prefix_length;
  std::size_t next_index;
};

}  // namespace

bool HasProjectFile(const Listing& listing, bool packages_count) {
  bool found = false;
  auto stop = [&](std::size_t, const Entry&) {
    found = true;
    return false;
  };
  Search(listing, kProjectFiles, kAllEntries, 0, stop);
  if (!packages_count) return found;
  for (const char* more : kMoreProjectFiles) {
    if (!found) Search(listing, more, kAllEntries, 0, stop);
  }
  return found;
}

std::string_view ExtractFileExt(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view name, std::string_view extension) {
  std::string changed(name.substr(0, name.size() - ExtractFileExt(name).size()));
  changed.append(extension);
  return changed;
}

void CleanDirectory(FileSystem& fs, const Directory& dir, const std::string& pattern,
                    const EntryAction& action) {
  EntryClasses classes({pattern});
  CleanDirectory(fs, dir, classes, 0, action);
}

void CleanDirectory(FileSystem& fs, const Directory& dir, EntryClasses& classes,
                    std::size_t pattern, const EntryAction& action) {
  const Listing* listing = fs.ListDirectory(dir.id);
  if (listing) SettleWhereItCounts(fs, classes, dir.id, *listing, pattern);
  // The gate is decided once, before anything is handed over: what the
  // action deletes does not change it for this directory and pattern.
  // Settling may have found the target lost.
  if (!listing || WalkEnds(fs) || !GateOpen(classes, *listing, dir)) return;
  if (Verbose) NewLineWriteOem(ShownName(dir.prefix) + ShownName(classes.pattern(pattern)) + ":");
  ProjectFilesHandedOver handed_over;
  HandOvers hand_overs;
  Directory cleaning = dir;
  cleaning.classes = &classes;
  cleaning.project_files_handed_over = &handed_over;
  cleaning.hand_overs = &hand_overs;
  ClassIndexes matching = classes.Matching(dir.id, *listing, pattern);
  std::size_t most = static_cast<std::size_t>(matching.end() - matching.begin());
  hand_overs.indexes.reserve(most);
  hand_overs.marks.reserve(most);
  try {
    // In listing order; an entry deleted meanwhile is passed over.
    for (std::uint32_t index : matching) {
      Entry entry = listing->at(index);
      if (entry.deleted) continue;
      action(cleaning, index, entry.name);
      if (WalkEnds(fs)) break;
    }
  } catch (...) {
    // A failed write: what got out before it still goes, as it would have
    // one by one.
    HandOverListed(fs, dir.id, hand_overs);
    throw;
  }
  HandOverListed(fs, dir.id, hand_overs);
}

namespace {

// Where the walk looks names up ignoring case: an executable's project file
// beside it (DeleteEntry).
bool IsGuardedExecutable(const Entry& entry) {
  return !(entry.attributes & kDirectory) &&
         EqualsIgnoringAsciiCase(ExtractFileExt(entry.name), ".exe");
}

}  // namespace

bool IsEnteredByTheWalk(const Entry& entry) {
  return (entry.attributes & kDirectory) &&
         !(entry.attributes & (kHidden | kSystem | kVolumeLabel)) && !entry.is_link &&
         entry.name.front() != '.';
}

void WalkTree(FileSystem& fs, const std::string& dir, const std::string& pattern,
              const EntryAction& action, ProjectAdoption* adoption, const DirectoryReached& reached,
              const DirectoryUnsearchable& unsearchable) {
  EntryClasses classes({pattern});
  WalkTree(fs, dir, classes, 0, action, adoption, reached, unsearchable);
}

void WalkTree(FileSystem& fs, const std::string& dir, EntryClasses& classes, std::size_t pattern,
              const EntryAction& action, ProjectAdoption* adoption, const DirectoryReached& reached,
              const DirectoryUnsearchable& unsearchable) {
  // Gates and guards see what the walks before this one deleted: each
  // directory is settled where that counts (SettleWhereItCounts); the
  // adoption of output directories looks across directories, so there the
  // whole tree is settled first.
  if (adoption) {
    fs.SettleAll();
    adoption->BeginPattern();
  }
  WalkDirectories(
      fs, dir,
      [&](const std::string& prefix, DirectoryId id) {
        if (reached) reached();
        Directory reached_dir = Reached(prefix, id, adoption);
        CleanDirectory(fs, reached_dir, classes, pattern, action);
        if (!WalkEnds(fs)) TellWhenNothingLeft(fs, classes, reached_dir, pattern, adoption);
      },
      unsearchable);
}

// Depth first with an explicit stack, so that no depth of tree can exhaust
// the call stack; `prefix` grows and shrinks with the walk.
void WalkDirectories(FileSystem& fs, const std::string& dir, const DirectoryVisit& visit,
                     const DirectoryUnsearchable& unsearchable) {
  std::optional<DirectoryId> root = fs.OpenRoot(dir);
  if (!root) return;
  fs.ReadAhead(*root, &IsEnteredByTheWalk, &IsGuardedExecutable);
  std::string prefix = dir;
  std::vector<Level> levels;
  fs.WalkReached(*root);
  visit(prefix, *root);
  levels.push_back(Level{*root, prefix.size(), 0});

  // A lost target ends the walk wherever it is found, and so does the
  // user's interruption.
  while (!levels.empty() && !WalkEnds(fs)) {
    Level& level = levels.back();
    prefix.resize(level.prefix_length);
    const Listing* listing = fs.ListDirectory(level.id);
    // Met once per level: a directory without a listing is left at once.
    // One that failed because the target is lost is none to name.
    if (!listing && unsearchable && fs.TargetLost() == 0) unsearchable(prefix, level.id);
    std::optional<std::size_t> subdirectory;
    if (listing) {
      // Hidden and system directories, links, and names beginning with "."
      // (which include the directory itself and its parent) are not entered.
      for (std::size_t i = level.next_index; i < listing->size() && !subdirectory; ++i) {
        Entry entry = listing->at(i);
        if (!entry.deleted && IsEnteredByTheWalk(entry)) subdirectory = i;
      }
    }
    if (!subdirectory) {
      levels.pop_back();
      continue;
    }
    level.next_index = *subdirectory + 1;
    std::optional<DirectoryId> child = fs.OpenChild(level.id, *subdirectory);
    if (!child) continue;
    prefix.append(listing->at(*subdirectory).name);
    prefix.push_back(platform::kDirectorySeparator);
    fs.WalkReached(*child);
    visit(prefix, *child);
    levels.push_back(Level{*child, prefix.size(), 0});
  }
}

bool DeleteEntry(FileSystem& fs, const Directory& dir, std::size_t index, std::string_view name,
                 DeletionTally* tally) {
  Listing* listing = fs.ListDirectory(dir.id);
  if (!listing) return false;
  // An executable goes only together with its project: without a project
  // file of the same base name beside it, it is neither listed nor deleted.
  // Any case of ".exe" counts, so "P.EXE" is guarded as well as "p.exe".
  // Within one pattern the project files that stood when it reached the
  // directory count, so that "Foo.dpr" listed before "Foo.exe" protects it
  // as "prog.dpr" listed after "Prog.EXE" does.
  // With letter "A" an application's X.bpr protects X.exe as X.dpr does.
  if (EqualsIgnoringAsciiCase(ExtractFileExt(name), ".exe") &&
      !StoodWhenReached(fs, dir, *listing, ChangeFileExt(name, ".dpr")) &&
      !(dir.packages_count && StoodWhenReached(fs, dir, *listing, ChangeFileExt(name, ".bpr"))) &&
      !BuiltForThisFolder(dir, name)) {
    return false;
  }
  // Waiting for the guard's project file may have found the target lost.
  if (fs.TargetLost() != 0) return false;
  if (Verbose) WriteOem(" " + ShownName(name));
  // Never removed: a directory is no file, whatever the pattern says.
  if (listing->at(index).attributes & kDirectory) return false;
  if (DryRun) {
    ErrorCode error = fs.PredictDeletion(dir.id, index);
    if (tally) tally->Add(fs, dir, index, error);
    if (error != 0) return false;
    KeepIfProjectFile(dir, *listing, index, name);
    listing->MarkDeleted(index);
    return true;
  }
  if (tally) tally->Add(fs, dir, index);
  KeepIfProjectFile(dir, *listing, index, name);
  // Handed over once its name is out: nothing goes after a failed write.
  if (dir.hand_overs) {
    dir.hand_overs->indexes.push_back(index);
    dir.hand_overs->marks.push_back(OutputMark());
    return true;
  }
  AfterOutput([&fs, id = dir.id, index] { fs.DeleteEntry(id, index); });
  return true;
}

}  // namespace kolvaxen
