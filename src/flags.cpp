#include "flags.h"

namespace kolvaxen {

bool ShowHelp = false;
bool Silent = false;
bool Verbose = false;
bool Wait = false;

void ClearFlags() { ShowHelp = Silent = Verbose = Wait = false; }

}  // namespace kolvaxen
