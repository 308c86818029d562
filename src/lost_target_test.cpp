// A target whose file system goes away during the run: the run ends where
// that is found, says so once, and ends with its own exit status; a single
// entry failing as though it had gone changes nothing while the root still
// answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "kolvaxen.h"
#include "memory_file_system.h"
#include "platform/file_system/lost_file_system.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

class LostTarget : public testing::Test {
 protected:
  LostTarget() {
    for (const char* project : {"w/a", "w/b", "w/c"}) fs_.AddFile(std::string(project) + "/p.dpr");
    fs_.AddFile("w/a/1.dcu", 0, 10);
    fs_.AddFile("w/a/2.dcu", 0, 20);
    fs_.AddFile("w/a/a.dsk", 0, 1);
    fs_.AddFile("w/b/3.dcu", 0, 30);
    fs_.AddFile("w/c/4.dcu", 0, 40);
  }

  int Run(const char* options) {
    return RunKolvaxen({"w", "*.DCU", "*.DSK", Option(options)}, fs_);
  }

  // The files left, of those the tree began with.
  std::vector<std::string> Left() const {
    std::vector<std::string> left;
    for (const char* file : {"w/a/1.dcu", "w/a/2.dcu", "w/a/a.dsk", "w/b/3.dcu", "w/c/4.dcu"}) {
      if (fs_.Exists(file)) left.push_back(file);
    }
    return left;
  }

  static std::string Reason(ErrorCode error) { return ": " + platform::ErrorText(error); }
  static std::string Gone() { return Reason(MemoryFileSystem::kGoneError); }
  static std::string LostLine() { return Lines("\nZielpfad nicht mehr erreichbar: w") + Gone(); }

  MemoryFileSystem fs_;
  CapturedOutput output_;
};

// Found where a directory is listed, the walk ends there: nothing below or
// after it is touched, no later pattern begins, and the totals are those of
// what went before.
TEST_F(LostTarget, WhileListingADirectoryTheRunEndsThere) {
  fs_.LoseTargetAt("w/b");
  EXPECT_EQ(Run("SVZ"), kExitTargetLost);
  EXPECT_EQ(output_.text(), Shown("\nw/a/*.DCU: 1.dcu 2.dcu") + LostLine() +
                                Lines("\n2 Dateien, 30 Bytes gel\xC3\xB6scht."));
  EXPECT_EQ(Left(), (std::vector<std::string>{"w/a/a.dsk", "w/b/3.dcu", "w/c/4.dcu"}));
  EXPECT_EQ(fs_.root_questions(), 1);
}

// Found by a deletion: that file counts by what the system answered.
TEST_F(LostTarget, AtADeletionThatFileIsNamedAsNotDeleted) {
  fs_.LoseTargetAt("w/a/2.dcu");
  EXPECT_EQ(Run("SVZ"), kExitTargetLost);
  EXPECT_EQ(output_.text(),
            Shown("\nw/a/*.DCU: 1.dcu 2.dcu") + LostLine() +
                Lines("\n1 Datei, 10 Bytes gel\xC3\xB6scht.\n1 Datei nicht gel\xC3\xB6scht.") +
                Shown("\n  w/a/2.dcu") + Gone());
  EXPECT_EQ(Left(), (std::vector<std::string>{"w/a/2.dcu", "w/a/a.dsk", "w/b/3.dcu", "w/c/4.dcu"}));
}

// Found while reading ahead of the walk: nothing more is cleaned, not even
// the directories read before.
TEST_F(LostTarget, WhileReadingAheadNothingMoreIsCleaned) {
  fs_.ListAhead();
  fs_.LoseTargetAt("w/c");
  EXPECT_EQ(Run("SVZ"), kExitTargetLost);
  EXPECT_EQ(output_.text(), LostLine() + Lines("\n0 Dateien, 0 Bytes gel\xC3\xB6scht."));
  EXPECT_EQ(Left().size(), 5u);
}

// The deletions under way when the target is lost end with what the system
// answered them; nothing is handed over after.
TEST_F(LostTarget, DeletionsInFlightEndWithTheSystemsAnswer) {
  fs_.DeleteInFlight(2);
  fs_.LoseTargetAt("w/a/2.dcu");
  EXPECT_EQ(Run("SVZ"), kExitTargetLost);
  EXPECT_EQ(output_.text(),
            Shown("\nw/a/*.DCU: 1.dcu 2.dcu\nw/b/*.DCU: 3.dcu\nw/c/*.DCU: 4.dcu") + LostLine() +
                Lines("\n1 Datei, 10 Bytes gel\xC3\xB6scht.\n3 Dateien nicht gel\xC3\xB6scht.") +
                Shown("\n  w/a/2.dcu") + Gone() + Shown("\n  w/b/3.dcu") + Gone() +
                Shown("\n  w/c/4.dcu") + Gone());
  EXPECT_EQ(Left(), (std::vector<std::string>{"w/a/2.dcu", "w/a/a.dsk", "w/b/3.dcu", "w/c/4.dcu"}));
}

TEST_F(LostTarget, DryRunEndsAlikeAndDeletesNothing) {
  fs_.LoseTargetAt("w/a/2.dcu");
  EXPECT_EQ(Run("N"), kExitTargetLost);
  EXPECT_EQ(output_.text(),
            Shown("\nw/a/*.DCU: 1.dcu 2.dcu") + LostLine() +
                Lines("\nProbelauf: 1 Datei, 10 Bytes w\xC3\xBCrden gel\xC3\xB6scht."
                      "\n1 Datei w\xC3\xBCrde nicht gel\xC3\xB6scht.") +
                Shown("\n  w/a/2.dcu") + Gone());
  EXPECT_EQ(Left().size(), 5u);
}

// Without the listing and the totals, the line alone tells, before the
// closing wait.
TEST_F(LostTarget, SilentRunSaysSoBeforeTheClosingWait) {
  fs_.LoseTargetAt("w/b/3.dcu");
  EXPECT_EQ(Run("SW"), kExitTargetLost);
  EXPECT_EQ(output_.text(), LostLine() + Lines("\nRETURN-Taste "));
  EXPECT_EQ(Left(), (std::vector<std::string>{"w/a/a.dsk", "w/b/3.dcu", "w/c/4.dcu"}));
}

// A file and a directory failing as though the file system were gone, with
// the root still answering: asked once each, and the run goes on as it
// would with any other failure.
TEST_F(LostTarget, LoneFailuresWithTheRootAnsweringChangeNothing) {
  fs_.FailWith("w/a/2.dcu", MemoryFileSystem::kLoneIoError);
  fs_.FailWith("w/b", MemoryFileSystem::kLoneStaleError);
  EXPECT_EQ(Run("SVZ"), kExitOk);
  EXPECT_EQ(output_.text(),
            Shown("\nw/a/*.DCU: 1.dcu 2.dcu\nw/c/*.DCU: 4.dcu\nw/a/*.DSK: a.dsk\nw/c/*.DSK:") +
                Lines("\n3 Dateien, 51 Bytes gel\xC3\xB6scht.\n1 Datei nicht gel\xC3\xB6scht.") +
                Shown("\n  w/a/2.dcu") + Reason(MemoryFileSystem::kLoneIoError) +
                Lines("\n1 Verzeichnis nicht durchsucht.") + Shown("\n  w/b/") +
                Reason(MemoryFileSystem::kLoneStaleError));
  EXPECT_EQ(Left(), (std::vector<std::string>{"w/a/2.dcu", "w/b/3.dcu"}));
  EXPECT_GE(fs_.root_questions(), 2);
}

// The errors that can mean the file system itself is gone, and some that
// only ever mean the entry.
TEST(MayMeanFileSystemGone, TellsTheFileSystemsErrorsFromAnEntrys) {
#ifdef _WIN32
  const ErrorCode gone[] = {64, 59, 53, 1231, 55, 21, 1167, 121, 1117, 240, 1236};
  const ErrorCode entry[] = {0, 2, 3, 5, 32, 145, 1920};
#else
  const ErrorCode gone[] = {ENOTCONN,    EIO,        ENODEV,      ENXIO,        ESTALE,
                            ESHUTDOWN,   ETIMEDOUT,  EHOSTDOWN,   EHOSTUNREACH, ENETDOWN,
                            ENETUNREACH, ECONNRESET, ECONNABORTED};
  const ErrorCode entry[] = {0, ENOENT, EACCES, EPERM, EBUSY, EROFS, ENOTDIR, EISDIR, ELOOP};
#endif
  for (ErrorCode error : gone) EXPECT_TRUE(platform::MayMeanFileSystemGone(error)) << error;
  for (ErrorCode error : entry) EXPECT_FALSE(platform::MayMeanFileSystemGone(error)) << error;
}

}  // namespace
}  // namespace kolvaxen
