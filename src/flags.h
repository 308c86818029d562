// The option flags: set while the command line is read, before any output,
// and only read afterwards.
#ifndef KOLVAXEN_FLAGS_H_
#define KOLVAXEN_FLAGS_H_

namespace kolvaxen {

extern bool ShowHelp;  // "?": the help text instead of asking and cleaning
extern bool Silent;    // "S": no banner and no question
extern bool Verbose;   // "V": list every project directory and every entry handed to deletion
extern bool Wait;      // "W": the closing prompt and a wait for one line
extern bool DryRun;    // "N": list what would go, with a total; ask nothing, delete nothing
extern bool Summary;   // "Z": a total of what was deleted after the cleaning
extern bool OutputDirectories;  // "A": projects' __history, __recovery and output directories too

void ClearFlags();

}  // namespace kolvaxen

#endif  // KOLVAXEN_FLAGS_H_
