// The process on POSIX systems (Linux first): the locale, the arguments as
// the shell split them, the order of patterns, the case rule of names.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>

#include "platform/console/standard_streams.h"
#include "platform/platform.h"

namespace kolvaxen::platform {

const char kDirectorySeparator = '/';
const char kLineEnd[] = "\n";
const char kHelpUsageLine[] = "Aufruf:    kolvaxen ZielPfad Wildcards [-Optionen]";
const char kHelpExampleLine[] = "           kolvaxen ~/Work '*.~*' '*.DCU' '*.DSK' '*.EXE' -VW";
const char kPatternPathChars[] = "/";

namespace {

#ifdef M_ARENA_MAX
// Under a limit on the address space: the walk's (the main arena) and one
// beside it for the workers.
constexpr int kArenasUnderALimit = 2;
// Otherwise one for each worker, as many as there are processors, at most
// these: workers building listings side by side wait for each other on a
// shared arena's lock (the walk alone of the benchmark's tree, warm, 8
// workers: 34 ms with two arenas, 27 with nine).
constexpr std::size_t kMostWorkersArenas = 16;

int Arenas() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) {
    return kArenasUnderALimit;
  }
  return 1 + static_cast<int>(std::min(UsableProcessors(), kMostWorkersArenas));
}
#endif

}  // namespace

std::string ErrorText(ErrorCode error) { return std::strerror(error); }

void InitProcess() {
#ifdef M_ARENA_MAX
  // glibc gives each thread that allocates an arena of its own, each a
  // reservation of 64 MiB of address space or more: a run of a few dozen
  // threads would reserve gigabytes for the few MiB it uses, and fail
  // under a limit on the address space (ulimit -v). Without a limit, each
  // worker may have one.
  ::mallopt(M_ARENA_MAX, Arenas());
#endif
  std::setlocale(LC_CTYPE, "");
  // The system's reasons for failures in the user's language.
  std::setlocale(LC_MESSAGES, "");
  InitStandardStreams();
  // A reader that has gone away is a failed write, reported like any other.
  std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  }
  return arguments;
}

bool IsOptionCluster(const std::string& argument, int index) {
  // A first argument beginning with "/" is an absolute path; after it no
  // pattern can hold "/", so "/" begins a cluster as on Windows.
  return !argument.empty() && (argument[0] == '-' || (index >= 2 && argument[0] == '/'));
}

int ComparePatterns(const std::string& a, const std::string& b) {
  // Symbols and punctuation before digits, digits before letters, bytes from
  // 0x80 up last; ASCII letters compare upper-cased.
  auto rank = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    int group = u >= 0x80 ? 3 : (u >= 'A' && u <= 'Z') ? 2 : (u >= '0' && u <= '9') ? 1 : 0;
    return group * 256 + u;
  };
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    int order = rank(a[i]) - rank(b[i]);
    if (order != 0) return order;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

char32_t FoldCase(char32_t character) {
  return character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
}

std::size_t UsableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace kolvaxen::platform
