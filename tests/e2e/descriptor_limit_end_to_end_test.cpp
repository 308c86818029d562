// Runs under a tight limit on open files, with descriptors inherited from
// the caller: the tool under test (against the build that treats every tree
// as a share, with listings read ahead) must write, exit and leave exactly
// what the tool doing everything on its walking thread does under the same
// limit, and, where the limit leaves the walk a few handles, what it does
// without a limit; where it leaves fewer, the directories given up are
// named. Real and dry, with and without "A".
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

constexpr int kProjects = 30;

// Projects with a library below and output directories their descriptions
// name; a directory of tools and one never entered beside them.
void Fill(const TempDir& dir) {
  const std::string description =
      "<Project><PropertyGroup>"
      "<DCC_DcuOutput>.\\Win32\\Debug</DCC_DcuOutput>"
      "<DCC_ExeOutput>.\\Win32\\Debug</DCC_ExeOutput>"
      "</PropertyGroup></Project>";
  for (int i = 0; i < kProjects; ++i) {
    const std::string project = "W/P" + std::to_string(i) + "/";
    for (const char* file : {"p.dpr", "p.exe", "a.dcu", "a.~pas", "Lib/x.dcu", "Lib/Deep/y.dcu",
                             "Win32/Debug/a.dcu", "Win32/Debug/p.exe", "__history/a.pas.~1~"}) {
      dir.Add(project + file, "x");
    }
    dir.Add(project + "p.dproj", description);
  }
  dir.Add("W/Tools/t.dcu");
  dir.Add("W/.git/p.dpr");
  dir.Add("W/.git/g.dcu");
}

struct Outcome {
  ToolResult result;
  std::vector<std::string> left;
};

// One run of `binary` with `options` on a fresh tree (or on `shared`, for a
// dry run), `inherited` descriptors handed down and `limit` open files at
// most (none when 0).
Outcome RunOn(const std::string& binary, const std::string& options, long limit, int inherited) {
  TempDir dir;
  Fill(dir);
  ToolRun run = Args({"W", "*.~*", "*.DCU", "*.EXE", options}, "", dir.path());
  run.binary = binary;
  run.max_open_files = limit;
  run.inherited_descriptors = inherited;
  Outcome outcome{RunTool(run), dir.Tree()};
  return outcome;
}

void ExpectSame(const Outcome& seen, const Outcome& expected, const std::string& what) {
  EXPECT_EQ(seen.result.output, expected.result.output) << what;
  EXPECT_EQ(seen.result.error, expected.result.error) << what;
  EXPECT_EQ(seen.result.exit_status, expected.result.exit_status) << what;
  EXPECT_EQ(seen.left, expected.left) << what;
}

TEST(TightDescriptorLimit, ChangesNothingButWhatTheWalkAloneCannotOpen) {
  if (!LimitLeavesRoomForTheBuild(32)) {
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  }
  // Free below the limit beside the standard streams and the inherited
  // ones: with none, the tool cannot even load; with three (the target, a
  // directory and the one it is opened from, or a file read there), the
  // walk reaches every directory, reopening them as it goes.
  constexpr long kFreeToCleanEverything = 3;
  for (const char* options : {"-SVZ", "-SVZA", "-NV", "-NVA"}) {
    const Outcome unlimited = RunOn(KOLVAXEN_SERIAL_BINARY, options, 0, 0);
    ASSERT_EQ(unlimited.result.exit_status, 0) << unlimited.result.error;
    for (long limit : {12L, 16L, 24L, 32L}) {
      for (int inherited : {0, 4, 12, 20}) {
        long free = limit - 3 - inherited;
        if (free < 1) continue;
        std::string what = std::string(options) + " under ulimit -n " + std::to_string(limit) +
                           " with " + std::to_string(inherited) + " inherited";
        Outcome serial = RunOn(KOLVAXEN_SERIAL_BINARY, options, limit, inherited);
        ExpectSame(RunOn(ToolBinary(), options, limit, inherited), serial, what);
        if (free >= kFreeToCleanEverything) {
          ExpectSame(serial, unlimited, what + ", serial");
        } else {
          // What the walk alone cannot open is named, with the reason.
          EXPECT_NE(serial.result.output.find(std::string("/: ") + std::strerror(EMFILE)),
                    std::string::npos)
              << what;
        }
      }
    }
  }
}

// With three descriptors free, while the walk holds them, the messages are
// still in the locale's codeset: its conversion was opened before the walk.
TEST(TightDescriptorLimit, MessagesKeepTheLocalesCharset) {
  const char kLocale[] = "de_DE.ISO-8859-1";
  if (std::string missing = MissingLocale(kLocale); !missing.empty()) GTEST_SKIP() << missing;
  if (!LimitLeavesRoomForTheBuild(6))
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  TempDir dir;
  // The walk ends three levels down, opened from above: it holds all three.
  for (const char* file : {"W/P/p.dpr", "W/P/u.dcu", "W/Z/Y/X/x.dpr", "W/Z/Y/X/x.dcu"}) {
    dir.Add(file);
  }
  ToolRun run = Args({"W", "*.DCU", "-N"}, "", dir.path());
  run.environment = {std::string("LC_ALL=") + kLocale};
  run.max_open_files = 6;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_NE(result.output.find("w\xFCrden gel\xF6scht."), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("\xC3"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace kolvaxen::testing
