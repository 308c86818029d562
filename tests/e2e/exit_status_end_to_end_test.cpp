// The exit statuses README and the manual page document, by their numbers
// as a script tests them, not by the program's own names for them: 0 on
// every ordinary path, 1 when standard output or input fails, 2 when a
// pattern holds a path or the target is no directory that can be searched,
// 3 when the target could no longer be reached during the cleaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;  // below the tree W/P (P.dpr, a.dcu)
  std::string input;
  int status;
  bool close_output = false;
  bool close_input = false;
  bool output_reader_gone = false;
  bool target_lost = false;  // the tool whose file system goes away
};

class DocumentedExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DocumentedExitStatus, IsThatNumber) {
  const StatusCase& c = GetParam();
  TempDir dir;
  dir.Add("W/P/P.dpr");
  dir.Add("W/P/a.dcu");
  dir.Add("W/file");
  ToolRun run = Args(c.arguments, c.input, dir.path());
  run.close_output = c.close_output;
  run.close_input = c.close_input;
  run.output_reader_gone = c.output_reader_gone;
  if (c.target_lost) run.binary = KOLVAXEN_LOST_BINARY;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, c.status) << result.output << result.error;
  if (c.target_lost) {
    EXPECT_NE(result.output.find("Zielpfad nicht mehr erreichbar: W"), std::string::npos)
        << result.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readme, DocumentedExitStatus,
    ::testing::Values(
        StatusCase{"Cleaned", {"W", "*.DCU", "-SZ"}, "", 0},
        StatusCase{"NothingMatched", {"W", "*.XYZ", "-S"}, "", 0},
        StatusCase{"AnsweredNo", {"W", "*.DCU"}, "n\n", 0},
        StatusCase{"DryRun", {"W", "*.DCU", "-N"}, "", 0}, StatusCase{"Help", {}, "\n", 0},
        StatusCase{"OutputClosed", {"W", "*.DCU", "-SV"}, "", 1, /*close_output=*/true},
        StatusCase{"OutputReaderGone", {"W", "*.DCU", "-SV"}, "", 1, false, false, true},
        StatusCase{"InputClosed", {"W", "*.DCU"}, "", 1, false, /*close_input=*/true},
        StatusCase{"PatternWithAPath", {"W", "P/*.DCU", "-S"}, "", 2},
        StatusCase{"TargetMissing", {"X", "*.DCU", "-S"}, "", 2},
        StatusCase{"TargetNoDirectory", {"W/file", "*.DCU", "-S"}, "", 2},
        StatusCase{"TargetLost", {"W", "*.DCU", "-SZ"}, "", 3, false, false, false, true}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolvaxen::testing
