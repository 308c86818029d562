// The user's interruption of a run: Ctrl-C (SIGINT) and SIGTERM on POSIX,
// the console's Ctrl-C and Ctrl-Break on Windows. While a cleaning runs,
// the first one is noted rather than ending the process at once: the run
// stops at its next safe point, settles what is in flight, writes what it
// holds, and then ends as the interruption would have ended it. A second
// one ends the process at once, as without.
#ifndef KOLVAXEN_PLATFORM_INTERRUPT_H_
#define KOLVAXEN_PLATFORM_INTERRUPT_H_

namespace kolvaxen::platform {

// While it lives, interruptions are noted (none noted before counts); then
// they end the process again as by default.
class CaughtInterruptions {
 public:
  CaughtInterruptions();
  ~CaughtInterruptions();
  CaughtInterruptions(const CaughtInterruptions&) = delete;
  CaughtInterruptions& operator=(const CaughtInterruptions&) = delete;
};

// Whether an interruption has been noted while caught, asked by the thread
// that decides; false again once the CaughtInterruptions has gone.
bool Interrupted();

// Ends the process as the noted interruption would have: by the signal's
// own default action on POSIX (a shell sees 130 after Ctrl-C), with
// STATUS_CONTROL_C_EXIT on Windows, as the console ends a program.
[[noreturn]] void EndAsInterrupted();

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_INTERRUPT_H_
