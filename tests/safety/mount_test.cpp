// Mount points inside the tree: never entered, whatever is mounted there (a
// directory bound from outside the tree, another file system), as links are
// not; a mount point named as the target is cleaned like any directory. The
// mounts live in a mount namespace of this test process's own, so that none
// is seen outside it or outlives it, and each is taken down at the end of its
// test, before the temporary directory is removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

std::string Failure(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// Why this process cannot mount, or empty when it can; asked once.
const std::string& MountRefusal() {
  static const std::string refusal = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return Failure("unshare(CLONE_NEWNS)");
    // Nothing mounted from here on reaches the namespace the test came from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return Failure("mount --make-rprivate /");
    }
    return std::string();
  }();
  return refusal;
}

// A mount that is taken down with its object.
class Mount {
 public:
  // Binds the directory `source` onto `target`; tmpfs when `source` is empty.
  Mount(const std::string& source, const std::string& target) : target_(target) {
    int result = source.empty()
                     ? ::mount("kolvaxen-test", target.c_str(), "tmpfs", 0, nullptr)
                     : ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
    if (result != 0) error_ = Failure(source.empty() ? "mount -t tmpfs" : "mount --bind");
  }
  ~Mount() {
    if (error_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  const std::string& error() const { return error_; }

 private:
  std::string target_;
  std::string error_;
};

std::vector<std::string> Below(const std::vector<std::string>& tree, const std::string& top) {
  std::vector<std::string> below;
  for (const std::string& path : tree) {
    if (path.rfind(top, 0) == 0) below.push_back(path);
  }
  return below;
}

// A dry run (-N) or a counting run (-SVZ) with "*.DCU" of the tree W in
// `dir`, whose only project is W/P with its unit a.dcu: that unit is all
// that is listed, and nothing is named as not searched.
void ExpectOnlyTheProjectsUnit(const TempDir& dir, const std::string& option) {
  ToolResult result = RunTool(Args({"W", "*.DCU", option}, "", dir.path()));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, option == "-N"
                               ? "\nW/P/*.DCU: a.dcu\nProbelauf: 1 Datei, 0 Bytes w\xC3\xBCrden "
                                 "gel\xC3\xB6scht."
                               : "\nW/P/*.DCU: a.dcu\n1 Datei, 0 Bytes gel\xC3\xB6scht.");
}

const std::vector<std::string> kOutside = {"O/",        "O/Q/",    "O/Q/q.dcu",
                                           "O/Q/q.dpr", "O/o.dcu", "O/o.dpr"};

// W/P is a project with a directory O from outside the tree bound onto
// W/P/chroot and a tmpfs on W/P/tmp, both holding projects of their own.
class MountPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MountRefusal().empty()) GTEST_SKIP() << "cannot mount here: " << MountRefusal();
    for (const char* path : {"O/o.dpr", "O/o.dcu", "O/Q/q.dpr", "O/Q/q.dcu", "W/P/p.dpr",
                             "W/P/a.dcu", "W/P/chroot/", "W/P/tmp/"}) {
      dir_.Add(path);
    }
    bind_.emplace(dir_.path() + "/O", dir_.path() + "/W/P/chroot");
    if (!bind_->error().empty()) GTEST_SKIP() << "cannot mount here: " << bind_->error();
    tmpfs_.emplace("", dir_.path() + "/W/P/tmp");
    if (!tmpfs_->error().empty()) GTEST_SKIP() << "cannot mount here: " << tmpfs_->error();
    for (const char* path :
         {"W/P/tmp/t.dpr", "W/P/tmp/t.dcu", "W/P/tmp/S/s.dpr", "W/P/tmp/S/s.dcu"}) {
      dir_.Add(path);
    }
  }

  std::vector<std::string> Tmpfs() const { return Below(dir_.Tree(), "W/P/tmp/"); }

  TempDir dir_;
  // Declared after dir_: taken down before it is removed.
  std::optional<Mount> bind_;
  std::optional<Mount> tmpfs_;
};

// Nor named as directories not searched: they are passed over on purpose.
TEST_F(MountPoints, AreNotEntered) {
  std::vector<std::string> tmpfs = Tmpfs();
  for (const char* option : {"-N", "-SVZ"}) {
    SCOPED_TRACE(option);
    ExpectOnlyTheProjectsUnit(dir_, option);
    EXPECT_EQ(Below(dir_.Tree(), "O/"), kOutside);
    EXPECT_EQ(Tmpfs(), tmpfs);
  }
  EXPECT_EQ(Below(dir_.Tree(), "W/P/a"), std::vector<std::string>{});
}

// With letter "A" a description's path leads through no mount point, not
// even one it climbs out of again.
TEST_F(MountPoints, AreNoWayForOutputFolders) {
  dir_.Add("W/R/R.dpr");
  dir_.Add("W/R/R.dproj",
           "<Project><PropertyGroup><DCC_DcuOutput>..\\P\\chroot\\Q</DCC_DcuOutput>"
           "<DCC_ExeOutput>..\\P\\tmp\\..\\..\\Lib</DCC_ExeOutput></PropertyGroup></Project>");
  dir_.Add("W/Lib/l.dcu");
  std::vector<std::string> tmpfs = Tmpfs();
  for (const char* option : {"-NA", "-SVA"}) {
    SCOPED_TRACE(option);
    ToolResult result = RunTool(Args({"W", "*.DCU", option}, "", dir_.path()));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output.substr(0, result.output.find("\nProbelauf")),
              "\nW/P/*.DCU: a.dcu\nW/R/*.DCU:");
    EXPECT_EQ(Below(dir_.Tree(), "O/"), kOutside);
    EXPECT_EQ(Tmpfs(), tmpfs);
  }
  EXPECT_EQ(Below(dir_.Tree(), "W/Lib/"), (std::vector<std::string>{"W/Lib/", "W/Lib/l.dcu"}));
}

// A matching file that something is mounted on cannot be removed (EBUSY):
// the dry run predicts it so and counts none of the mounted file's bytes.
TEST_F(MountPoints, FileMountedOnIsPredictedAsTheRunMeetsIt) {
  dir_.Add("O/big.dcu", std::string(100, 'x'));
  dir_.Add("W/P/u.dcu");
  Mount file(dir_.path() + "/O/big.dcu", dir_.path() + "/W/P/u.dcu");
  if (!file.error().empty()) GTEST_SKIP() << "cannot mount here: " << file.error();
  const std::string busy = "\n  W/P/u.dcu: " + std::string(std::strerror(EBUSY));
  ToolResult dry = RunTool(Args({"W", "*.DCU", "-N"}, "", dir_.path()));
  EXPECT_EQ(dry.output,
            "\nW/P/*.DCU: a.dcu u.dcu\nProbelauf: 1 Datei, 0 Bytes w\xC3\xBCrden gel\xC3\xB6scht."
            "\n1 Datei w\xC3\xBCrde nicht gel\xC3\xB6scht." +
                busy);
  ToolResult real = RunTool(Args({"W", "*.DCU", "-SVZ"}, "", dir_.path()));
  EXPECT_EQ(real.output,
            "\nW/P/*.DCU: a.dcu u.dcu\n1 Datei, 0 Bytes gel\xC3\xB6scht.\n1 Datei nicht "
            "gel\xC3\xB6scht." +
                busy);
  EXPECT_EQ(Below(dir_.Tree(), "O/big.dcu"), std::vector<std::string>{"O/big.dcu"});
}

TEST_F(MountPoints, MountPointAsTargetIsCleaned) {
  struct Target {
    const char* path;
    std::string output;
    std::string top;  // where the mounted tree is seen besides the mount point
    std::vector<std::string> left;
  };
  for (const Target& target : {
           Target{"W/P/chroot",
                  "\nW/P/chroot/*.DCU: o.dcu\nW/P/chroot/Q/*.DCU: q.dcu",
                  "O/",
                  {"O/", "O/Q/", "O/Q/q.dpr", "O/o.dpr"}},
           Target{"W/P/tmp/",
                  "\nW/P/tmp/*.DCU: t.dcu\nW/P/tmp/S/*.DCU: s.dcu",
                  "W/P/tmp/",
                  {"W/P/tmp/", "W/P/tmp/S/", "W/P/tmp/S/s.dpr", "W/P/tmp/t.dpr"}},
       }) {
    SCOPED_TRACE(target.path);
    ToolResult result = RunTool(Args({target.path, "*.DCU", "-SV"}, "", dir_.path()));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, target.output);
    EXPECT_EQ(Below(dir_.Tree(), target.top), target.left);
    EXPECT_EQ(Below(dir_.Tree(), "W/P/a.dcu"), std::vector<std::string>{"W/P/a.dcu"});
  }
}

// A FUSE file system (sshfs, served by a local sftp-server through a pipe)
// mounted inside the tree, run by a process of this test's own, so that its
// server can be killed: the mount then answers "Transport endpoint is not
// connected" to anything asked of it. Taken down with its object.
class FuseMount {
 public:
  FuseMount(const TempDir& dir, const std::string& source, const std::string& target)
      : target_(target) {
    const std::string serve = dir.path() + "/serve";
    dir.Add("serve", "#!/bin/sh\nexec " + std::string(kSftpServer) + "\n");
    ::chmod(serve.c_str(), 0755);
    pid_ = ::fork();
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      const std::string command = "ssh_command=" + serve;
      const std::string from = "localhost:" + source;
      ::execl(kSshfs, kSshfs, "-f", "-o", command.c_str(), from.c_str(), target.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    struct stat above, mounted;
    const std::string parent = target.substr(0, target.rfind('/'));
    for (int tries = 0; tries < 100; ++tries) {
      if (::stat(parent.c_str(), &above) == 0 && ::stat(target.c_str(), &mounted) == 0 &&
          above.st_dev != mounted.st_dev) {
        return;
      }
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(50000);
    }
    error_ = "sshfs did not mount " + target;
  }
  ~FuseMount() {
    Kill();
    ::umount2(target_.c_str(), MNT_DETACH);
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  const std::string& error() const { return error_; }

  // Kills the server: the mount stays, dead.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  static constexpr char kSshfs[] = "/usr/bin/sshfs";
  static constexpr char kSftpServer[] = "/usr/lib/openssh/sftp-server";

 private:
  std::string target_;
  pid_t pid_ = -1;
  std::string error_;
};

// Passed over the same way alive and dead: never entered, never named as a
// directory not searched, the exit status 0.
TEST(FuseMountInsideTheTree, IsPassedOverAliveOrDead) {
  if (!MountRefusal().empty()) GTEST_SKIP() << "cannot mount here: " << MountRefusal();
  if (::access(FuseMount::kSshfs, X_OK) != 0 || ::access(FuseMount::kSftpServer, X_OK) != 0) {
    GTEST_SKIP() << "no sshfs or sftp-server (scripts/install-deps.sh installs them)";
  }
  TempDir dir;
  for (const char* path : {"O/o.dpr", "O/o.dcu", "W/P/p.dpr", "W/P/share/"}) dir.Add(path);
  FuseMount share(dir, dir.path() + "/O", dir.path() + "/W/P/share");
  if (!share.error().empty()) GTEST_SKIP() << "FUSE refused here: " << share.error();
  struct stat status;
  for (bool alive : {true, false}) {
    SCOPED_TRACE(alive ? "alive" : "dead");
    if (!alive) {
      // Known: without openat2 the tool opens the mount point itself, and
      // a server that is gone answers that open as a directory that cannot
      // be read, which the tool names as not searched.
      if (Openat2ErrorFromEnvironment() != 0) {
        GTEST_SKIP() << "a dead mount on the open without openat2 is named as not searched";
      }
      share.Kill();
      ASSERT_LT(::open((dir.path() + "/W/P/share").c_str(), O_RDONLY | O_DIRECTORY), 0);
      ASSERT_EQ(errno, ENOTCONN);
    }
    for (const char* option : {"-N", "-SVZ"}) {
      SCOPED_TRACE(option);
      dir.Add("W/P/a.dcu");
      ExpectOnlyTheProjectsUnit(dir, option);
    }
  }
  EXPECT_EQ(::stat((dir.path() + "/O/o.dcu").c_str(), &status), 0);
}

}  // namespace
}  // namespace kolvaxen::testing
