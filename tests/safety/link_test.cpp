// Links inside the tree: never entered, whatever they point to; an entry like
// any other for the gate, the guard and deletion, which removes the link and
// never its target. Only the target the user named is followed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "safety_support.h"

namespace kolvaxen::testing {
namespace {

void LinkIn(const TempDir& dir, const std::string& relative, const std::string& target) {
  Link(target, dir.path() + "/" + relative);
}

// An outside directory O with a project, units, an executable and a
// subdirectory: everything a link might lead the walk to.
void AddOutside(const TempDir& dir) {
  for (const char* path : {"O/o.dpr", "O/o.dcu", "O/o.exe", "O/sub/s.dpr", "O/sub/s.dcu"}) {
    dir.Add(path);
  }
}

const std::vector<std::string> kOutside = {"O/",     "O/o.dcu",     "O/o.dpr",    "O/o.exe",
                                           "O/sub/", "O/sub/s.dcu", "O/sub/s.dpr"};

std::vector<std::string> Below(const std::vector<std::string>& tree, const std::string& top) {
  std::vector<std::string> below;
  for (const std::string& path : tree) {
    if (path.rfind(top, 0) == 0) below.push_back(path);
  }
  return below;
}

// The walk is given a few seconds: a link followed in a cycle would never end.
ToolResult RunBounded(const std::vector<std::string>& arguments, const std::string& working) {
  ToolRun run = Args({"10", ToolBinary()}, "", working);
  run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
  run.binary = "/usr/bin/timeout";
  return RunTool(run);
}

class LinksInTheTree : public ::testing::Test {
 protected:
  void SetUp() override {
    AddOutside(dir_);
    const std::string o = dir_.path() + "/O";
    dir_.Add("W/P/p.dpr");
    dir_.Add("W/P/a.dcu");
    LinkIn(dir_, "W/P/out", o);                  // a directory outside
    LinkIn(dir_, "W/P/loop", "../P");            // a cycle back to itself
    LinkIn(dir_, "W/P/up", dir_.path() + "/W");  // and one to the top
    LinkIn(dir_, "W/P/file.dcu", o + "/o.dcu");  // a file link whose name matches
    LinkIn(dir_, "W/P/dir.dcu", o + "/sub");     // a directory link whose name matches
    LinkIn(dir_, "W/P/gone.dcu", o + "/missing");
    dir_.Add("W/Q/q.dcu");
    dir_.Add("W/Q/q.exe");
    LinkIn(dir_, "W/Q/q.dpr", o + "/o.dpr");  // the only project file of Q
  }

  TempDir dir_;
};

TEST_F(LinksInTheTree, AreDeletedAsLinksAndNeverEntered) {
  ToolResult result = RunBounded({"W", "*.dcu", "*.exe", "-SV"}, dir_.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            "\nW/P/*.DCU: a.dcu dir.dcu file.dcu gone.dcu\nW/Q/*.DCU: q.dcu"
            "\nW/P/*.EXE:\nW/Q/*.EXE: q.exe");
  std::vector<std::string> tree = ListTree(dir_.path());
  EXPECT_EQ(Below(tree, "O/"), kOutside);
  EXPECT_EQ(Below(tree, "W/"),
            (std::vector<std::string>{"W/", "W/P/", "W/P/loop", "W/P/out", "W/P/p.dpr", "W/P/up",
                                      "W/Q/", "W/Q/q.dpr"}));
}

TEST_F(LinksInTheTree, ProjectFileLinkGoesItsTargetStays) {
  ToolResult result = RunBounded({"W", "*.DPR", "-SV"}, dir_.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "\nW/P/*.DPR: p.dpr\nW/Q/*.DPR: q.dpr");
  std::vector<std::string> tree = ListTree(dir_.path());
  EXPECT_EQ(Below(tree, "O/"), kOutside);
  EXPECT_EQ(Below(tree, "W/Q/"), (std::vector<std::string>{"W/Q/", "W/Q/q.dcu", "W/Q/q.exe"}));
}

TEST(LinkAsTarget, IsFollowedButNoLinkBelowIt) {
  TempDir dir;
  AddOutside(dir);
  dir.Add("R/r.dpr");
  dir.Add("R/r.dcu");
  dir.Add("R/Sub/s.dpr");
  dir.Add("R/Sub/s.dcu");
  LinkIn(dir, "R/out", dir.path() + "/O");
  LinkIn(dir, "L", "R");
  LinkIn(dir, "LL", "L");  // a link to a link is followed to its end as well
  for (std::string target : {"L", "LL/"}) {
    SCOPED_TRACE(target);
    dir.Add("R/r.dcu");
    dir.Add("R/Sub/s.dcu");
    ToolResult result = RunBounded({target, "*.dcu", "-SV"}, dir.path());
    std::string prefix = target.back() == '/' ? target : target + "/";
    EXPECT_EQ(result.output, "\n" + prefix + "*.DCU: r.dcu\n" + prefix + "Sub/*.DCU: s.dcu");
    std::vector<std::string> tree = ListTree(dir.path());
    EXPECT_EQ(Below(tree, "O/"), kOutside);
    EXPECT_EQ(Below(tree, "R/"),
              (std::vector<std::string>{"R/", "R/Sub/", "R/Sub/s.dpr", "R/out", "R/r.dpr"}));
  }
}

}  // namespace
}  // namespace kolvaxen::testing
