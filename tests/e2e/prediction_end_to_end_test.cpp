// A dry run predicts the failures the real run meets, as an unprivileged
// user meets them: its listing, its counts and the files it names equal the
// real run's, on trees where some deletions are refused by the system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
      {" w\xC3\xBCrden nicht durchsucht.", " nicht durchsucht."},
      {" w\xC3\xBCrde nicht durchsucht.", " nicht durchsucht."},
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

  // Runs the dry run, then the real run, as the unprivileged user (or as
  // root of a user namespace that maps `namespace_ids` ids); returns the
  // real run's output after checking that the dry run foretold it.
  std::string DryThenReal(const std::vector<std::string>& arguments,
                          unsigned namespace_ids = 0) const {
    ToolRun dry = Args(arguments, "", dir_.path());
    dry.arguments.push_back("-SVN");
    if (namespace_ids > 0) {
      dry.own_user_namespace_ids = namespace_ids;
    } else {
      dry.user = user_;
    }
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

// In a user namespace (a rootless container, "unshare -r") the user is root
// with every capability, but CAP_FOWNER counts only for a file whose owner
// and group the namespace maps: here ids 0 to 999 of the system. A file of
// a user beyond, or of a group beyond, keeps the sticky rule, and the
// project file that stays keeps its executable for the later pattern.
TEST_F(Prediction, StickyDirectoryInAUserNamespace) {
  constexpr unsigned kMapped = 1000;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  if (std::string refusal = UserNamespaceRefusal(kMapped); !refusal.empty()) {
    GTEST_SKIP() << refusal;
  }
  const std::pair<const char*, std::pair<uid_t, gid_t>> kFiles[] = {
      {"w/S/P.dpr", {65534, 65534}},  // neither mapped
      {"w/S/P.exe", {0, 0}},          // the user's own
      {"w/S/mapped.dcu", {5, 5}},     // both mapped: CAP_FOWNER counts
      {"w/S/half.dcu", {5, 65534}},   // the group not mapped
      {"w/S/host.dcu", {65534, 5}},   // the owner not mapped
      {"w/S/mine.dcu", {0, 0}},
  };
  for (const auto& [file, owner] : kFiles) {
    dir_.Add(file);
    ASSERT_EQ(::chown(Path(file).c_str(), owner.first, owner.second), 0) << file;
  }
  ASSERT_EQ(::chown(Path("w/S").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(Path("w/S").c_str(), 01777), 0);
  std::string refused = std::strerror(EPERM);
  EXPECT_EQ(DryThenReal({"w", "*.DCU", "*.DPR", "*.EXE"}, kMapped),
            "\nw/S/*.DCU: half.dcu host.dcu mapped.dcu mine.dcu\nw/S/*.DPR: P.dpr\nw/S/*.EXE: "
            "P.exe\n3 Dateien, 0 Bytes gel\xC3\xB6scht.\n3 Dateien nicht gel\xC3\xB6scht."
            "\n  w/S/half.dcu: " +
                refused + "\n  w/S/host.dcu: " + refused + "\n  w/S/P.dpr: " + refused);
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

// A directory the user may not read (0311) is not searched, project file
// and all; one the user may read but not search (0644) is listed, but
// nothing in it can be deleted and no directory below it opened. Each is
// named once for the run, after the files; a link to an unreadable
// directory is never entered and not named.
TEST_F(Prediction, DirectoriesThatCannotBeSearchedAreNamed) {
  for (const char* file : {"w/P/P.dpr", "w/P/Unreadable/U.dpr", "w/P/Unreadable/u.dcu", "w/Q/Q.dpr",
                           "w/Q/Sub/S.dpr", "w/Q/Sub/s.dcu"}) {
    dir_.Add(file);
  }
  dir_.Add("w/P/a.dcu", "12");
  dir_.Add("w/Q/q.dcu", "345");
  ASSERT_EQ(::symlink("P/Unreadable", Path("w/L").c_str()), 0);
  for (const char* path : {"w", "w/P", "w/P/P.dpr", "w/P/a.dcu", "w/P/Unreadable/U.dpr",
                           "w/P/Unreadable/u.dcu", "w/Q/Q.dpr", "w/Q/q.dcu", "w/Q/Sub"}) {
    Own(path, 0755);
  }
  Own("w/P/Unreadable", 0311);
  Own("w/Q", 0644);
  std::string output = DryThenReal({"w", "*.DCU", "*.DSK"});
  ::chmod(Path("w/P/Unreadable").c_str(), 0755);
  ::chmod(Path("w/Q").c_str(), 0755);
  const std::string refused = std::strerror(EACCES);
  EXPECT_EQ(output,
            "\nw/P/*.DCU: a.dcu\nw/Q/*.DCU: q.dcu\nw/P/*.DSK:\nw/Q/*.DSK:"
            "\n1 Datei, 2 Bytes gel\xC3\xB6scht.\n1 Datei nicht gel\xC3\xB6scht.\n  w/Q/q.dcu: " +
                refused + "\n2 Verzeichnisse nicht durchsucht.\n  w/P/Unreadable/: " + refused +
                "\n  w/Q/Sub/: " + refused);
  EXPECT_EQ(dir_.Tree(), (std::vector<std::string>{
                             "w/", "w/L", "w/P/", "w/P/P.dpr", "w/P/Unreadable/",
                             "w/P/Unreadable/U.dpr", "w/P/Unreadable/u.dcu", "w/Q/", "w/Q/Q.dpr",
                             "w/Q/Sub/", "w/Q/Sub/S.dpr", "w/Q/Sub/s.dcu", "w/Q/q.dcu"}));
}

// Below the target no directory can be read: the run names every one of
// them, whatever lies in them.
TEST_F(Prediction, TargetBelowWhichNoDirectoryCanBeRead) {
  for (const char* file : {"w/A/A.dpr", "w/A/a.dcu", "w/B/b.dcu", "w/C/Deep/D.dpr"}) dir_.Add(file);
  for (const char* path : {"w", "w/A/A.dpr", "w/A/a.dcu", "w/B/b.dcu", "w/C/Deep"}) Own(path, 0755);
  for (const char* path : {"w/A", "w/B", "w/C"}) Own(path, 0311);
  std::string all = DryThenReal({"w", "*.DCU"});
  for (const char* path : {"w/A", "w/B", "w/C"}) ::chmod(Path(path).c_str(), 0755);
  const std::string refused = std::strerror(EACCES);
  EXPECT_EQ(all,
            "\n0 Dateien, 0 Bytes gel\xC3\xB6scht.\n3 Verzeichnisse nicht durchsucht.\n  w/A/: " +
                refused + "\n  w/B/: " + refused + "\n  w/C/: " + refused);
}

// An access control list that leaves the user write and search but no read
// permission on a directory of mode 0777: the kernel's own check, ACLs
// included, refuses it to the dry run as to the real run. Set as the
// kernel's extended attribute, so that no ACL tools are needed.
TEST_F(Prediction, DirectoryAnAccessControlListKeepsFromTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to name another user in an ACL";
  dir_.Add("w/Acl/A.dpr");
  dir_.Add("w/Acl/a.dcu");
  Own("w", 0755);
  ASSERT_EQ(::chmod(Path("w/Acl").c_str(), 0777), 0);
  struct AclEntry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    AclEntry entries[5];
  } acl{2,
        {{0x01, 7, ~0u},           // the owner
         {0x02, 3, user_->first},  // the user: write and search
         {0x04, 7, ~0u},           // the owning group
         {0x10, 7, ~0u},           // the mask
         {0x20, 7, ~0u}}};         // others
  if (::setxattr(Path("w/Acl").c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) != 0) {
    GTEST_SKIP() << "this file system refuses access control lists: " << std::strerror(errno);
  }
  EXPECT_EQ(DryThenReal({"w", "*.DCU"}),
            "\n0 Dateien, 0 Bytes gel\xC3\xB6scht.\n1 Verzeichnis nicht durchsucht.\n  w/Acl/: " +
                std::string(std::strerror(EACCES)));
  EXPECT_EQ(dir_.Tree(), (std::vector<std::string>{"w/", "w/Acl/", "w/Acl/A.dpr", "w/Acl/a.dcu"}));
}

}  // namespace
}  // namespace kolvaxen::testing
