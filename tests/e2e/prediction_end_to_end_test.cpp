// A dry run predicts the failures the real run meets, as an unprivileged
// user meets them: its listing, its counts and the files it names equal the
// real run's, on trees where some deletions are refused by the system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// The real run's words for what a dry run says.
std::string AsRealRun(std::string output) {
  const std::pair<std::string, std::string> kWords[] = {
      {"Probelauf: ", ""},
      {" w\xC3\xBCrden gel\xC3\xB6scht.", " gel\xC3\xB6scht."},
      {" w\xC3\xBCrden nicht gel\xC3\xB6scht.", " nicht gel\xC3\xB6scht."},
      {" w\xC3\xBCrde nicht gel\xC3\xB6scht.", " nicht gel\xC3\xB6scht."},
  };
  for (const auto& [dry, real] : kWords) {
    std::size_t at = output.find(dry);
    if (at != std::string::npos) output.replace(at, dry.size(), real);
  }
  return output;
}

class Prediction : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = UnprivilegedUser();
    if (!user_) GTEST_SKIP() << "no unprivileged user to run the tool as";
    // The user must reach the tree; the temporary directory is root's alone.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  }

  std::string Path(const std::string& relative) const { return dir_.path() + "/" + relative; }

  // Gives `relative` to the unprivileged user, with `mode`.
  void Own(const std::string& relative, mode_t mode) const {
    ASSERT_EQ(::chown(Path(relative).c_str(), user_->first, user_->second), 0) << relative;
    ASSERT_EQ(::chmod(Path(relative).c_str(), mode), 0) << relative;
  }

  // Runs the dry run, then the real run, as the unprivileged user; returns
  // the real run's output after checking that the dry run foretold it.
  std::string DryThenReal(const std::vector<std::string>& arguments) const {
    ToolRun dry = Args(arguments, "", dir_.path());
    dry.arguments.push_back("-SVN");
    dry.user = user_;
    std::vector<std::string> before = dir_.Tree();
    ToolResult predicted = RunTool(dry);
    EXPECT_EQ(predicted.exit_status, 0) << predicted.error;
    EXPECT_EQ(dir_.Tree(), before);

    ToolRun real = dry;
    real.arguments.back() = "-SVZ";
    ToolResult done = RunTool(real);
    EXPECT_EQ(done.exit_status, 0) << done.error;
    EXPECT_EQ(AsRealRun(predicted.output), done.output);
    return done.output;
  }

  TempDir dir_;
  std::optional<std::pair<uid_t, gid_t>> user_;
};

TEST_F(Prediction, DirectoryWithoutWritePermission) {
  for (const char* file : {"w/A/A.dpr", "w/A/a.dcu", "w/locked/L.dpr", "w/locked/l.dcu"}) {
    dir_.Add(file, "12");
  }
  for (const char* path :
       {"w", "w/A", "w/A/A.dpr", "w/A/a.dcu", "w/locked/L.dpr", "w/locked/l.dcu"}) {
    Own(path, 0755);
  }
  Own("w/locked", 0555);
  EXPECT_EQ(DryThenReal({"w", "*.DCU"}),
            "\nw/A/*.DCU: a.dcu\nw/locked/*.DCU: l.dcu\n1 Datei, 2 Bytes gel\xC3\xB6scht."
            "\n1 Datei nicht gel\xC3\xB6scht.\n  w/locked/l.dcu: " +
                std::string(std::strerror(EACCES)));
}

TEST_F(Prediction, StickyDirectoryKeepsOtherUsersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  for (const char* file : {"w/S/S.dpr", "w/S/mine.dcu", "w/S/theirs.dcu", "w/S/theirs2.dcu"}) {
    dir_.Add(file);
  }
  ASSERT_EQ(::chmod(Path("w/S").c_str(), 01777), 0);
  Own("w/S/mine.dcu", 0644);
  EXPECT_EQ(DryThenReal({"w", "*.DCU"}),
            "\nw/S/*.DCU: mine.dcu theirs.dcu theirs2.dcu\n1 Datei, 0 Bytes gel\xC3\xB6scht."
            "\n2 Dateien nicht gel\xC3\xB6scht.\n  w/S/theirs.dcu: " +
                std::string(std::strerror(EPERM)) +
                "\n  w/S/theirs2.dcu: " + std::string(std::strerror(EPERM)));
}

TEST_F(Prediction, ImmutableFile) {
  dir_.Add("w/I/I.dpr");
  dir_.Add("w/I/i.dcu", "x");
  dir_.Add("w/I/j.dcu", "yz");
  for (const char* path : {"w", "w/I", "w/I/I.dpr", "w/I/i.dcu", "w/I/j.dcu"}) Own(path, 0755);
  std::string chattr = "chattr +i '" + Path("w/I/i.dcu") + "' 2>/dev/null";
  if (std::system(chattr.c_str()) != 0) {
    GTEST_SKIP() << "this file system or machine refuses chattr +i";
  }
  std::string output = DryThenReal({"w", "*.DCU"});
  std::system(("chattr -i '" + Path("w/I/i.dcu") + "'").c_str());
  EXPECT_EQ(output,
            "\nw/I/*.DCU: i.dcu j.dcu\n1 Datei, 2 Bytes gel\xC3\xB6scht."
            "\n1 Datei nicht gel\xC3\xB6scht.\n  w/I/i.dcu: " +
                std::string(std::strerror(EPERM)));
}

TEST_F(Prediction, SubdirectoriesAreListedButNoFiles) {
  for (const char* file : {"w/P/P.dpr", "w/P/Sub/s.txt", "w/P/x.txt"}) dir_.Add(file, "abc");
  for (const char* path : {"w", "w/P", "w/P/P.dpr", "w/P/Sub", "w/P/Sub/s.txt", "w/P/x.txt"}) {
    Own(path, 0755);
  }
  EXPECT_EQ(DryThenReal({"w/P", "*.*"}),
            "\nw/P/*.*: . .. P.dpr Sub x.txt\n2 Dateien, 6 Bytes gel\xC3\xB6scht.");
  EXPECT_EQ(dir_.Tree(), (std::vector<std::string>{"w/", "w/P/", "w/P/Sub/", "w/P/Sub/s.txt"}));
}

}  // namespace
}  // namespace kolvaxen::testing
