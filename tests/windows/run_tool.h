// Runs the built kolvaxen.exe as a user at a command prompt would, with a
// literal command line (no shell re-quotes it), on real trees in temporary
// directories, and hands back exactly what it wrote.
#ifndef KOLVAXEN_TESTS_WINDOWS_RUN_TOOL_H_
#define KOLVAXEN_TESTS_WINDOWS_RUN_TOOL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kolvaxen::testing {

// kolvaxen.exe, or the build that KOLVAXEN_TEST_PROGRAM names beside it.
std::string ProgramUnderTest();

struct ToolRun {
  std::string command_line;         // UTF-8, the program's name first
  std::string input;                // fed to standard input, then closed
  std::string working_directory;    // UTF-8; the caller's when empty
  bool no_input = false;            // no standard input handle at all
  bool output_reader_gone = false;  // standard output a pipe nobody reads
  void* output_console = nullptr;   // standard output this inheritable console HANDLE instead
  void* error_console = nullptr;    // the same for standard error
  std::string program = ProgramUnderTest();  // beside the running test program
};

struct ToolResult {
  std::string output;
  std::string error;
  std::uint32_t exit_code = 0;
};

// The tool is the program (kolvaxen.exe) beside the running test program.
ToolResult RunTool(const ToolRun& run);

// The usual run: a command line in a working directory, with input.
ToolRun Line(std::string command_line, std::string working_directory = "", std::string input = "");

// A temporary directory, removed with everything in it at the end. Paths
// below it are relative, UTF-8, with "\" between names.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Creates a file (and the directories above it); a path ending in "\"
  // makes a directory. `attributes` are FILE_ATTRIBUTE_* bits set
  // afterwards. The name is taken literally ("odd." keeps its dot).
  void Add(const std::string& relative, std::uint32_t attributes = 0,
           const std::string& content = "x") const;
  // Makes `relative` a link to the directory `target` (both below this
  // one): a junction where the system can make one, else (under Wine) a
  // symbolic link of the host. False when neither can be made.
  bool AddDirectoryLink(const std::string& relative, const std::string& target) const;
  // Every path below the directory, relative, directories ending in "\",
  // in byte order; links are listed but not entered.
  std::vector<std::string> Tree() const;

 private:
  std::string path_;
};

}  // namespace kolvaxen::testing

#endif  // KOLVAXEN_TESTS_WINDOWS_RUN_TOOL_H_
