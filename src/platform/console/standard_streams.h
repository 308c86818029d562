// Standard output, standard error and standard input as the platform has
// them: the character set of a terminal, a Windows console written by
// character, the conversion of the tool's messages. console_posix.cpp or
// console_win32.cpp provides it.
#ifndef KOLVAXEN_PLATFORM_CONSOLE_STANDARD_STREAMS_H_
#define KOLVAXEN_PLATFORM_CONSOLE_STANDARD_STREAMS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kolvaxen::platform {

// Looks at the standard streams once, for InitProcess, after the locale has
// been taken.
void InitStandardStreams();

// A built-in message (kept as UTF-8) in the text form that ToConsole expects.
std::string MessageText(std::string_view utf8);

// Which bytes form the characters a terminal shows.
enum class Charset {
  kUtf8,        // well-formed UTF-8
  kSingleByte,  // every byte from 0xA0 up is a character; 0x80 to 0x9F are controls
  kAscii,       // bytes below 0x80 only
};

// The character set of the terminal (the console on Windows) that standard
// output is, decided once by InitStandardStreams; none when the output goes to a
// file or a pipe.
std::optional<Charset> OutputTerminal();

// Text in the form in which WriteStandardOutput writes it: as it is on
// POSIX; on Windows as it is for a console, and in the OEM code page when
// the output is redirected.
std::string ToConsole(const std::string& text);

// Writes all of `bytes` (made by ToConsole) to standard output at once: to
// a Windows console by character, so that each shows as itself in any code
// page, anywhere else byte for byte. False on failure, with how many bytes
// got through in *written and the reason in *error.
bool WriteStandardOutput(std::string_view bytes, std::size_t* written, std::string* error);

// Writes a one-line report to standard error; failures are ignored.
void WriteStandardError(std::string_view line);

// The character set of the terminal (the console on Windows) that standard
// error is, decided once by InitStandardStreams; none when it goes to a file
// or a pipe.
std::optional<Charset> ErrorTerminal();

// How many columns that terminal has now; 0 when it does not say.
std::size_t ErrorTerminalWidth();

// Whether standard input is a terminal (a console), which echoes the
// answer typed there; decided once by InitStandardStreams.
bool InputIsTerminal();

// Writes `text` (built-in messages in MessageText form) to standard error
// as it is, no line end added: to a console by character. Failures are
// ignored.
void WriteStandardErrorText(std::string_view text);

enum class ReadResult { kLine, kEndOfInput, kError };

// Reads one line from standard input without its line end (LF, or CR LF).
// Keeps at most `max_kept` bytes of a longer line and discards the rest.
ReadResult ReadStandardInputLine(std::string* line, std::size_t max_kept, std::string* error);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_CONSOLE_STANDARD_STREAMS_H_
