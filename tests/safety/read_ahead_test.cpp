// Listings read ahead by workers, in this process: whatever the handle
// budget, the walk sees the same directories with the same listings, and
// deletes the same files, as a walk that reads every directory itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cleaning/entry_classes.h"
#include "cleaning/tree_cleaning.h"
#include "flags.h"
#include "platform/file_system/linux/posix_file_system.h"
#include "platform/file_system/real_file_system.h"
#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// Each directory the walk cleaned, with the names it held when reached.
std::vector<std::string> Walked(FileSystem& fs, const std::string& root, const char* pattern) {
  std::vector<std::string> seen;
  WalkTree(fs, root, pattern, [&](const Directory& dir, std::size_t index, std::string_view name) {
    seen.push_back(dir.prefix + std::string(name));
    DeleteEntry(fs, dir, index, name);
  });
  fs.SettleAll();
  return seen;
}

platform::ConcurrencyChoice EveryRootRemote() {
  platform::ConcurrencyChoice choice = platform::DefaultConcurrency();
  choice.every_root_remote = true;
  return choice;
}

// A local disk turning to reading ahead after its first few directories,
// as where the tree is not in memory.
platform::ConcurrencyChoice EveryReadWaits() {
  platform::ConcurrencyChoice choice = platform::DefaultConcurrency();
  choice.every_read_waits = true;
  return choice;
}

class ReadAhead : public ::testing::TestWithParam<std::size_t> {
 protected:
  // Three levels of projects, four wide, with a link and a hidden-by-name
  // directory that the walk passes over; in each an executable that its
  // project file guards, in another case, and one that none guards.
  void Fill(const TempDir& dir) {
    for (const char* a : {"A", "B", "C", "D"}) {
      for (const char* b : {"", "/E", "/F", "/G", "/H", "/E/I", "/E/J", "/F/K"}) {
        std::string at = std::string(a) + b;
        dir.Add(at + "/p.dpr");
        dir.Add(at + "/P.EXE");
        dir.Add(at + "/lone.exe");
        dir.Add(at + "/u.dcu");
        dir.Add(at + "/.git/x.dcu");
      }
    }
  }
};

TEST_P(ReadAhead, WalksAndDeletesAsAWalkThatReadsItself) {
  ClearFlags();
  for (const platform::ConcurrencyChoice& choice : {EveryRootRemote(), EveryReadWaits()}) {
    TempDir ahead;
    TempDir itself;
    Fill(ahead);
    Fill(itself);
    std::unique_ptr<FileSystem> reading_ahead = platform::NewPosixFileSystem(GetParam(), choice);
    std::unique_ptr<FileSystem> reading_itself = platform::NewPosixFileSystem(GetParam());
    for (const char* pattern : {"*.DCU", "*.EXE", "*.DPR"}) {
      std::vector<std::string> expected = Walked(*reading_itself, itself.path() + "/", pattern);
      std::vector<std::string> seen = Walked(*reading_ahead, ahead.path() + "/", pattern);
      for (std::string& path : seen) path.replace(0, ahead.path().size(), itself.path());
      EXPECT_EQ(seen, expected) << pattern;
      EXPECT_EQ(expected.size(), pattern[2] == 'E' ? 64u : 32u) << pattern;
    }
    EXPECT_EQ(ahead.Tree(), itself.Tree());
    // Each directory stays with its .git and what is in it, and its lone
    // executable.
    EXPECT_EQ(itself.Tree().size(), 32u * 4);
  }
}

// From one handle, where nothing can be read ahead, to more than the tree.
INSTANTIATE_TEST_SUITE_P(HandleBudgets, ReadAhead, ::testing::Values(1, 2, 5, 16, 1000));

// A walk that holds its whole budget of handles leaves workers none to open
// more with: what it holds open and what workers are opening keep to the
// budget together, so the reserve beside it (the roots, a file being read,
// the libraries) is never eaten into.
TEST_P(ReadAhead, HoldsNoMoreHandlesThanTheBudget) {
  ClearFlags();
  TempDir dir;
  for (int i = 0; i < 40; ++i) {
    const std::string project = "W/P" + std::to_string(i);
    for (const char* file : {"/p.dpr", "/a.dcu", "/Lib/x.dcu"}) dir.Add(project + file);
  }
  platform::HandleFigures figures;
  std::unique_ptr<FileSystem> fs =
      platform::NewPosixFileSystem(GetParam(), EveryRootRemote(), &figures);
  for (const char* pattern : {"*.DCU", "*.DPR"}) {
    EXPECT_EQ(Walked(*fs, dir.path() + "/W/", pattern).size(), 40u) << pattern;
  }
  fs->Finish();
  // The walk itself needs a directory and the one it is opened from.
  EXPECT_LE(figures.most_held, std::max<std::size_t>(GetParam(), 2));
}

// Each pattern after the first reaches again directories whose handles the
// budget made the walk close, and workers reopen them for the deletions
// there, however far the walk runs ahead of them: a deletion job holds one
// directory's handles at a time, so the budget counts what the workers can
// hold at once, not a handle for each directory waiting in their queue.
TEST(ReopeningBesideTheWalk, IsLeftToTheWorkersHoweverFarTheWalkIsAhead) {
  ClearFlags();
  platform::ConcurrencyChoice choice = platform::DefaultConcurrency();
  choice.local.workers = 1;
  choice.local.start_after = 0;
  choice.local.job_size = 1;
  constexpr std::size_t kBudget = 16;
  TempDir dir;
  for (int i = 0; i < 200; ++i) {
    const std::string project = "W/P" + std::to_string(i);
    for (const char* file : {"/p.dpr", "/a.dcu", "/b.dsk"}) dir.Add(project + file);
  }
  platform::HandleFigures figures;
  std::unique_ptr<FileSystem> fs = platform::NewPosixFileSystem(kBudget, choice, &figures);
  for (const char* pattern : {"*.DCU", "*.DSK", "*.DPR"}) {
    EXPECT_EQ(Walked(*fs, dir.path() + "/W/", pattern).size(), 200u) << pattern;
  }
  fs->Finish();
  EXPECT_LE(figures.most_held, kBudget);
  EXPECT_EQ(figures.reopened_by_the_walk, 0u);
  EXPECT_EQ(dir.Tree().size(), 201u);  // W and the projects, emptied
}

// Across patterns the budget keeps the handles of the directories a later
// pattern deletes in: those the walk has nothing left in (here each
// project's Lib, which holds no project file) are closed first. With one
// handle for each project and the top, no project is reopened.
TEST(HandlesKeptAcrossPatterns, AreThoseOfDirectoriesALaterPatternDeletesIn) {
  ClearFlags();
  platform::ConcurrencyChoice choice = platform::DefaultConcurrency();
  choice.local.workers = 0;
  constexpr int kProjects = 10;
  TempDir dir;
  for (int i = 0; i < kProjects; ++i) {
    const std::string project = "W/P" + std::to_string(i);
    for (const char* file : {"/p.dpr", "/a.dcu", "/b.dsk", "/Lib/x.pas"}) dir.Add(project + file);
  }
  platform::HandleFigures figures;
  std::unique_ptr<FileSystem> fs = platform::NewPosixFileSystem(kProjects + 2, choice, &figures);
  EntryClasses classes({"*.DCU", "*.DSK"});
  for (std::size_t pattern = 0; pattern < 2; ++pattern) {
    WalkTree(*fs, dir.path() + "/W/", classes, pattern,
             [&](const Directory& at, std::size_t index, std::string_view name) {
               DeleteEntry(*fs, at, index, name);
             });
  }
  fs->Finish();
  EXPECT_EQ(figures.reopened, 0u);
  EXPECT_EQ(dir.Tree().size(), 1u + 4 * kProjects);  // W; each project, its p.dpr, Lib, Lib/x.pas
}

// A tree of many more directories than handles, wide at the top as work
// trees are (groups of projects, each with its own folders): the window
// ahead goes only as far as the budget holds, and a directory whose
// subdirectories wait to be read ahead keeps its handle for them, so that
// every directory is read ahead and the walk reads none itself. Without
// workers each job runs as it is given, so what the window gives is all
// that counts.
TEST(ReadAheadWithinTheBudget, LeavesNothingToTheWalk) {
  ClearFlags();
  platform::ConcurrencyChoice choice = EveryRootRemote();
  choice.local.workers = choice.remote.workers = 0;
  for (std::size_t budget : {32, 64}) {
    TempDir dir;
    for (int group = 0; group < 8; ++group) {
      for (int project = 0; project < 12; ++project) {
        const std::string path = "W/G" + std::to_string(group) + "/P" + std::to_string(project);
        for (const char* file : {"/p.dpr", "/a.dcu", "/Lib/x.dcu"}) dir.Add(path + file);
      }
    }
    platform::HandleFigures figures;
    std::unique_ptr<FileSystem> fs = platform::NewPosixFileSystem(budget, choice, &figures);
    for (const char* pattern : {"*.DCU", "*.DPR"}) {
      EXPECT_EQ(Walked(*fs, dir.path() + "/W/", pattern).size(), 96u) << pattern;
    }
    fs->Finish();
    EXPECT_LE(figures.most_held, budget);
    EXPECT_EQ(figures.read_by_the_walk, 0u) << budget;
  }
}

// On a local disk with the tree in memory the walk reads its first few
// dozen directories itself, and workers read every one after them: a run
// over a handful of directories starts no worker to read ahead.
TEST(ReadAheadInMemory, BeginsAfterTheWalksFirstDirectories) {
  if (platform::UsableProcessors() < 2) GTEST_SKIP() << "a single processor reads nothing ahead";
  ClearFlags();
  TempDir dir;
  for (int group = 0; group < 8; ++group) {
    for (int project = 0; project < 8; ++project) {
      const std::string project_dir =
          "W/G" + std::to_string(group) + "/P" + std::to_string(project);
      for (const char* file : {"/p.dpr", "/a.dcu"}) dir.Add(project_dir + file);
    }
  }
  const platform::ConcurrencyChoice local = platform::DefaultConcurrency();
  ASSERT_GT(local.local.read_ahead_after, 0u);
  platform::HandleFigures figures;
  std::unique_ptr<FileSystem> fs = platform::NewPosixFileSystem(1000, local, &figures);
  EXPECT_EQ(Walked(*fs, dir.path() + "/W/", "*.DCU").size(), 64u);
  fs->Finish();
  // The root is among those the walk reads first; the figures count those
  // below it.
  EXPECT_EQ(figures.read_by_the_walk, local.local.read_ahead_after - 1);
}

// How many descriptors below `limit` this process has open.
long OpenBelow(long limit) {
  long open = 0;
  for (int fd = 0; fd < limit; ++fd) open += ::fcntl(fd, F_GETFD) != -1;
  return open;
}

// Lowers this process's limit on open files so that exactly `free` more
// can be opened, for as long as it lives.
class FewFreeDescriptors {
 public:
  explicit FewFreeDescriptors(long free) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    long limit = free;
    while (limit - OpenBelow(limit) < free) ++limit;
    rlimit lowered{static_cast<rlim_t>(limit), saved_.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit");
  }
  ~FewFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_;
};

class ReadAheadOutOfDescriptors : public ReadAhead {
 protected:
  // What Walked sees for both patterns on `dir` with only GetParam()
  // descriptors free and a budget far beyond them.
  std::vector<std::string> WalkedOutOfDescriptors(const TempDir& dir,
                                                  const platform::ConcurrencyChoice& choice) {
    FewFreeDescriptors few(static_cast<long>(GetParam()));
    std::unique_ptr<FileSystem> fs = platform::NewPosixFileSystem(1000, choice);
    std::vector<std::string> seen;
    for (const char* pattern : {"*.DCU", "*.DPR"}) {
      std::vector<std::string> walked = Walked(*fs, dir.path() + "/", pattern);
      seen.insert(seen.end(), walked.begin(), walked.end());
    }
    return seen;
  }
};

// A budget far beyond what the process may open: workers reading ahead
// take descriptors until the walk's own opening fails, and the walk must
// take them back rather than give a directory up. It gives up only what it
// cannot open alone, exactly as a walk without workers does.
TEST_P(ReadAheadOutOfDescriptors, WalksAsAWalkThatReadsItself) {
  if (!LimitLeavesRoomForTheBuild(1)) {
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  }
  ClearFlags();
  TempDir ahead;
  TempDir itself;
  Fill(ahead);
  Fill(itself);
  // One file system after the other: each keeps what it opened.
  std::vector<std::string> expected =
      WalkedOutOfDescriptors(itself, platform::DefaultConcurrency());
  std::vector<std::string> seen = WalkedOutOfDescriptors(ahead, EveryRootRemote());
  for (std::string& path : seen) path.replace(0, ahead.path().size(), itself.path());
  EXPECT_EQ(seen, expected);
  // A root and a directory with the one it is opened from reach the whole
  // tree.
  if (GetParam() >= 3) {
    EXPECT_EQ(expected.size(), 64u);
  }
  EXPECT_EQ(ahead.Tree(), itself.Tree());
}

INSTANTIATE_TEST_SUITE_P(FreeDescriptors, ReadAheadOutOfDescriptors,
                         ::testing::Values(1, 2, 3, 5, 8));

}  // namespace
}  // namespace kolvaxen::testing
