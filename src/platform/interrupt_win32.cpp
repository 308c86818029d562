#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace kolvaxen::platform {
namespace {

std::atomic<bool> noted{false};
// Whether a CaughtInterruptions lives: only then does a noted one count.
std::atomic<bool> catching{false};

// Called on a thread of the system's own. The first Ctrl-C or Ctrl-Break
// is noted and handled; a second goes on to the system's handler, which
// ends the process at once. Closing the console, logging off and shutting
// down are the system's, as without.
BOOL WINAPI Note(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return noted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

CaughtInterruptions::CaughtInterruptions() {
  noted = false;
  ::SetConsoleCtrlHandler(&Note, TRUE);
  catching = true;
}

CaughtInterruptions::~CaughtInterruptions() {
  catching = false;
  ::SetConsoleCtrlHandler(&Note, FALSE);
}

bool Interrupted() { return catching && noted; }

void EndAsInterrupted() { ::ExitProcess(STATUS_CONTROL_C_EXIT); }

}  // namespace kolvaxen::platform
