/*
 * Holds the process-wide option flags and resets them together, so each run starts from defaults.
 */
#include "flags.h"

namespace kolvaxen {

bool ShowHelp = false;
bool Silent = false;
bool Verbose = false;
bool Wait = false;
bool DryRun = false;
bool Summary = false;
bool OutputDirectories = false;

void ClearFlags() {
  ShowHelp = Silent = Verbose = Wait = DryRun = Summary = OutputDirectories = false;
}

}  // namespace kolvaxen
