// Runs the built tool as a user would, on real trees in temporary
// directories, and hands back exactly what it wrote.
#ifndef KOLVAXEN_TESTS_E2E_RUN_TOOL_H_
#define KOLVAXEN_TESTS_E2E_RUN_TOOL_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system_call_faults.h"

namespace kolvaxen::testing {

struct ToolRun {
  std::vector<std::string> arguments;
  std::string input;                    // fed to standard input, then closed
  bool close_input = false;             // standard input closed instead
  std::string output_to;                // a path for standard output instead of a pipe
  bool close_output = false;            // standard output closed
  bool output_reader_gone = false;      // a pipe whose reader has already gone
  bool output_to_terminal = false;      // a pseudo-terminal that passes every byte as written
  bool error_to_terminal = false;       // the same for standard error (not both)
  unsigned short terminal_columns = 0;  // that terminal's width, when not 0
  std::string working_directory;        // the caller's when empty
  std::vector<std::string> environment{"LC_ALL=C.UTF-8"};
  long max_open_files = 0;  // ulimit -n when non-zero
  // When not negative: exactly this many descriptors beside the standard
  // streams, numbered from 3 up and open on /dev/null, as a caller that
  // leaves its own open hands them down; every other one is closed.
  int inherited_descriptors = -1;
  std::string binary;  // the built tool when empty
  // A pipe of one page whose reader takes the first line and goes, as
  // "| head -1" does.
  bool output_read_first_line = false;
  long max_output_bytes = 0;   // a file-size limit for output_to when non-zero
  long max_address_space = 0;  // ulimit -v, in bytes, when non-zero
  // Run under this user and group id instead (when the tests run as root),
  // from a copy of the tool in a directory that user can reach.
  std::optional<std::pair<uid_t, gid_t>> user;
  // What the tool meets in its system calls; openat2 refused as the
  // environment says unless set. With a write to standard output failing
  // with EPIPE, the pipe's reader takes what was written before that write
  // and goes just before it.
  CallFaults faults;
  // When non-zero: in a user namespace of its own that maps this many user
  // and group ids from the caller's up to 0 and up there, 1 making the
  // caller root there and mapping no one else, as "unshare -r" does; more
  // only when the tests run as root (see UserNamespaceRefusal).
  unsigned own_user_namespace_ids = 0;
};

struct ToolResult {
  std::string output;
  std::string error;
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;
};

ToolResult RunTool(const ToolRun& run);

// Whether a limit of `max_open_files` (none when 0) leaves a sanitized
// build the descriptors its runtime opens beside the program's own
// (AddressSanitizer and UndefinedBehaviorSanitizer open a pipe for each
// memory check they cannot answer otherwise); always in a plain build.
bool LimitLeavesRoomForTheBuild(long max_open_files);

// What a terminal's line shows once `bytes` have been written to it from its
// start (a character a cell, "\r" back to the start), without the blanks at
// its end, and the most cells it ever reached.
struct Screen {
  std::string line;
  std::size_t widest = 0;
};
Screen Show(const std::string& bytes);

// The tool at a terminal as a user runs it there: a pseudo-terminal is its
// controlling terminal and its standard input, output and error, with the
// terminal's own modes but for output processing (the bytes arrive as
// written). What it shows is read as it comes, keys are typed as on a
// keyboard (Ctrl-C, "\x03", sends SIGINT, as a terminal does), and every
// wait has a time limit. Uses the run's arguments, binary, environment and
// working directory.
class TerminalSession {
 public:
  explicit TerminalSession(const ToolRun& run);
  ~TerminalSession();  // a tool still running is killed
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Reads what the tool shows until all it has shown holds `text`, or until
  // `limit` has passed or the tool has closed the terminal; whether it
  // holds it.
  bool WaitFor(const std::string& text, int limit_ms);
  void Type(const std::string& keys);
  void Signal(int signal);
  // Reads to the end and waits for the tool, for at most `limit_ms`; then
  // it is killed. `output` is everything the terminal showed, the typed
  // keys' echo included.
  ToolResult End(int limit_ms);

  const std::string& shown() const { return shown_; }

 private:
  // Reads what is there, waiting at most `wait_ms`; false at the end.
  bool ReadSome(int wait_ms);

  int terminal_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string shown_;
};

// Whether a run can be held to an address space of a few hundred MB: not a
// sanitized build, whose runtime reserves terabytes for its shadow memory.
bool BuildFitsASmallAddressSpace();

// Why the tool cannot run in a user namespace of its own that maps `ids`
// ids here (ToolRun::own_user_namespace_ids): empty when it can, else a
// reason to skip with.
std::string UserNamespaceRefusal(unsigned ids);

// The tool the tests run: the built one, or the one that the environment
// variable KOLVAXEN_TEST_BINARY names.
const std::string& ToolBinary();

// The usual run: arguments, standard input, and the working directory.
ToolRun Args(std::vector<std::string> arguments, std::string input = "",
             std::string working_directory = "");

// Why the tests cannot run the tool in locale `name`: empty when the machine
// has it, else a reason to skip with.
std::string MissingLocale(const std::string& name);

// An unprivileged user for tests about permissions: nobody when the tests
// run as root, else the user running them; none when root has no such user.
std::optional<std::pair<uid_t, gid_t>> UnprivilegedUser();

// Every path below `root`, relative to it and sorted; directories end in
// "/", links are listed as they are and never followed.
std::vector<std::string> ListTree(const std::string& root);

// A temporary directory, removed with everything in it at the end. It lies
// where any user may reach it (once its own mode lets them).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Creates a file (and the directories above it) below the directory;
  // a path ending in "/" makes a directory.
  void Add(const std::string& relative, const std::string& content = "") const;
  // ListTree of the directory.
  std::vector<std::string> Tree() const;

 private:
  std::string path_;
};

}  // namespace kolvaxen::testing

#endif  // KOLVAXEN_TESTS_E2E_RUN_TOOL_H_
