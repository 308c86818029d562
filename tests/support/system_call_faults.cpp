/*
 * Makes chosen opens and standard output writes of a forked child fail or wait, by means of a
 * Linux seccomp filter. The constructor builds the filter before the fork; the child installs it
 * with InstallAndHandOver and sends the filter's listener over a socket; the parent calls Started,
 * whose thread receives the listener and answers held calls until Finish. The counters and flags
 * change on that thread, so they are read once Finish has joined it. An openat2 refused with a
 * fixed error needs no thread. CallFilterRefusal tries the whole path once with a probe.
 */
#include "system_call_faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kolvaxen::testing {
namespace {

#if defined(__x86_64__)
// Call numbers differ between architectures, so the filter compares this before it looks at a
// number.
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned kArchitecture = AUDIT_ARCH_I386;
#else
constexpr unsigned kArchitecture = 0;  // no filter here: CallFilterRefusal says so
#endif

// The low half of the first argument, where an int such as a descriptor is.
constexpr unsigned kFirstArgument =
    offsetof(seccomp_data, args) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);

// Exit status of a child that could not install the filter or hand over its listener;
// CallFilterRefusal tells it from the probe's own 0.
constexpr int kRefusedStatus = 123;

// Puts the 32-bit word at `offset` of seccomp_data in the accumulator, where the comparisons after
// it find it until the next load.
sock_filter Load(unsigned offset) { return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter Return(unsigned action) { return sock_filter BPF_STMT(BPF_RET | BPF_K, action); }
// Goes on at the next statement when equal, else skips `unequal_skip`.
sock_filter SkipUnless(unsigned value, unsigned char unequal_skip) {
  return sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, unequal_skip);
}

// A message of one byte with room for one descriptor: how the child hands
// its listener to the supervisor. Made in place, without allocating.
struct DescriptorMessage {
  DescriptorMessage() {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
  }
  // `header` points into the object itself, so a copy would send or receive through the other
  // object's buffers.
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;

  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
};

// Reads errno, so it has to come before another call that may change it.
std::string Failure(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// The string at `address` in the memory of thread `pid`, read a page at a
// time: the bytes after its end may be unmapped.
std::string ReadString(pid_t pid, unsigned long long address) {
  constexpr std::size_t kPage = 4096;
  std::string text;
  char buffer[kPage];
  while (text.size() < 4 * kPage) {
    // The first piece ends at the page boundary: from 16 bytes before one it reads 16 bytes, and
    // the next piece starts on a page. A failed read ends the loop with the text so far, empty if
    // it was the first.
    std::size_t size = kPage - address % kPage;
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    auto length = static_cast<std::size_t>(got);
    if (const void* end = std::memchr(buffer, '\0', length)) {
      text.append(buffer, static_cast<const char*>(end) - buffer);
      break;
    }
    text.append(buffer, length);
    address += length;
  }
  return text;
}

}  // namespace

CallSupervisor::CallSupervisor(CallFaults faults) : faults_(std::move(faults)) {
  const unsigned allow = SECCOMP_RET_ALLOW;
  const unsigned notify = SECCOMP_RET_USER_NOTIF;
  // An error wins over a watched path: the kernel then returns it by itself, from the low 16 bits
  // of the action, and the supervisor sees no openat2.
  const unsigned on_openat2 =
      faults_.openat2_error > 0
          ? SECCOMP_RET_ERRNO | (static_cast<unsigned>(faults_.openat2_error) & SECCOMP_RET_DATA)
          : (faults_.watched_open.empty() ? allow : notify);
  const unsigned on_openat = faults_.watched_open.empty() ? allow : notify;
  const unsigned on_write = faults_.failing_write > 0 ? notify : allow;
  // A skip counts from the statement after it. Counted from 0, statement 1 skipping 9 lands on 11,
  // the final allow, and the write test at 7 skipping 3 lands there too. A statement added or
  // removed in between changes these distances.
  program_ = {
      Load(offsetof(seccomp_data, arch)),
      SkipUnless(kArchitecture, 9),  // to the last statement
      Load(offsetof(seccomp_data, nr)),
      SkipUnless(SYS_openat2, 1),
      Return(on_openat2),
      SkipUnless(SYS_openat, 1),
      Return(on_openat),
      SkipUnless(SYS_write, 3),
      Load(kFirstArgument),
      SkipUnless(STDOUT_FILENO, 1),
      Return(on_write),
      Return(allow),
  };
  if (!Notifies()) return;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0 ||
      ::pipe2(stop_, O_CLOEXEC) != 0) {
    throw std::runtime_error(Failure("socketpair for a system call supervisor"));
  }
  child_end_ = ends[0];
  parent_end_ = ends[1];
}

CallSupervisor::~CallSupervisor() {
  // The thread has to end first, as it still waits on descriptors closed below.
  Finish();
  for (int fd : {child_end_, parent_end_, stop_[0], stop_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

bool CallSupervisor::Notifies() const {
  return !faults_.watched_open.empty() || faults_.failing_write > 0;
}

// Runs in the child after the fork and reports failure by _exit. The filter holds from the seccomp
// call on; sendmsg and close are not among the calls it stops, so the child can still hand over
// the listener.
void CallSupervisor::InstallAndHandOver() const {
  if (!faults_.any()) return;
  sock_fprog program{static_cast<unsigned short>(program_.size()),
                     const_cast<sock_filter*>(program_.data())};
  // Without this the kernel refuses a filter from a process lacking CAP_SYS_ADMIN.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(kRefusedStatus);
  long listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                            Notifies() ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0, &program);
  if (listener < 0) _exit(kRefusedStatus);
  if (!Notifies()) return;
  int fd = static_cast<int>(listener);
  DescriptorMessage message;
  cmsghdr* header = CMSG_FIRSTHDR(&message.header);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof fd);
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  if (::sendmsg(child_end_, &message.header, MSG_NOSIGNAL) != 1) _exit(kRefusedStatus);
  ::close(fd);
}

// Called in the parent after the fork. Its copy of the child's end has to be closed, or a child
// that dies before the handover would leave the thread's recvmsg waiting.
void CallSupervisor::Started() {
  if (!Notifies()) return;
  ::close(child_end_);
  child_end_ = -1;
  supervisor_ = std::thread([this] {
    DescriptorMessage message;
    // Nothing comes when the child ended before it started the tool.
    if (::recvmsg(parent_end_, &message.header, MSG_CMSG_CLOEXEC) != 1) return;
    cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    if (!header || header->cmsg_type != SCM_RIGHTS) return;
    int listener;
    std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
    Supervise(listener);
    ::close(listener);
  });
}

void CallSupervisor::Finish() {
  if (!supervisor_.joinable()) return;
  char stop = 0;
  // The byte is not read from the pipe, so the thread sees it even if it reaches poll only later.
  if (::write(stop_[1], &stop, 1) != 1) throw std::runtime_error(Failure("write"));
  // Ends a receiving that never gets a listener.
  ::shutdown(parent_end_, SHUT_RDWR);
  supervisor_.join();
}

void CallSupervisor::Supervise(int listener) {
  for (;;) {
    pollfd waits[2] = {{listener, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop goes before a waiting request; such a call gets ENOSYS from the kernel once the
    // listener is closed.
    if (waits[1].revents != 0) return;
    if (waits[0].revents & POLLIN) {
      if (!Answer(listener)) return;
    } else if (waits[0].revents != 0) {
      return;  // every process under the filter has ended
    }
  }
}

bool CallSupervisor::Answer(int listener) {
  seccomp_notif_sizes sizes{};
  if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return false;
  // The running kernel's structures may be larger than the headers' ones, and the receiving ioctl
  // wants its buffer zeroed, as the vector makes it.
  std::vector<char> request_bytes(
      std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
  std::vector<char> response_bytes(
      std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
  auto* request = reinterpret_cast<seccomp_notif*>(request_bytes.data());
  auto* response = reinterpret_cast<seccomp_notif_resp*>(response_bytes.data());
  if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
    // The caller was gone before its call could be told.
    return errno == ENOENT || errno == EINTR;
  }
  response->id = request->id;
  // Unless changed below, the call runs as the child made it. The kernel accepts an error only
  // with this flag cleared.
  response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  if (request->data.nr == SYS_write) {
    // With failing_write 3, writes 1 and 2 go on, the third runs at_failing_write and fails, and
    // later ones fail without running it again.
    if (++writes_ >= faults_.failing_write) {
      if (writes_ == faults_.failing_write && faults_.at_failing_write) faults_.at_failing_write();
      // For EPIPE the write goes on to the kernel, since an error put in here would raise no
      // SIGPIPE.
      if (faults_.write_error != EPIPE) {
        response->flags = 0;
        response->error = -faults_.write_error;
      }
    }
  } else if (!opened_ && ReadString(request->pid, request->data.args[1]) == faults_.watched_open) {
    // The path is the second argument of openat and openat2 alike. Only the first match counts,
    // and the child stays held while on_open runs, so its changes are in place before the open
    // goes on.
    opened_ = true;
    if (faults_.on_open) faults_.on_open();
  }
  if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response) != 0 && errno == EINVAL &&
      response->flags != 0) {
    // A kernel that cannot let a call go on (before Linux 5.5): the call
    // fails instead, so that the child does not wait for ever.
    continue_refused_ = true;
    response->flags = 0;
    response->error = -ENOSYS;
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
  }
  return true;
}

const std::string& CallFilterRefusal() {
  // Empty when filters work here; the probe forks once per process and its answer is kept.
  static const std::string refusal = []() -> std::string {
    if (kArchitecture == 0) return "no system call filter for this architecture";
    // Declared before the supervisor, so that it outlives the thread that sets it.
    bool told = false;
    CallFaults faults;
    faults.watched_open = "kolvaxen-filter-probe";
    faults.on_open = [&] { told = true; };
    CallSupervisor supervisor(std::move(faults));
    pid_t pid = ::fork();
    if (pid < 0) return Failure("fork");
    if (pid == 0) {
      supervisor.InstallAndHandOver();
      ::openat(AT_FDCWD, "kolvaxen-filter-probe", O_RDONLY | O_CLOEXEC);
      _exit(0);
    }
    supervisor.Started();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Comes after waitpid, so that the child's open is answered before the thread stops, and
    // before `told` is read.
    supervisor.Finish();
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kRefusedStatus) {
      return "the kernel refuses a seccomp filter with a listener here";
    }
    if (supervisor.continue_refused()) {
      return "the kernel cannot let a supervised call go on (Linux 5.5 and later can)";
    }
    if (!told) return "the supervisor was not told of the probe's open";
    return std::string();
  }();
  return refusal;
}

int Openat2ErrorFromEnvironment() {
  const char* chosen = std::getenv("KOLVAXEN_TEST_OPENAT2");
  // Unset or empty means no refusal; another word throws, so that a misspelt one does not run the
  // suite without it.
  if (!chosen || !*chosen) return 0;
  if (std::strcmp(chosen, "ENOSYS") == 0) return ENOSYS;
  if (std::strcmp(chosen, "EPERM") == 0) return EPERM;
  throw std::runtime_error(std::string("KOLVAXEN_TEST_OPENAT2 is ENOSYS or EPERM, not ") + chosen);
}

namespace {

// A suite run once more on the open without openat2 is skipped as a whole
// where no filter can refuse it.
class Openat2RefusedByTheEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (Openat2ErrorFromEnvironment() != 0 && !CallFilterRefusal().empty()) {
      GTEST_SKIP() << "cannot refuse openat2 here: " << CallFilterRefusal();
    }
  }
};

// Registered during static initialisation, before the tests run; GoogleTest owns and deletes the
// object.
[[maybe_unused]] ::testing::Environment* const kOpenat2Environment =
    ::testing::AddGlobalTestEnvironment(new Openat2RefusedByTheEnvironment);

}  // namespace
}  // namespace kolvaxen::testing
