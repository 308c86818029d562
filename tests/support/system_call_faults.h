// Faults a run of the tool meets in its own system calls, arranged by a
// seccomp filter that the child installs just before it starts the tool:
// openat2 refused, as a kernel before 5.6 or a container's filter refuses
// it; a name swapped at the very moment the tool opens it; and standard
// output failing at a write of a given number. What needs a decision at the
// moment of the call (the swap, the count of writes) goes to a supervisor
// thread in the test process through a user notification, which lets the
// call go on once it is done.
#ifndef KOLVAXEN_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H_
#define KOLVAXEN_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H_

#include <linux/filter.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kolvaxen::testing {

struct CallFaults {
  static constexpr int kAsTheEnvironmentSays = -1;  // Openat2ErrorFromEnvironment()
  // openat2 answers this error (ENOSYS, EPERM) without running; 0: it runs.
  int openat2_error = kAsTheEnvironmentSays;
  // When the tool first opens an entry by this exact name (openat or
  // openat2), `on_open` runs here before the open goes on.
  std::string watched_open;
  std::function<void()> on_open;
  // The write to standard output of this number (from 1) and every one
  // after it fail with `write_error`; 0: none fails. `at_failing_write`
  // runs here first. With EPIPE the error is not answered: the call goes
  // on, to meet whatever `at_failing_write` made of the reader.
  int failing_write = 0;
  int write_error = 0;
  std::function<void()> at_failing_write;

  bool any() const { return openat2_error > 0 || !watched_open.empty() || failing_write > 0; }
};

// Why this machine cannot run a tool under such a filter (no seccomp, no
// user notifications that let a call go on, before Linux 5.5); empty when
// it can. Asked once, in a child of its own.
const std::string& CallFilterRefusal();

// openat2's answer for every run of the tool that asks for no other, from
// the environment variable KOLVAXEN_TEST_OPENAT2 ("ENOSYS", "EPERM"): so
// that a suite can be run once more on the open without openat2.
int Openat2ErrorFromEnvironment();

// One run's filter and, where it needs one, its supervisor. Made before the
// fork; the child calls InstallAndHandOver() last before exec, the parent
// Started() once forked and Finish() once the child has ended.
class CallSupervisor {
 public:
  explicit CallSupervisor(CallFaults faults);
  ~CallSupervisor();
  CallSupervisor(const CallSupervisor&) = delete;
  CallSupervisor& operator=(const CallSupervisor&) = delete;

  // In the child: only system calls, nothing that allocates; nothing at all
  // without a fault. Ends the child with status 123 when the filter is
  // refused.
  void InstallAndHandOver() const;
  void Started();
  void Finish();

  // Whether the kernel refused to let a call go on (checked by the probe).
  bool continue_refused() const { return continue_refused_; }

 private:
  bool Notifies() const;
  void Supervise(int listener);
  bool Answer(int listener);

  CallFaults faults_;
  std::vector<sock_filter> program_;
  int child_end_ = -1;   // where the child hands its listener over
  int parent_end_ = -1;  // where the supervisor receives it
  int stop_[2] = {-1, -1};
  bool opened_ = false;
  bool continue_refused_ = false;
  int writes_ = 0;
  std::thread supervisor_;
};

}  // namespace kolvaxen::testing

#endif  // KOLVAXEN_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H_
