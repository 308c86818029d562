#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <pty.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kolvaxen::testing {
namespace fs = std::filesystem;

namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Reads byte by byte up to the first line end, and closes.
std::string ReadFirstLine(int fd) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line.push_back(c);
  }
  ::close(fd);
  return line;
}

// A pseudo-terminal for standard output: the tool's side and the reading
// side, both closed on exec. Output processing is off, so that the line
// ends arrive as written.
void OpenTerminal(int* reading, int* tool_side, unsigned short columns) {
  winsize size{24, columns, 0, 0};
  if (::openpty(reading, tool_side, nullptr, nullptr, columns ? &size : nullptr) != 0) {
    throw std::runtime_error("openpty");
  }
  termios settings;
  if (::tcgetattr(*tool_side, &settings) != 0) throw std::runtime_error("tcgetattr");
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (::tcsetattr(*tool_side, TCSANOW, &settings) != 0) throw std::runtime_error("tcsetattr");
  ::fcntl(*reading, F_SETFD, FD_CLOEXEC);
  ::fcntl(*tool_side, F_SETFD, FD_CLOEXEC);
}

// Whether every directory from the root down to `path` lets any user pass.
bool OthersMayPass(const fs::path& path) {
  for (fs::path at = fs::absolute(path);; at = at.parent_path()) {
    struct stat status;
    if (::stat(at.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH)) return false;
    if (at == at.root_path() || at.empty()) return true;
  }
}

// Where temporary directories go: the system's, unless another user could
// not reach it (TMPDIR inside a private home), then /tmp.
const fs::path& TempBase() {
  static const fs::path base = [] {
    fs::path chosen = fs::temp_directory_path();
    return OthersMayPass(chosen) ? chosen : fs::path("/tmp");
  }();
  return base;
}

// Copies of programs for runs under another user id, who may be unable to
// reach the build: a checkout inside a private directory (a home of mode
// 0700) shuts every other user out. Each program is copied once per test
// process into a directory anyone may enter, removed at the end.
class ReachableCopies {
 public:
  static const std::string& Of(const std::string& binary) {
    static ReachableCopies copies;
    std::lock_guard<std::mutex> lock(copies.mutex_);
    auto known = copies.copies_.find(binary);
    if (known != copies.copies_.end()) return known->second;
    if (copies.dir_.empty()) {
      std::string pattern = (TempBase() / "kolvaxen-bin-XXXXXX").string();
      if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) != 0) {
        throw std::runtime_error("mkdtemp for a reachable copy");
      }
      copies.dir_ = pattern;
    }
    fs::path copy = fs::path(copies.dir_) / std::to_string(copies.copies_.size());
    fs::create_directory(copy);
    copy /= fs::path(binary).filename();
    fs::copy_file(binary, copy);
    fs::permissions(copy, fs::perms(0755));
    return copies.copies_[binary] = copy.string();
  }

 private:
  ~ReachableCopies() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  std::mutex mutex_;
  std::string dir_;
  std::map<std::string, std::string> copies_;
};

// In the child, before exec: descriptors 3 up to 3 + `count` open on
// /dev/null and inherited, all above them closed.
void HandDownDescriptors(int count) {
  int null = ::open("/dev/null", O_RDONLY);
  if (null < 0) _exit(124);
  for (int fd = 3; fd < 3 + count; ++fd) {
    if (fd != null && ::dup2(null, fd) != fd) _exit(124);
  }
  if (::syscall(SYS_close_range, 3 + count, ~0u, 0) != 0) {
    for (int fd = 3 + count; fd < 65536; ++fd) ::close(fd);
  }
}

}  // namespace

ToolRun Args(std::vector<std::string> arguments, std::string input, std::string working_directory) {
  ToolRun run;
  run.arguments = std::move(arguments);
  run.input = std::move(input);
  run.working_directory = std::move(working_directory);
  return run;
}

#if defined(__SANITIZE_ADDRESS__)
#define KOLVAXEN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLVAXEN_SANITIZED 1
#endif
#endif

bool LimitLeavesRoomForTheBuild(long max_open_files) {
#ifdef KOLVAXEN_SANITIZED
  // Measured: a limit of 64 leaves room for both.
  constexpr long kSanitizedAtLeast = 64;
  return max_open_files == 0 || max_open_files >= kSanitizedAtLeast;
#else
  (void)max_open_files;
  return true;
#endif
}

bool AddressSpaceCanBeLimited() {
#ifdef KOLVAXEN_SANITIZED
  return false;
#else
  return true;
#endif
}

const std::string& ToolBinary() {
  static const std::string binary = [] {
    const char* chosen = std::getenv("KOLVAXEN_TEST_BINARY");
    return std::string(chosen && *chosen ? chosen : KOLVAXEN_BINARY);
  }();
  return binary;
}

ToolResult RunTool(const ToolRun& run) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe");
  }
  // Before the tool can write: a pipe holding more cannot be made smaller.
  if (run.output_read_first_line && ::fcntl(out[0], F_SETPIPE_SZ, 4096) < 0) {
    throw std::runtime_error("F_SETPIPE_SZ");
  }
  int terminal = -1, terminal_tool_side = -1;
  if (run.output_to_terminal || run.error_to_terminal) {
    OpenTerminal(&terminal, &terminal_tool_side, run.terminal_columns);
  }
  std::string binary = run.binary.empty() ? ToolBinary() : run.binary;
  if (run.user) binary = ReachableCopies::Of(binary);
  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv, envp;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = run.environment;
  for (std::string& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    if (run.close_input) {
      ::close(STDIN_FILENO);
    } else {
      ::dup2(in[0], STDIN_FILENO);
    }
    if (run.close_output) {
      ::close(STDOUT_FILENO);
    } else if (run.output_to_terminal) {
      ::dup2(terminal_tool_side, STDOUT_FILENO);
    } else if (!run.output_to.empty()) {
      int fd = ::open(run.output_to.c_str(), O_WRONLY);
      ::dup2(fd, STDOUT_FILENO);
    } else {
      ::dup2(out[1], STDOUT_FILENO);
    }
    if (run.output_reader_gone) {
      int gone[2];
      if (::pipe(gone) == 0) {
        ::close(gone[0]);
        ::dup2(gone[1], STDOUT_FILENO);
      }
    }
    ::dup2(run.error_to_terminal ? terminal_tool_side : err[1], STDERR_FILENO);
    if (run.inherited_descriptors >= 0) HandDownDescriptors(run.inherited_descriptors);
    if (!run.working_directory.empty() && ::chdir(run.working_directory.c_str()) != 0) _exit(126);
    if (run.max_open_files > 0) {
      rlimit limit{static_cast<rlim_t>(run.max_open_files),
                   static_cast<rlim_t>(run.max_open_files)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (run.user && (::setgroups(0, nullptr) != 0 || ::setgid(run.user->second) != 0 ||
                     ::setuid(run.user->first) != 0)) {
      _exit(125);
    }
    if (run.max_address_space > 0) {
      rlimit limit{static_cast<rlim_t>(run.max_address_space),
                   static_cast<rlim_t>(run.max_address_space)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (run.max_output_bytes > 0) {
      // A write beyond the limit fails with EFBIG instead of killing the tool.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(run.max_output_bytes),
                   static_cast<rlim_t>(run.max_output_bytes)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (terminal_tool_side >= 0) ::close(terminal_tool_side);
  // Feed standard input from a thread so that a tool that reads little and
  // writes much cannot block against the feeder.
  std::thread feeder([&] {
    std::signal(SIGPIPE, SIG_IGN);
    const char* data = run.input.data();
    std::size_t left = run.input.size();
    while (left > 0) {
      ssize_t written = ::write(in[1], data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    ::close(in[1]);
  });
  ToolResult result;
  // The reading side of a terminal ends in EIO once the tool's side is
  // closed by all; standard error there is read as the tool writes it.
  std::thread error_reader([&] {
    result.error = ReadAll(err[0]);
    if (run.error_to_terminal) result.error = ReadAll(terminal);
  });
  result.output = run.output_read_first_line ? ReadFirstLine(out[0]) : ReadAll(out[0]);
  if (run.output_to_terminal) result.output = ReadAll(terminal);
  error_reader.join();
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string MissingLocale(const std::string& name) {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), nullptr);
  if (locale) {
    ::freelocale(locale);
    return "";
  }
  return "no locale " + name + " on this machine (scripts/install-deps.sh makes it)";
}

std::optional<std::pair<uid_t, gid_t>> UnprivilegedUser() {
  if (::geteuid() != 0) return std::make_pair(::geteuid(), ::getegid());
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || nobody->pw_uid == 0) return std::nullopt;
  return std::make_pair(nobody->pw_uid, nobody->pw_gid);
}

TempDir::TempDir() {
  std::string pattern = (TempBase() / "kolvaxen-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::Add(const std::string& relative, const std::string& content) const {
  fs::path full = fs::path(path_) / relative;
  if (!relative.empty() && relative.back() == '/') {
    fs::create_directories(full);
    return;
  }
  fs::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
}

std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // Lexically: fs::relative would resolve the links it meets.
    std::string relative = entry.path().lexically_relative(root).string();
    if (!entry.is_symlink() && entry.is_directory()) relative += "/";
    paths.push_back(relative);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> TempDir::Tree() const { return ListTree(path_); }

}  // namespace kolvaxen::testing
