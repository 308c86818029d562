// Ctrl-C and SIGTERM during a cleaning, at a terminal: the run stops at its
// next safe point, the deletions in flight settle, the progress line goes
// (with the "^C" the terminal echoed behind it), what is held is written,
// and the tool ends by the signal, as a shell sees it (130 after Ctrl-C).
// The tool runs on a file system slow to open each directory, so that the
// run is still in its first pattern when the key comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

constexpr int kLimitMs = 10000;
constexpr int kProjects = 60;

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kProjects; ++i) {
      const std::string project = "W/P" + std::to_string(i) + "/";
      dir_.Add(project + "p.dpr");
      dir_.Add(project + "a.dcu");
      dir_.Add(project + "b.dsk");
    }
  }

  ToolRun Slow(std::vector<std::string> arguments) const {
    ToolRun run = Args(std::move(arguments), "", dir_.path());
    run.binary = KOLVAXEN_SLOW_BINARY;
    return run;
  }

  // The projects whose file `name` is gone.
  std::set<std::string> Without(const std::string& name) const {
    std::set<std::string> gone;
    std::vector<std::string> tree = dir_.Tree();
    for (int i = 0; i < kProjects; ++i) {
      std::string project = "W/P" + std::to_string(i) + "/";
      if (std::find(tree.begin(), tree.end(), project + name) == tree.end()) gone.insert(project);
    }
    return gone;
  }

  TempDir dir_;
};

TEST_F(Interrupt, CtrlCWhileTheProgressLineShowsLeavesACleanLine) {
  TerminalSession session(Slow({"W", "*.DCU", "*.DSK", "-Z"}));
  ASSERT_TRUE(session.WaitFor("(J/N) ", kLimitMs)) << session.shown();
  session.Type("j\n");
  ASSERT_TRUE(session.WaitFor("\rMuster 1/2 *.DCU: ", kLimitMs)) << session.shown();
  session.Type("\x03");
  ToolResult result = session.End(kLimitMs);
  EXPECT_EQ(result.signal, SIGINT) << result.output;
  // The question and its answer, the progress line, "^C", and then only
  // blanks over the line: no totals, no second pattern.
  std::size_t answered = result.output.find("(J/N) j\n");
  ASSERT_NE(answered, std::string::npos) << result.output;
  std::string last_line = result.output.substr(answered + 8);
  EXPECT_NE(last_line.find("^C"), std::string::npos) << last_line;
  EXPECT_EQ(last_line.find('\n'), std::string::npos) << last_line;
  EXPECT_EQ(last_line.find("Muster 2/2"), std::string::npos) << last_line;
  EXPECT_EQ(Show(last_line).line, "") << last_line;
  EXPECT_LT(Show(last_line).widest, 80u);
  // Stopped in the first pattern: units went, desktop files all stay.
  EXPECT_LT(Without("a.dcu").size(), static_cast<std::size_t>(kProjects));
  EXPECT_TRUE(Without("b.dsk").empty());
}

// With the listing: the directories listed are exactly those whose file
// went, each deletion listed, each listed deletion done.
TEST_F(Interrupt, SigtermListsEveryFileItDeleted) {
  TerminalSession session(Slow({"W", "*.DCU", "-SV"}));
  ASSERT_TRUE(session.WaitFor("W/P1", kLimitMs)) << session.shown();
  session.Signal(SIGTERM);
  ToolResult result = session.End(kLimitMs);
  EXPECT_EQ(result.signal, SIGTERM) << result.output;
  std::set<std::string> listed;
  for (int i = 0; i < kProjects; ++i) {
    std::string project = "W/P" + std::to_string(i) + "/";
    if (result.output.find("\n" + project + "*.DCU: a.dcu") != std::string::npos) {
      listed.insert(project);
    }
  }
  EXPECT_FALSE(listed.empty());
  EXPECT_LT(listed.size(), static_cast<std::size_t>(kProjects));
  EXPECT_EQ(Without("a.dcu"), listed);
}

}  // namespace
}  // namespace kolvaxen::testing
