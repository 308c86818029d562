// A limit on the address space, as shared hosts, batch systems and
// containers set one (ulimit -v), changes nothing a run does: the run's own
// memory is a few MiB, and neither the workers' stacks nor the allocator's
// reservations for them may take more than the limit leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// 300 MB, the limit the benchmark tree is held to.
constexpr long kSmallAddressSpace = 300'000L * 1024;

// Enough directories and files that the run starts its workers: they ask
// about the files of a dry run from the first directory on, and delete once
// more than a hundred files are handed over.
void AddWideTree(const TempDir& dir, const std::string& top) {
  for (int d = 0; d < 120; ++d) {
    std::string project = top + "/D" + std::to_string(d) + "/";
    dir.Add(project + "P" + std::to_string(d) + ".dpr");
    dir.Add(project + "P" + std::to_string(d) + ".exe", "12");
    dir.Add(project + "Lib/keep.dcu");
    for (int f = 0; f < 15; ++f) dir.Add(project + "u" + std::to_string(f) + ".dcu", "1234");
  }
}

TEST(AddressSpace, DryRunAndCleaningUnderALimitAreThoseWithout) {
  if (!BuildFitsASmallAddressSpace()) {
    GTEST_SKIP() << "a sanitized build reserves more address space than the limit";
  }
  TempDir dir;
  AddWideTree(dir, "Free");
  AddWideTree(dir, "Held");
  for (const char* options : {"-N", "-SVZ"}) {
    SCOPED_TRACE(options);
    ToolResult free = RunTool(Args({"Free", "*.DCU", "*.EXE", options}, "", dir.path()));
    ToolRun held_run = Args({"Held", "*.DCU", "*.EXE", options}, "", dir.path());
    held_run.max_address_space = kSmallAddressSpace;
    ToolResult held = RunTool(held_run);
    ASSERT_EQ(free.exit_status, 0) << free.error;
    EXPECT_EQ(held.exit_status, 0) << held.error;
    EXPECT_EQ(held.error, "");
    std::string expected = free.output;
    for (std::size_t at = 0; (at = expected.find("Free/", at)) != std::string::npos; at += 5) {
      expected.replace(at, 5, "Held/");
    }
    EXPECT_EQ(held.output, expected);
  }
  std::vector<std::string> free_tree = ListTree(dir.path() + "/Free");
  EXPECT_EQ(ListTree(dir.path() + "/Held"), free_tree);
  EXPECT_EQ(free_tree.size(), 120u * 4);  // each project directory, its project file, Lib, keep.dcu
}

}  // namespace
}  // namespace kolvaxen::testing
