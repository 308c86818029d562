// A dry run predicts the real run exactly: the same listing, the same
// interplay of patterns, and totals that match what the real run removes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "flags.h"
#include "kolvaxen.h"
#include "memory_file_system.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

// A tree where the patterns interact: "*.DPR" sorts before "*.EXE", so the
// executables lose their projects before their own walk.
void MakeTree(MemoryFileSystem& fs) {
  fs.AddFile("w/A.dpr", 0, 100);
  fs.AddFile("w/A.exe", 0, 2000);
  fs.AddFile("w/a.dcu", 0, 30);
  fs.AddFile("w/ro.dcu", kReadOnly, 7);
  fs.AddFile("w/B/B.dpr", 0, 5);
  fs.AddFile("w/B/b.dcu", 0, 1);
  fs.AddFile("w/C/C.exe", 0, 9);
  fs.AddFile("w/C/C.dcu", 0, 9);
}

std::string RunOn(MemoryFileSystem& fs, const std::vector<std::string>& arguments) {
  CapturedOutput output;
  EXPECT_EQ(RunKolvaxen(arguments, fs), kExitOk);
  return output.text();
}

TEST(DryRun, PredictsTheRealRunAndTouchesNothing) {
  MemoryFileSystem dry, real;
  MakeTree(dry);
  MakeTree(real);
  std::vector<std::string> before = dry.Paths();

  std::string predicted = RunOn(dry, {"w", "*.exe", "*.dpr", "*.DCU", Option("n")});
  EXPECT_EQ(dry.Paths(), before);
  std::string done = RunOn(real, {"w", "*.exe", "*.dpr", "*.DCU", Option("SVZ")});

  // ro.dcu is listed but stays; A.exe lost its project to "*.DPR" first.
  const std::string listing =
      Shown("\nw/*.DCU: a.dcu ro.dcu\nw/B/*.DCU: b.dcu\nw/*.DPR: A.dpr\nw/B/*.DPR: B.dpr");
  const std::string failure =
      Shown("\n  w/ro.dcu: ") + platform::ErrorText(MemoryFileSystem::kReadOnlyError);
  EXPECT_EQ(predicted, listing +
                           Lines("\nProbelauf: 4 Dateien, 136 Bytes w\xC3\xBCrden gel\xC3\xB6scht."
                                 "\n1 Datei w\xC3\xBCrde nicht gel\xC3\xB6scht.") +
                           failure);
  EXPECT_EQ(done,
            listing +
                Lines("\n4 Dateien, 136 Bytes gel\xC3\xB6scht.\n1 Datei nicht gel\xC3\xB6scht.") +
                failure);
}

// Directories that a pattern hands over are listed, but they are no files:
// neither deleted nor failed. Failures are named in the order listed.
TEST(DryRun, DirectoriesCountForNothingAndFailuresAreNamedInOrder) {
  auto tree = [] {
    MemoryFileSystem fs;
    fs.AddFile("w/P.dpr", kReadOnly, 1);
    fs.AddFile("w/z.txt", kReadOnly, 1);
    fs.AddFile("w/Sub/s.txt");
    return fs;
  };
  MemoryFileSystem dry = tree(), real = tree();
  std::string reason = platform::ErrorText(MemoryFileSystem::kReadOnlyError);
  EXPECT_EQ(RunOn(dry, {"w", "*.*", Option("N")}),
            Shown("\nw/*.*: . .. P.dpr Sub z.txt") +
                Lines("\nProbelauf: 0 Dateien, 0 Bytes w\xC3\xBCrden gel\xC3\xB6scht."
                      "\n2 Dateien w\xC3\xBCrden nicht gel\xC3\xB6scht.") +
                Shown("\n  w/P.dpr: ") + reason + Shown("\n  w/z.txt: ") + reason);
  EXPECT_EQ(RunOn(real, {"w", "*.*", Option("SVZ")}),
            Shown("\nw/*.*: . .. P.dpr Sub z.txt") +
                Lines("\n0 Dateien, 0 Bytes gel\xC3\xB6scht.\n2 Dateien nicht gel\xC3\xB6scht.") +
                Shown("\n  w/P.dpr: ") + reason + Shown("\n  w/z.txt: ") + reason);
}

TEST(DryRun, SingularAndNothingToReport) {
  // Each run reads the tree anew, as a process of its own would.
  auto tree = [] {
    MemoryFileSystem fs;
    fs.AddFile("w/p.dpr");
    fs.AddFile("w/x.dcu", 0, 12);
    fs.AddFile("w/y.dsk", 0, 1);
    return fs;
  };
  MemoryFileSystem dry = tree(), summed = tree(), plain = tree(), one = tree();
  EXPECT_EQ(RunOn(dry, {"w", "*.dcu", Option("N")}),
            Shown("\nw/*.DCU: x.dcu\n") +
                Lines("Probelauf: 1 Datei, 12 Bytes w\xC3\xBCrden gel\xC3\xB6scht."));
  EXPECT_EQ(RunOn(one, {"w", "*.dsk", Option("SZ")}), Lines("\n1 Datei, 1 Byte gel\xC3\xB6scht."));
  EXPECT_EQ(RunOn(summed, {"w", "*.pas", Option("SZ")}),
            Lines("\n0 Dateien, 0 Bytes gel\xC3\xB6scht."));
  // Without the new letters nothing new is written.
  EXPECT_EQ(RunOn(plain, {"w", "*.dcu", Option("S")}), "");
  EXPECT_FALSE(plain.Exists("w/x.dcu"));
}

// Directories the walk meant to search but could not are named after the
// files, once for the run however many patterns meet them, in the order the
// walk met them; what it never enters is not named, searchable or not.
TEST(DryRun, UnsearchableDirectoriesAreNamedOnceAfterTheFiles) {
  auto tree = [] {
    MemoryFileSystem fs;
    fs.AddFile("w/P.dpr");
    fs.AddFile("w/ro.dcu", kReadOnly, 1);
    fs.AddFile("w/Locked/L.dpr");
    fs.AddFile("w/Locked/l.dcu");
    fs.AddFile("w/A/a.dcu");
    fs.AddFile("w/A/Deep/D.dpr");
    fs.AddDirectory("w/.svn");
    fs.AddDirectory("w/Hidden", kHidden);
    fs.AddLink("w/Link", kDirectory);
    for (const char* path : {"w/Locked", "w/A/Deep", "w/.svn", "w/Hidden", "w/Link"}) {
      fs.MakeUnsearchable(path);
    }
    return fs;
  };
  MemoryFileSystem dry = tree(), real = tree(), plain = tree(), one = tree();
  const std::string reason = platform::ErrorText(MemoryFileSystem::kUnsearchableError);
  const std::string named = Shown("\n  w/A/Deep/: ") + reason + Shown("\n  w/Locked/: ") + reason;
  const std::string failure =
      Shown("\n  w/ro.dcu: ") + platform::ErrorText(MemoryFileSystem::kReadOnlyError);
  EXPECT_EQ(RunOn(dry, {"w", "*.dcu", "*.dsk", Option("N")}),
            Shown("\nw/*.DCU: ro.dcu\nw/*.DSK:") +
                Lines("\nProbelauf: 0 Dateien, 0 Bytes w\xC3\xBCrden gel\xC3\xB6scht."
                      "\n1 Datei w\xC3\xBCrde nicht gel\xC3\xB6scht.") +
                failure + Lines("\n2 Verzeichnisse w\xC3\xBCrden nicht durchsucht.") + named);
  EXPECT_EQ(RunOn(real, {"w", "*.dcu", "*.dsk", Option("SZ")}),
            Lines("\n0 Dateien, 0 Bytes gel\xC3\xB6scht.\n1 Datei nicht gel\xC3\xB6scht.") +
                failure + Lines("\n2 Verzeichnisse nicht durchsucht.") + named);
  // Without the counting letters nothing is named.
  EXPECT_EQ(RunOn(plain, {"w", "*.dcu", Option("SV")}), Shown("\nw/*.DCU: ro.dcu"));

  EXPECT_EQ(RunOn(one, {Shown("w/A"), "*.pas", Option("N")}),
            Lines("\nProbelauf: 0 Dateien, 0 Bytes w\xC3\xBCrden gel\xC3\xB6scht."
                  "\n1 Verzeichnis w\xC3\xBCrde nicht durchsucht.") +
                Shown("\n  w/A/Deep/: ") + reason);
}

}  // namespace
}  // namespace kolvaxen
