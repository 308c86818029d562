// A tree far deeper than any path the kernel accepts: the walk must clean it
// completely, also with only a few handles to spare.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "run_tool.h"
#include "safety_support.h"

namespace kolvaxen::testing {
namespace {

// Level 0 is the target D/, level k is D/ followed by k times "d/", so the
// bottom's path is some 20,000 bytes long, five times PATH_MAX. Every level
// but the last also holds an empty directory "e".
constexpr int kLevels = 10000;
constexpr char kChild[] = "d";
constexpr char kSideBranch[] = "e";  // sorts after kChild

// Which files stand at which level. Project levels spread from the top to
// the bottom, across the handle cache's size and far beyond it.
const std::map<int, std::vector<std::string>> kPlan = {
    {0, {"p.dpr", "x.dcu", "keep.pas"}},
    {1, {"p.dpr", "x.dcu"}},
    {2, {"x.dcu"}},                     // no project file: stays
    {17, {"p.dpr", "x.dcu", "q.exe"}},  // q.exe has no q.dpr: stays
    {4097, {"p.dpr", "x.dcu"}},
    {5000, {"x.dcu"}},
    {9998, {"x.dcu"}},
    {9999, {"p.dpr", "x.dcu", "p.exe", "keep.pas"}},
};

// "level/name" of what a walk for "*.DCU" and "*.EXE" deletes: the units in
// the project levels, and the one executable with its project file beside it.
const std::set<std::string> kDeleted = {"0/x.dcu",    "1/x.dcu",    "17/x.dcu",
                                        "4097/x.dcu", "9999/x.dcu", "9999/p.exe"};

std::string LevelFile(int level, const std::string& name) {
  return std::to_string(level) + "/" + name;
}

bool IsProjectLevel(int level) { return kDeleted.count(LevelFile(level, "x.dcu")) != 0; }

void CreateFileAt(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + name);
  ::close(fd);
}

void BuildDeepTree(int base, const std::string& top) {
  if (::mkdirat(base, top.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + top);
  DirectoryHandle dir(base, top);
  for (int level = 0; level < kLevels; ++level) {
    auto planted = kPlan.find(level);
    if (planted != kPlan.end()) {
      for (const std::string& name : planted->second) CreateFileAt(dir.fd(), name);
    }
    if (level + 1 == kLevels) break;
    // A side branch at every level, entered after the way down: on the way
    // back up each level needs its handle again.
    if (::mkdirat(dir.fd(), kChild, 0755) != 0 || ::mkdirat(dir.fd(), kSideBranch, 0755) != 0) {
      throw std::runtime_error("mkdir at depth");
    }
    dir = DirectoryHandle(dir.fd(), kChild);
  }
}

// "level/name" for every file of the plan's levels that is still there.
std::set<std::string> SurvivingFiles(int base, const std::string& top) {
  std::set<std::string> found;
  DirectoryHandle dir(base, top);
  for (int level = 0;; ++level) {
    auto planted = kPlan.find(level);
    if (planted != kPlan.end()) {
      for (const std::string& name : planted->second) {
        struct stat status;
        if (::fstatat(dir.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
          found.insert(LevelFile(level, name));
        }
      }
    }
    if (level + 1 == kLevels) break;
    dir = DirectoryHandle(dir.fd(), kChild);
  }
  return found;
}

std::string Prefix(int level) {
  std::string prefix = "D/";
  for (int i = 0; i < level; ++i) prefix += "d/";
  return prefix;
}

// The verbose listing: each project level once per pattern, top down, with
// what it deletes there.
std::string ExpectedListing() {
  std::string listing;
  for (auto [pattern, extension] : {std::pair{"*.DCU", ".dcu"}, std::pair{"*.EXE", ".exe"}}) {
    for (const auto& [level, names] : kPlan) {
      if (!IsProjectLevel(level)) continue;
      listing += "\n" + Prefix(level) + pattern + ":";
      for (const std::string& name : names) {
        if (kDeleted.count(LevelFile(level, name)) && name.find(extension) != std::string::npos) {
          listing += " " + name;
        }
      }
    }
  }
  return listing;
}

// A limit on open files (none when 0) and the descriptors the tool inherits
// beside the standard streams, which count against it.
struct Descriptors {
  long limit;
  int inherited;
};

class DeepTree : public ::testing::TestWithParam<Descriptors> {};

TEST_P(DeepTree, IsCleanedCompletely) {
  if (!LimitLeavesRoomForTheBuild(GetParam().limit)) {
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  }
  TempDir dir;
  DirectoryHandle work(AT_FDCWD, dir.path());
  BuildDeepTree(work.fd(), "D");
  // The tree is removed through handles, whatever happens; a path-based
  // removal would fail below PATH_MAX.
  struct Remover {
    int base;
    ~Remover() { RemoveTreeAt(base, "D"); }
  } remover{work.fd()};

  std::set<std::string> expected = SurvivingFiles(work.fd(), "D");
  ASSERT_EQ(expected.size(), 17u);
  for (const std::string& deleted : kDeleted) expected.erase(deleted);

  // Bounded: handles reopened from the top at each level would take
  // quadratic time.
  ToolRun run = Args({"20", ToolBinary(), "D", "*.dcu", "*.EXE", "-SV"}, "", dir.path());
  run.binary = "/usr/bin/timeout";
  run.max_open_files = GetParam().limit;
  run.inherited_descriptors = GetParam().inherited;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.output == ExpectedListing())
      << "listing of " << result.output.size() << " bytes differs from the expected "
      << ExpectedListing().size();
  EXPECT_EQ(SurvivingFiles(work.fd(), "D"), expected);
}

// The tight limit leaves seventeen descriptors free, a handful of them for
// workers reading ahead.
INSTANTIATE_TEST_SUITE_P(OpenFileLimits, DeepTree,
                         ::testing::Values(Descriptors{0, 0}, Descriptors{64, 0},
                                           Descriptors{24, 4}),
                         [](const ::testing::TestParamInfo<Descriptors>& info) {
                           if (info.param.limit == 0) return std::string("Unlimited");
                           std::string name = "Limit" + std::to_string(info.param.limit);
                           if (info.param.inherited == 0) return name;
                           return name + "With" + std::to_string(info.param.inherited) +
                                  "Inherited";
                         });

}  // namespace
}  // namespace kolvaxen::testing
