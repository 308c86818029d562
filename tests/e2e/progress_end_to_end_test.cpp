// The progress line of a long run, on a pseudo-terminal as standard error
// with standard output piped: the tool on a file system slow to open each
// directory shows it, redrawn in place and cut to the width, and ends with
// the line cleared. Through a pipe, and with the listing, it never shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

class Progress : public ::testing::Test {
 protected:
  void SetUp() override { AddTree(); }

  // Thirty projects: long enough, by each directory's delay, to pass half
  // a second for each pattern.
  void AddTree() const {
    for (int i = 0; i < 30; ++i) {
      const std::string project = "W/P" + std::to_string(i) + "/";
      dir_.Add(project + "p.dpr");
      dir_.Add(project + "a.dcu");
    }
  }

  ToolRun Slow(std::vector<std::string> arguments) const {
    ToolRun run = Args(std::move(arguments), "j\n", dir_.path());
    run.binary = KOLVAXEN_SLOW_BINARY;
    return run;
  }

  TempDir dir_;
};

TEST_F(Progress, ShowsOnATerminalAndEndsCleared) {
  for (unsigned short columns : {80, 30}) {
    SCOPED_TRACE(columns);
    AddTree();
    ToolRun run = Slow({"W", "*.DCU", "*.ZZ", "-Z"});
    run.error_to_terminal = true;
    run.terminal_columns = columns;
    ToolResult result = RunTool(run);
    EXPECT_EQ(result.exit_status, 0);
    // Standard output as without the line: the question, then the totals.
    EXPECT_EQ(result.output,
              "Aus W/ und allen Unterverzeichnissen\nalle Dateien mit  *.DCU  *.ZZ  "
              "l\xC3\xB6schen???  (J/N) \n30 Dateien, 0 Bytes gel\xC3\xB6scht.");
    // Each pattern in its turn, in place.
    for (const char* line : {"\rMuster 1/2 *.DCU: ", "\rMuster 2/2 *.ZZ: "}) {
      EXPECT_NE(result.error.find(line), std::string::npos) << result.error;
    }
    EXPECT_EQ(result.error.find('\n'), std::string::npos);
    Screen screen = Show(result.error);
    EXPECT_EQ(screen.line, "");
    EXPECT_LE(screen.widest, columns - 1u);
    EXPECT_GT(screen.widest, 20u);
    // Cleared at the end: blanks over the line, and back to its start.
    ASSERT_GE(result.error.size(), 2u);
    EXPECT_EQ(result.error.substr(result.error.size() - 2), " \r");
  }
}

TEST_F(Progress, NeverThroughAPipeNorWithTheListing) {
  ToolResult piped = RunTool(Slow({"W", "*.DCU", "-S"}));
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.error, "");

  dir_.Add("W/P0/a.dcu");
  ToolRun listed = Slow({"W", "*.DCU", "-SV"});
  listed.error_to_terminal = true;
  ToolResult result = RunTool(listed);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_NE(result.output.find("\nW/P0/*.DCU: a.dcu"), std::string::npos);
}

}  // namespace
}  // namespace kolvaxen::testing
