// Deletions carried out beside the walk change nothing that the walk
// decides: these tests also run against the tool with its deletion pool busy
// from the first deletion on (the ".Pool1" and ".Pool8" variants).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// "*.*" hands P.dpr over before P.exe in the same search: P.exe still goes,
// its project having stood when the pattern reached the directory, without
// waiting for that deletion. "*.DPR" before "*.EXE": the later pattern waits
// for the deletion of P.dpr still under way, which leaves P.exe without its
// project.
TEST(ParallelDeletion, GuardCountsTheProjectFilesThatStoodWhenThePatternCame) {
  TempDir dir;
  for (const char* file : {"W/P/P.dpr", "W/P/P.exe", "W/P/a.txt", "W/Q/Q.dpr", "W/Q/R.exe"}) {
    dir.Add(file);
  }
  ToolResult result = RunTool(Args({"W", "*.*", "-SVZ"}, "", dir.path()));
  EXPECT_EQ(result.output,
            "\nW/P/*.*: . .. P.dpr P.exe a.txt\nW/Q/*.*: . .. Q.dpr\n4 Dateien, 0 Bytes "
            "gel\xC3\xB6scht.");
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W/", "W/P/", "W/Q/", "W/Q/R.exe"}));
}

TEST(ParallelDeletion, GuardWaitsForAProjectFileAnEarlierPatternDeletes) {
  TempDir dir;
  // A directory so named keeps the gate open.
  for (const char* file : {"W/P/P.dpr", "W/P/P.exe", "W/P/Keep.dpr/"}) dir.Add(file);
  ToolResult result = RunTool(Args({"W", "*.DPR", "*.EXE", "-SVZ"}, "", dir.path()));
  EXPECT_EQ(result.output,
            "\nW/P/*.DPR: Keep.dpr P.dpr\nW/P/*.EXE:\n1 Datei, 0 Bytes gel\xC3\xB6scht.");
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W/", "W/P/", "W/P/Keep.dpr/", "W/P/P.exe"}));
}

// Many directories with many deletions each: every one goes, and the totals
// count what went.
TEST(ParallelDeletion, WideTreeIsCleanedAndCounted) {
  TempDir dir;
  std::vector<std::string> kept;
  for (int d = 0; d < 60; ++d) {
    std::string project = "W/D" + std::to_string(d) + "/";
    dir.Add(project + "P.dpr");
    for (int f = 0; f < 20; ++f) dir.Add(project + "u" + std::to_string(f) + ".dcu", "1234");
  }
  ToolResult result = RunTool(Args({"W", "*.dcu", "*.DPR", "-SZ"}, "", dir.path()));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "\n1260 Dateien, 4800 Bytes gel\xC3\xB6scht.");
  std::vector<std::string> tree = dir.Tree();
  EXPECT_EQ(tree.size(), 61u);  // W/ and the 60 directories, empty
}

}  // namespace
}  // namespace kolvaxen::testing
