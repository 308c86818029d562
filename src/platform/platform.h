// The process as the platform has it: its conventions, its start, its
// arguments and their order, the case rule of its names, the texts of its
// errors and the processors it may use. The platform's console is declared
// in console/standard_streams.h, its file system in file_system/; CMake
// builds each of them from the sources of one system
// (process_posix.cpp or process_win32.cpp here).
#ifndef KOLVAXEN_PLATFORM_PLATFORM_H_
#define KOLVAXEN_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_code.h"

namespace kolvaxen::platform {

// Conventions of the platform's command line and paths.
extern const char kDirectorySeparator;  // appended by WithBackslash
extern const char kLineEnd[];           // "\n" or "\r\n"
extern const char kHelpUsageLine[];     // line 2 of the help text
extern const char kHelpExampleLine[];   // line 5 of the help text
extern const char kPatternPathChars[];  // characters that make a pattern a path

// Prepares the process: locale, standard streams, no death by SIGPIPE, and
// (glibc) allocation that reserves no arena for every thread.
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

// A hash of a name that is the same for every two names that
// EqualNamesIgnoringCase takes for the same: of the folded characters, and
// of the bytes that begin no character as they are.
std::uint64_t HashNameIgnoringCase(std::string_view name);

// A name with each character folded (FoldCase) and written again in UTF-8,
// the bytes that begin no character as they are: two names are equal
// ignoring case exactly when these are equal.
std::string FoldedName(std::string_view name);

// The system's text for an error code, in the text form that ToConsole
// expects (the locale's language where the system has it).
std::string ErrorText(ErrorCode error);

// The processors this process may run on.
std::size_t UsableProcessors();

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_PLATFORM_H_
