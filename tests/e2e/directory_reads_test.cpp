// How often the built tool reads each directory of a real tree, counted
// from the system calls it makes: once per run, however many patterns walk
// the tree, and also when there are too few handles to keep every directory
// open, so that directories are closed and opened again meanwhile, and
// when workers read directories ahead of the walk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

constexpr char kStrace[] = "/usr/bin/strace";
constexpr int kProjects = 40;  // more than the handles left under a limit of 64

class DirectoryReads : public ::testing::TestWithParam<long> {};

TEST_P(DirectoryReads, EachDirectoryIsReadOncePerRun) {
  if (::access(kStrace, X_OK) != 0) {
    GTEST_SKIP() << "no " << kStrace << " to count the reads (scripts/install-deps.sh installs it)";
  }
  TempDir dir;
  std::vector<std::string> directories = {"W", "W/Tools"};
  dir.Add("W/Tools/t.dcu");
  dir.Add("W/.git/g.dpr");  // never entered, so never read
  for (int i = 0; i < kProjects; ++i) {
    const std::string project = "W/P" + std::to_string(i);
    for (const char* file : {"/p.dpr", "/p.exe", "/a.dcu", "/a.dsk", "/a.~pas", "/Lib/x.pas"}) {
      dir.Add(project + file);
    }
    directories.push_back(project);
    directories.push_back(project + "/Lib");
  }
  // A file for each thread (-ff), so that no call is split in two by
  // another thread's.
  const std::string trace = dir.path() + "/trace";
  ToolRun run = Args({"-ff", "-qq", "-y", "-e", "trace=getdents64", "-o", trace, ToolBinary(), "W",
                      "*.~*", "*.DCU", "*.DSK", "*.EXE", "-S"},
                     "", dir.path());
  run.binary = kStrace;
  // A sanitized build's leak checker cannot work under ptrace.
  run.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  run.max_open_files = GetParam();
  ToolResult result = RunTool(run);
  if (result.exit_status != 0 && result.error.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace may not trace here: " << result.error;
  }
  ASSERT_EQ(result.exit_status, 0) << result.error;

  // A read of a directory ends with the getdents64 call that returns 0.
  // Only the tree's count: the tool also lists its own open descriptors.
  const std::regex end_of_read(R"(getdents64\(\d+<(.*)>, .*\) = 0$)");
  std::map<std::string, int> reads;
  for (const std::filesystem::directory_entry& file :
       std::filesystem::directory_iterator(dir.path())) {
    if (file.path().filename().string().rfind("trace.", 0) != 0) continue;
    std::ifstream lines(file.path());
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (std::regex_search(line, match, end_of_read) &&
          match[1].str().rfind(dir.path(), 0) == 0) {
        ++reads[match[1].str()];
      }
    }
  }
  std::map<std::string, int> expected;
  for (const std::string& directory : directories) expected[dir.path() + "/" + directory] = 1;
  EXPECT_EQ(reads, expected);
}

INSTANTIATE_TEST_SUITE_P(OpenFileLimits, DirectoryReads, ::testing::Values(0L, 64L),
                         [](const ::testing::TestParamInfo<long>& info) {
                           return info.param == 0 ? std::string("Unlimited")
                                                  : "Limit" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace kolvaxen::testing
