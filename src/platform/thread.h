// A thread of the platform's, started with the stack it is given rather
// than the system's default: on Linux that default is 8 MiB of address
// space for every thread, reserved whether it is used or not, which a
// limit on the address space (ulimit -v) soon runs out of.
#ifndef KOLVAXEN_PLATFORM_THREAD_H_
#define KOLVAXEN_PLATFORM_THREAD_H_

#include <cstddef>
#include <functional>
#include <memory>

namespace kolvaxen::platform {

class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }  // a thread still running is waited for
  Thread(Thread&& other) noexcept = default;
  Thread& operator=(Thread&& other) = delete;

  // Starts `run` on a new thread with a stack of `stack_bytes`; false when
  // the system gives no thread (or no memory for one), and then nothing
  // runs. A thread started here takes no interruption (interrupt.h): the
  // signal goes to the thread that decides.
  bool Start(std::function<void()> run, std::size_t stack_bytes);
  // Waits for the thread to end; nothing when none was started.
  void Join();

 private:
  struct Running;  // the system's handle and what runs there
  struct Forget {
    void operator()(Running* running) const;
  };
  std::unique_ptr<Running, Forget> running_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_THREAD_H_
