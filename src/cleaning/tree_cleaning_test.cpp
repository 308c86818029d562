#include "cleaning/tree_cleaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "cleaning/entry_classes.h"
#include "cleaning/project_adoption.h"
#include "flags.h"
#include "memory_file_system.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

class TreeCleaning : public testing::Test {
 protected:
  // DryRun and Verbose are globals, so they are cleared on both sides of a test: a value left set
  // would change what the next one deletes or writes.
  void SetUp() override { ClearFlags(); }
  void TearDown() override { ClearFlags(); }

  // No adoption and no tally are passed, so only a "*.dpr" entry opens the gate here.
  void Clean(const std::string& pattern) {
    WalkTree(fs_, Shown("w/"), pattern,
             [this](const Directory& dir, std::size_t index, std::string_view name) {
               DeleteEntry(fs_, dir, index, name);
             });
  }

  MemoryFileSystem fs_;
  CapturedOutput output_;
};

TEST_F(TreeCleaning, OnlyDirectoriesWithAProjectFileAreCleaned) {
  fs_.AddFile("w/top.dcu");
  fs_.AddFile("w/A/A.dpr");
  fs_.AddFile("w/A/a.dcu");
  // Lib has no project file of its own, and the one in its parent does not count for it. The walk
  // still passes through it to reach B, which has one.
  fs_.AddFile("w/A/Lib/lib.dcu");
  fs_.AddFile("w/A/Lib/B/B.dpr");
  fs_.AddFile("w/A/Lib/B/b.DCU");
  Clean("*.DCU");
  EXPECT_TRUE(fs_.Exists("w/top.dcu"));
  EXPECT_FALSE(fs_.Exists("w/A/a.dcu"));
  EXPECT_TRUE(fs_.Exists("w/A/Lib/lib.dcu"));
  EXPECT_FALSE(fs_.Exists("w/A/Lib/B/b.DCU"));
  EXPECT_EQ(output_.text(), "");
}

// After each pattern's visit the walk tells the file system the directories
// it has nothing left in, so that one keeping few handles keeps those where
// later patterns delete: a directory with nothing below it that the walk
// enters, in which no later pattern matches a file or whose gate is closed.
// With letter "A" an adoption may open a gate: there a later match counts.
TEST_F(TreeCleaning, TellsWhereNothingIsLeftForLaterPatterns) {
  for (bool adopting : {false, true}) {
    MemoryFileSystem fs;
    for (const char* file :
         {"w/A/A.dpr", "w/A/a.dcu", "w/A/a.dsk", "w/A/Lib/x.dcu", "w/A/Lib/y.dsk", "w/B/B.dpr",
          "w/B/b.dcu", "w/C/C.dpr", "w/C/c.dsk", "w/D/D.dpr", "w/D/.git/d.dsk"}) {
      fs.AddFile(file);
    }
    EntryClasses classes({"*.DCU", "*.DSK"});
    ProjectAdoption adoption(fs);
    if (adopting) adoption.FindProjects(Shown("w/"));
    std::vector<std::vector<std::string>> told;
    for (std::size_t pattern = 0; pattern < 2; ++pattern) {
      WalkTree(
          fs, Shown("w/"), classes, pattern,
          [&fs](const Directory& dir, std::size_t index, std::string_view name) {
            DeleteEntry(fs, dir, index, name);
          },
          adopting ? &adoption : nullptr);
      told.push_back(fs.nothing_left());
    }
    using Paths = std::vector<std::string>;
    EXPECT_EQ(told[0], adopting ? Paths({"w/B", "w/D"}) : Paths({"w/A/Lib", "w/B", "w/D"}));
    Paths last = told[0];
    for (const char* dir : {"w/A/Lib", "w/B", "w/C", "w/D"}) last.push_back(dir);
    EXPECT_EQ(told[1], last) << adopting;
  }
}

TEST_F(TreeCleaning, ExecutableNeedsItsProjectFileInAnyCase) {
  fs_.AddFile("w/P.dpr");
  fs_.AddFile("w/P.exe");
  fs_.AddFile("w/Tool.exe");
  // Without a project file these two stay only if the guard knows an executable by its extension
  // in any case.
  fs_.AddFile("w/TOOL2.EXE");
  fs_.AddFile("w/Mixed.Exe");
  fs_.AddFile("w/q.dpr");
  fs_.AddFile("w/Q.EXE");
  fs_.AddDirectory("w/Old.dpr");
  fs_.AddFile("w/Old.exe");
  Verbose = true;
  Clean("*.EXE");
  EXPECT_FALSE(fs_.Exists("w/P.exe"));
  EXPECT_FALSE(fs_.Exists("w/Q.EXE"));
  EXPECT_TRUE(fs_.Exists("w/Tool.exe"));
  EXPECT_TRUE(fs_.Exists("w/TOOL2.EXE"));
  EXPECT_TRUE(fs_.Exists("w/Mixed.Exe"));
  // A directory named like a project opens the gate but guards nothing.
  EXPECT_TRUE(fs_.Exists("w/Old.exe"));
  // Executables the guard keeps are not listed, so the line names just the two that went.
  EXPECT_EQ(output_.text(), Shown("\nw/*.EXE: P.exe Q.EXE"));
}

TEST_F(TreeCleaning, HiddenSystemDotAndLinkedDirectoriesAreNotEntered) {
  // Each directory here has its own project file, so the gate would open if the walk entered; only
  // staying out can save the .dcu files. w/open is the counterpart that is cleaned.
  fs_.AddDirectory("w/hid", kHidden);
  fs_.AddFile("w/hid/h.dpr");
  fs_.AddFile("w/hid/h.dcu");
  fs_.AddDirectory("w/sys", kSystem);
  fs_.AddFile("w/sys/s.dpr");
  fs_.AddFile("w/sys/s.dcu");
  fs_.AddFile("w/.git/g.dpr");
  fs_.AddFile("w/.git/g.dcu");
  fs_.AddLink("w/link", kDirectory);
  fs_.AddFile("w/link/l.dpr");
  fs_.AddFile("w/link/l.dcu");
  fs_.AddFile("w/open/o.dpr");
  fs_.AddFile("w/open/o.dcu");
  Clean("*.DCU");
  EXPECT_TRUE(fs_.Exists("w/hid/h.dcu"));
  EXPECT_TRUE(fs_.Exists("w/sys/s.dcu"));
  EXPECT_TRUE(fs_.Exists("w/.git/g.dcu"));
  EXPECT_TRUE(fs_.Exists("w/link/l.dcu"));
  EXPECT_FALSE(fs_.Exists("w/open/o.dcu"));
}

// The hidden and system attributes bar the walk from directories only, not from files.
TEST_F(TreeCleaning, HiddenProjectFileOpensTheGateAndHiddenFilesMatch) {
  fs_.AddFile("w/p.dpr", kHidden | kSystem);
  fs_.AddFile("w/x.dcu", kHidden);
  Clean("*.DCU");
  EXPECT_FALSE(fs_.Exists("w/x.dcu"));
}

TEST_F(TreeCleaning, StarDotStarTakesEverythingAndTheGateHoldsForTheDirectory) {
  fs_.AddFile("w/A.dpr");
  fs_.AddFile("w/A.exe");
  fs_.AddFile("w/ro.txt", kReadOnly);
  fs_.AddFile("w/z.txt");
  fs_.AddFile("w/Sub/s.txt");
  Verbose = true;
  Clean("*.*");
  // The project file goes first, and the executable with it: the project
  // stood when the pattern reached the directory. "." and ".." and the
  // read-only file are listed but stay.
  EXPECT_EQ(output_.text(), Shown("\nw/*.*: . .. A.dpr A.exe Sub ro.txt z.txt"));
  // Sub was listed as a match but is a directory, and s.txt stays because Sub has no project file.
  EXPECT_EQ(fs_.Paths(), (std::vector<std::string>{"w", "w/Sub", "w/Sub/s.txt", "w/ro.txt"}));
}

// Within one pattern the guard counts the project files that stood when
// the pattern reached the directory, whichever of a pair sorts first: the
// same in a dry run. A project file an earlier pattern deleted protects
// nothing.
TEST_F(TreeCleaning, GuardOfOnePatternDoesNotDependOnTheOrderOfNames) {
  for (bool dry_run : {false, true}) {
    // Each pass needs a fresh tree, since the real run removes files that the dry run must find
    // again.
    MemoryFileSystem fs;
    for (const char* file : {"w/Foo.dpr", "w/Foo.exe", "w/Prog.EXE", "w/prog.dpr", "w/x.exe",
                             "w/S/S.dpr", "w/S/S.exe", "w/S/T.dpr"}) {
      fs.AddFile(file);
    }
    DryRun = dry_run;
    Verbose = true;
    CapturedOutput output;
    auto walk = [&fs](const std::string& dir, const char* pattern) {
      WalkTree(fs, Shown(dir), pattern,
               [&fs](const Directory& d, std::size_t index, std::string_view name) {
                 DeleteEntry(fs, d, index, name);
               });
    };
    // This takes S.dpr before the "*.EXE" walk, so S.exe has lost its protector by then. T.dpr
    // keeps the gate open, which is why that walk still writes its header, with no name after it.
    walk("w/S/", "S.DPR");
    walk("w/S/", "*.EXE");
    walk("w/", "*.*");
    EXPECT_EQ(output.text(), Shown("\nw/S/S.DPR: S.dpr\nw/S/*.EXE:"
                                   "\nw/*.*: . .. Foo.dpr Foo.exe Prog.EXE S prog.dpr"
                                   "\nw/S/*.*: . .. T.dpr"))
        << dry_run;
    // Both runs write the same text, but the dry run leaves the files in place, so existence
    // equals dry_run.
    EXPECT_EQ(fs.Exists("w/Foo.exe"), dry_run);
    EXPECT_EQ(fs.Exists("w/Prog.EXE"), dry_run);
    EXPECT_TRUE(fs.Exists("w/x.exe"));
    EXPECT_TRUE(fs.Exists("w/S/S.exe"));
    ClearFlags();
  }
}

TEST_F(TreeCleaning, HeaderForEveryProjectDirectoryEvenWithoutMatches) {
  fs_.AddFile("w/a/a.dpr");
  fs_.AddFile("w/a/x.dcu");
  fs_.AddFile("w/b/b.dpr");
  Verbose = true;
  Clean("*.DCU");
  // The header comes from the open gate, not from a match: w/b has nothing to delete and its line
  // ends at the colon.
  EXPECT_EQ(output_.text(), Shown("\nw/a/*.DCU: x.dcu\nw/b/*.DCU:"));
}

TEST_F(TreeCleaning, MissingTargetWritesNothing) {
  Verbose = true;
  Clean("*.DCU");
  EXPECT_EQ(output_.text(), "");
}

TEST_F(TreeCleaning, DeepTreeNeedsNoDeepCallStack) {
  std::string path = "w";
  // A walk that called itself for each level would be 10000 calls deep here. Only the deepest
  // directory has a project file, so the deletion proves the walk got there.
  for (int i = 0; i < 10000; ++i) path += "/d";
  fs_.AddFile(path + "/p.dpr");
  fs_.AddFile(path + "/p.dcu");
  Clean("*.DCU");
  EXPECT_FALSE(fs_.Exists(path + "/p.dcu"));
  EXPECT_TRUE(fs_.Exists(path + "/p.dpr"));
}

TEST(FileExt, ExtractAndChange) {
  EXPECT_EQ(ExtractFileExt("a.b.exe"), ".exe");
  EXPECT_EQ(ExtractFileExt("Makefile"), "");
  // A name that starts with its only dot is all extension.
  EXPECT_EQ(ExtractFileExt(".exe"), ".exe");
  EXPECT_EQ(ChangeFileExt("a.b.exe", ".dpr"), "a.b.dpr");
  EXPECT_EQ(ChangeFileExt("noext", ".dpr"), "noext.dpr");
}

// The walk tells of each directory it meant to search and could not, the
// target included, and leaves what lies below it alone.
TEST_F(TreeCleaning, TellsOfEachDirectoryItCannotSearch) {
  fs_.AddFile("w/P.dpr");
  fs_.AddFile("w/A/B/b.dcu");
  fs_.AddFile("w/C/C.dpr");
  fs_.AddFile("w/C/c.dcu");
  std::vector<std::string> told;
  auto walk = [&](const std::string& target) {
    WalkTree(
        fs_, Shown(target), "*.DCU",
        [this](const Directory& dir, std::size_t index, std::string_view name) {
          DeleteEntry(fs_, dir, index, name);
        },
        nullptr, nullptr, [&](const std::string& prefix, DirectoryId) { told.push_back(prefix); });
  };
  fs_.MakeUnsearchable("w/A");
  walk("w/");
  // Only w/A is told: B below it was never met. The walk goes on to its sibling C, whose c.dcu is
  // deleted in this first walk.
  EXPECT_EQ(told, (std::vector<std::string>{Shown("w/A/")}));
  fs_.MakeUnsearchable("w");
  walk("w/");
  // The list carries over from the first walk. The second adds just the target, as w/A is not
  // reached again.
  EXPECT_EQ(told, (std::vector<std::string>{Shown("w/A/"), Shown("w/")}));
  EXPECT_TRUE(fs_.Exists("w/A/B/b.dcu"));
  EXPECT_FALSE(fs_.Exists("w/C/c.dcu"));
}

// A file system that tells how its deletions were handed over.
class HandOversTold : public MemoryFileSystem {
 public:
  void DeleteEntries(DirectoryId dir, const std::vector<std::size_t>& indexes) override {
    std::vector<std::string> names;
    for (std::size_t index : indexes) names.emplace_back(ListDirectory(dir)->at(index).name);
    told.push_back(names);
    MemoryFileSystem::DeleteEntries(dir, indexes);
  }
  std::vector<std::vector<std::string>> told;
};

// A pattern's deletions in a directory are handed over together, in the
// order listed, once listed: the executable beside its project file that
// the same pattern deletes too.
TEST_F(TreeCleaning, ADirectorysDeletionsGoTogether) {
  HandOversTold fs;
  fs.AddFile("w/p.dpr");
  fs.AddFile("w/P.exe");
  fs.AddFile("w/a.dcu");
  fs.AddFile("w/Tool.exe");
  fs.AddFile("w/B/b.dpr");
  fs.AddFile("w/B/b.dcu");
  fs.AddFile("w/C/c.dcu");
  Verbose = true;
  for (const char* pattern : {"*.*", "*.DCU"}) {
    WalkTree(fs, Shown("w/"), pattern,
             [&fs](const Directory& dir, std::size_t index, std::string_view name) {
               DeleteEntry(fs, dir, index, name);
             });
  }
  using Names = std::vector<std::string>;
  EXPECT_EQ(fs.told, (std::vector<Names>{{"P.exe", "a.dcu", "p.dpr"}, {"b.dcu", "b.dpr"}}));
  EXPECT_TRUE(fs.Exists("w/Tool.exe"));
  EXPECT_TRUE(fs.Exists("w/C/c.dcu"));
  // Directories are listed, never handed over; the project files gone, no
  // gate is open for the second pattern.
  EXPECT_EQ(output_.text(),
            Shown("\nw/*.*: . .. B C P.exe a.dcu p.dpr\nw/B/*.*: . .. b.dcu b.dpr"));
}

}  // namespace
}  // namespace kolvaxen
