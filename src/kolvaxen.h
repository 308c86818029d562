// The run: the command line, the help text or the question, the cleaning
// once per pattern, and the closing wait.
#ifndef KOLVAXEN_KOLVAXEN_H_
#define KOLVAXEN_KOLVAXEN_H_

#include <string>
#include <vector>

#include "platform/file_system/file_system.h"

namespace kolvaxen {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitConsoleFailure = 1;
// Memory ran out beyond what one option file needs: the run ended there.
constexpr int kExitOutOfMemory = 1;
// Refused before anything happens: a pattern holds a path, or the target is
// no directory that can be searched.
constexpr int kExitRefused = 2;
// The target could no longer be reached during the cleaning: it ended there.
constexpr int kExitTargetLost = 3;
// The user interrupted the cleaning (platform/interrupt.h): it ended at its
// next safe point, and the process ends as the interruption would have
// (EndAsInterrupted), which a shell tells as 130 after Ctrl-C.
constexpr int kExitInterrupted = 130;

// The pattern list: sorted by the platform's pattern order, and a pattern
// that compares equal to one already held is not added again.
class PatternList {
 public:
  void Add(std::string pattern);
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

std::string WithBackslash(const std::string& path);

// `fallback` when there are fewer than `index` arguments or argument `index`
// begins an option cluster; otherwise WithBackslash of that argument.
std::string ParamOrDefault(const std::vector<std::string>& arguments, int index,
                           const std::string& fallback);

// Runs the whole program on the given arguments (the program's name not
// included) and returns the exit status.
int RunKolvaxen(const std::vector<std::string>& arguments, FileSystem& fs);

// What main returns after RunKolvaxen returned `status`: that status, or,
// after an interruption, nothing: the process ends as the interruption
// would have ended it.
int ProcessExit(int status);

}  // namespace kolvaxen

#endif  // KOLVAXEN_KOLVAXEN_H_
