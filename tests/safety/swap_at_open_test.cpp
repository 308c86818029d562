// A listed directory exchanged for a link to outside at the very moment the
// tool opens it: told of that open, this process makes the exchange before
// the call goes on. Whichever way the directory is opened (openat2, or the
// open without it where the kernel or a container refuses openat2), the
// link is not followed: nothing outside is touched or listed, and the
// directory that cannot be opened is named.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "safety_support.h"

namespace kolvaxen::testing {
namespace {

const std::vector<std::string> kOutside = {"O/",     "O/o.dcu",     "O/o.dpr",
                                           "O/sub/", "O/sub/s.dcu", "O/sub/s.dpr"};
const std::vector<std::string> kMoved = {"moved/", "moved/v.dcu", "moved/v.dpr"};

std::vector<std::string> Below(const std::vector<std::string>& tree, const std::string& top) {
  std::vector<std::string> below;
  for (const std::string& path : tree) {
    if (path.rfind(top, 0) == 0) below.push_back(path);
  }
  return below;
}

struct SwapCase {
  const char* open;   // how the tool opens directories
  int openat2_error;  // 0: openat2 runs
  const char* options;
  std::string output;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.open << " " << c.options; }

const std::string kNotDirectory = std::strerror(ENOTDIR);

class SwapAtOpen : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapAtOpen, LinkIsNotFollowed) {
  if (!CallFilterRefusal().empty())
    GTEST_SKIP() << "no system call filter: " << CallFilterRefusal();
  const SwapCase& c = GetParam();
  TempDir dir;
  for (const char* path : {"O/o.dpr", "O/o.dcu", "O/sub/s.dpr", "O/sub/s.dcu", "W/P/p.dpr",
                           "W/P/a.dcu", "W/P/V/v.dpr", "W/P/V/v.dcu"}) {
    dir.Add(path);
  }
  bool swapped = false;
  ToolRun run = Args({"W", "*.DCU", c.options}, "", dir.path());
  run.faults.openat2_error = c.openat2_error;
  run.faults.watched_open = "V";
  run.faults.on_open = [&] {
    const std::string at = dir.path() + "/W/P/V";
    swapped = ::rename(at.c_str(), (dir.path() + "/moved").c_str()) == 0;
    Link(dir.path() + "/O", at);
  };
  ToolResult result = RunTool(run);
  ASSERT_TRUE(swapped) << "the tool never opened V";
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, c.output);
  std::vector<std::string> tree = dir.Tree();
  EXPECT_EQ(Below(tree, "O/"), kOutside);
  EXPECT_EQ(Below(tree, "moved/"), kMoved);
  const bool dry = std::string(c.options) == "-N";
  EXPECT_EQ(Below(tree, "W/P/a"),
            dry ? std::vector<std::string>{"W/P/a.dcu"} : std::vector<std::string>{});
}

std::vector<SwapCase> Cases() {
  std::vector<SwapCase> cases;
  for (const auto& [open, error] : {std::pair<const char*, int>{"Openat2", 0},
                                    {"WithoutOpenat2", ENOSYS},
                                    {"Openat2Refused", EPERM}}) {
    cases.push_back({open, error, "-N",
                     "\nW/P/*.DCU: a.dcu\nProbelauf: 1 Datei, 0 Bytes w\xC3\xBCrden "
                     "gel\xC3\xB6scht.\n1 Verzeichnis w\xC3\xBCrde nicht durchsucht.\n  W/P/V/: " +
                         kNotDirectory});
    cases.push_back({open, error, "-SVZ",
                     "\nW/P/*.DCU: a.dcu\n1 Datei, 0 Bytes gel\xC3\xB6scht.\n1 Verzeichnis nicht "
                     "durchsucht.\n  W/P/V/: " +
                         kNotDirectory});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, SwapAtOpen, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SwapCase>& info) {
                           return std::string(info.param.open) +
                                  (info.param.options[1] == 'N' ? "DryRun" : "RealRun");
                         });

}  // namespace
}  // namespace kolvaxen::testing
