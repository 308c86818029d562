#include "flags.h"

namespace kolvaxen {

bool ShowHelp = false;
bool Silent = false;
bool Verbose = false;
bool Wait = false;
bool DryRun = false;
bool Summary = false;

void ClearFlags() { ShowHelp = Silent = Verbose = Wait = DryRun = Summary = false; }

}  // namespace kolvaxen
