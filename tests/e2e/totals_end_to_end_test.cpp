// The totals on real trees: a link counts with its own size, never with the
// size of what it points to, and files that could not be deleted are
// counted in proper German.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// A unit of 3 bytes and a link of 10 (its target's path, "../big.pas") to
// a file of 5000 bytes outside the project.
class LinkInTotals : public ::testing::TestWithParam<const char*> {};

TEST_P(LinkInTotals, CountsTheLinksOwnSize) {
  TempDir dir;
  dir.Add("W/P/p.dpr");
  dir.Add("W/P/a.dcu", "abc");
  dir.Add("W/big.pas", std::string(5000, 'x'));
  ASSERT_EQ(::symlink("../big.pas", (dir.path() + "/W/P/l.dcu").c_str()), 0);
  const std::string letters = GetParam();
  ToolResult result = RunTool(Args({"W", "*.dcu", letters}, "", dir.path()));
  EXPECT_EQ(result.exit_status, 0);
  if (letters == "-N") {
    EXPECT_EQ(
        result.output,
        "\nW/P/*.DCU: a.dcu l.dcu\nProbelauf: 2 Dateien, 13 Bytes w\xC3\xBCrden gel\xC3\xB6scht.");
  } else {
    EXPECT_EQ(result.output, "\nW/P/*.DCU: a.dcu l.dcu\n2 Dateien, 13 Bytes gel\xC3\xB6scht.");
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W/", "W/P/", "W/P/p.dpr", "W/big.pas"}));
  }
}

INSTANTIATE_TEST_SUITE_P(DryAndReal, LinkInTotals, ::testing::Values("-N", "-SVZ"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[1] == 'N' ? "DryRun" : "RealRun");
                         });

// Two units the user may not delete, in a project directory the user
// cannot write, beside one the user can: the failures are counted in the
// plural. The tool runs under a user id of its own when the tests run as
// root, who may delete anything.
TEST(FailuresInTotals, TwoAreCountedInThePlural) {
  TempDir dir;
  for (const char* file : {"W/Locked/p.dpr", "W/Locked/a.dcu", "W/Locked/b.dcu", "W/Open/q.dpr"}) {
    dir.Add(file);
  }
  dir.Add("W/Open/q.dcu", "1234");
  ToolRun run = Args({"W", "*.dcu", "-SVZ"}, "", dir.path());
  if (::geteuid() == 0) {
    run.user = UnprivilegedUser();
    if (!run.user) GTEST_SKIP() << "no unprivileged user to run the tool as";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown((dir.path() + "/W/Open").c_str(), run.user->first, run.user->second), 0);
  }
  const std::string locked = dir.path() + "/W/Locked";
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  ToolResult result = RunTool(run);
  ::chmod(locked.c_str(), 0755);  // so that the directory can be removed

  const std::string refused = std::strerror(EACCES);
  EXPECT_EQ(result.output,
            "\nW/Locked/*.DCU: a.dcu b.dcu\nW/Open/*.DCU: q.dcu"
            "\n1 Datei, 4 Bytes gel\xC3\xB6scht.\n2 Dateien nicht gel\xC3\xB6scht."
            "\n  W/Locked/a.dcu: " +
                refused + "\n  W/Locked/b.dcu: " + refused);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(dir.Tree(),
            (std::vector<std::string>{"W/", "W/Locked/", "W/Locked/a.dcu", "W/Locked/b.dcu",
                                      "W/Locked/p.dpr", "W/Open/", "W/Open/q.dpr"}));
}

}  // namespace
}  // namespace kolvaxen::testing
