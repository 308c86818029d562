// Everything that differs between Windows and POSIX. The run flow, the
// console and the cleaning call only what is declared here; exactly one of
// posix.cpp and win32.cpp provides it.
#ifndef KOLVAXEN_PLATFORM_PLATFORM_H_
#define KOLVAXEN_PLATFORM_PLATFORM_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system/file_system.h"

namespace kolvaxen::platform {

// Conventions of the platform's command line and paths.
extern const char kDirectorySeparator;  // appended by WithBackslash
extern const char kLineEnd[];           // "\n" or "\r\n"
extern const char kHelpUsageLine[];     // line 2 of the help text
extern const char kHelpExampleLine[];   // line 5 of the help text
extern const char kPatternPathChars[];  // characters that make a pattern a path

// Prepares the process: locale, console code page, no death by SIGPIPE.
void InitProcess();

// The arguments, the program's own name not counted and empty arguments
// dropped. On Windows they come from the raw command line; argc/argv are used
// on POSIX only.
std::vector<std::string> Arguments(int argc, char** argv);

// Whether argument number `index` (from 1) begins an option cluster.
bool IsOptionCluster(const std::string& argument, int index);

// The order of the pattern list: negative, zero or positive. Zero means the
// two patterns count as the same.
int ComparePatterns(const std::string& a, const std::string& b);

// The character that the platform's file names take `character` (a Unicode
// code point) for when they ignore case: on Windows the system's simple
// one-to-one upper-casing, as its file systems compare names ("ü" is "Ü",
// "ß" stays "ß", a character beyond the BMP stays itself); on POSIX only
// the letters a to z are upper-cased.
char32_t FoldCase(char32_t character);

// Whether two UTF-8 names are the same name once case is ignored by the
// platform's rule (FoldCase, character by character; a byte that begins no
// UTF-8 character matches only itself).
bool EqualNamesIgnoringCase(std::string_view a, std::string_view b);

// A built-in message (kept as UTF-8) in the text form that ToConsole expects.
std::string MessageText(std::string_view utf8);

// Which bytes form the characters a terminal shows.
enum class Charset {
  kUtf8,        // well-formed UTF-8
  kSingleByte,  // every byte from 0xA0 up is a character; 0x80 to 0x9F are controls
  kAscii,       // bytes below 0x80 only
};

// The character set of the terminal (the console on Windows) that standard
// output is, decided once by InitProcess; none when the output goes to a
// file or a pipe.
std::optional<Charset> OutputTerminal();

// Text in the form in which WriteStandardOutput writes it: as it is on
// POSIX; on Windows as it is for a console, and in the OEM code page when
// the output is redirected.
std::string ToConsole(const std::string& text);

// The system's text for an error code, in the text form that ToConsole
// expects (the locale's language where the system has it).
std::string ErrorText(ErrorCode error);

// Writes all of `bytes` (made by ToConsole) to standard output at once: to
// a Windows console by character, so that each shows as itself in any code
// page, anywhere else byte for byte. False on failure, with the reason in
// *error.
bool WriteStandardOutput(std::string_view bytes, std::string* error);

// Writes a one-line report to standard error; failures are ignored.
void WriteStandardError(std::string_view line);

enum class ReadResult { kLine, kEndOfInput, kError };

// Reads one line from standard input without its line end (LF, or CR LF).
// Keeps at most `max_kept` bytes of a longer line and discards the rest.
ReadResult ReadStandardInputLine(std::string* line, std::size_t max_kept, std::string* error);

// How many workers delete beside the walk, and after how many deletions in
// a run they start: a run that deletes a handful of files never starts one.
struct DeletionPoolSize {
  std::size_t workers;  // none: every deletion on the walking thread
  std::size_t start_after;
};

// The processors this process may run on.
std::size_t UsableProcessors();

// A worker for each usable processor, up to where more stop paying; none on
// a single processor.
inline DeletionPoolSize DefaultDeletionPoolSize() {
  constexpr std::size_t kMostWorkers = 8;
  constexpr std::size_t kStartAfter = 128;
  std::size_t processors = UsableProcessors();
  return DeletionPoolSize{processors < 2 ? 0 : std::min(processors, kMostWorkers), kStartAfter};
}

// The real file system. A root is opened by its path (it may be a link the
// user named); everything below it is reached through the directories above
// it, never by a path string again.
std::unique_ptr<FileSystem> NewRealFileSystem(
    DeletionPoolSize pool_size = DefaultDeletionPoolSize());

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_PLATFORM_H_
