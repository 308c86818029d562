#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/interrupt.h"

namespace kolvaxen::platform {
namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM};

// The signal noted, or 0; written by the handler, which may only touch a
// lock-free atomic.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Whether a CaughtInterruptions lives: only then does a noted one count.
std::atomic<bool> catching{false};

void Note(int signal) { noted.store(signal, std::memory_order_relaxed); }

}  // namespace

CaughtInterruptions::CaughtInterruptions() {
  noted.store(0, std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_handler = &Note;
  sigemptyset(&action.sa_mask);
  // The handler is taken away as it runs: a second interruption ends the
  // process at once. A call it breaks into goes on, as if not interrupted.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (int signal : kInterruptions) ::sigaction(signal, &action, nullptr);
  catching.store(true, std::memory_order_relaxed);
}

CaughtInterruptions::~CaughtInterruptions() {
  catching.store(false, std::memory_order_relaxed);
  for (int signal : kInterruptions) ::signal(signal, SIG_DFL);
}

bool Interrupted() {
  return catching.load(std::memory_order_relaxed) && noted.load(std::memory_order_relaxed) != 0;
}

void EndAsInterrupted() {
  int signal = noted.load(std::memory_order_relaxed);
  if (signal == 0) signal = SIGINT;
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // Not reached: the default action of both signals ends the process.
  ::_exit(128 + signal);
}

}  // namespace kolvaxen::platform
