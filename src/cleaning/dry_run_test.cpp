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

// The output without its last `lines` lines, the totals.
std::string Listing(const std::string& output, int lines = 1) {
  const std::string line_end = platform::kLineEnd;
  std::size_t end = output.size();
  for (int i = 0; i < lines; ++i) end = output.rfind(line_end, end - 1);
  return output.substr(0, end);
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
  EXPECT_EQ(Listing(predicted), Listing(done, 2));
  EXPECT_EQ(Listing(predicted),
            Shown("\nw/*.DCU: a.dcu ro.dcu\nw/B/*.DCU: b.dcu\nw/*.DPR: A.dpr\nw/B/*.DPR: B.dpr"));
  EXPECT_EQ(predicted.substr(Listing(predicted).size()),
            Lines("\nProbelauf: 4 Dateien, 136 Bytes w\xC3\xBCrden gel\xC3\xB6scht."));
  EXPECT_EQ(done.substr(Listing(done, 2).size()),
            Lines("\n4 Dateien, 136 Bytes gel\xC3\xB6scht.\n1 Datei nicht gel\xC3\xB6scht."));
}

TEST(DryRun, SingularAndNothingToReport) {
  // Each run reads the tree anew, as a process of its own would.
  auto tree = [] {
    MemoryFileSystem fs;
    fs.AddFile("w/p.dpr");
    fs.AddFile("w/x.dcu", 0, 12);
    return fs;
  };
  MemoryFileSystem dry = tree(), summed = tree(), plain = tree();
  EXPECT_EQ(RunOn(dry, {"w", "*.dcu", Option("N")}),
            Shown("\nw/*.DCU: x.dcu\n") +
                Lines("Probelauf: 1 Datei, 12 Bytes w\xC3\xBCrden gel\xC3\xB6scht."));
  EXPECT_EQ(RunOn(summed, {"w", "*.dsk", Option("SZ")}),
            Lines("\n0 Dateien, 0 Bytes gel\xC3\xB6scht."));
  // Without the new letters nothing new is written.
  EXPECT_EQ(RunOn(plain, {"w", "*.dcu", Option("S")}), "");
  EXPECT_FALSE(plain.Exists("w/x.dcu"));
}

}  // namespace
}  // namespace kolvaxen
