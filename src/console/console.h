// Every character the system shows goes through here: converted to what the
// console shows just before it is written, and flushed at once, so that a
// question stands on the screen before the answer is read.
#ifndef KOLVAXEN_CONSOLE_CONSOLE_H_
#define KOLVAXEN_CONSOLE_CONSOLE_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/console/standard_streams.h"
#include "platform/platform.h"

namespace kolvaxen {

// A failed write to standard output or read from standard input. It ends the
// run; what() is the one-line report for standard error.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string ToOem(const std::string& text);

// A name or path from outside the tool (the file system, the command line)
// as it may be shown: when standard output is a terminal, each control
// character (0x00 to 0x1F, 0x7F, U+0080 to U+009F) and each byte that is not
// part of a well-formed character of the terminal's character set becomes
// "?", so that no name can steer the terminal or break a line; elsewhere it
// stays byte for byte. Apply it to each such piece before joining it with
// the tool's own texts.
std::string ShownName(std::string_view name);

// The terminal's rule of ShownName for a terminal of `charset`.
std::string ShownOnTerminal(std::string_view name, platform::Charset charset);

// Each throws ConsoleError when the write fails.
void WriteOem(const std::string& text);
void WriteLineOem(const std::string& text);
void NewLineWriteOem(const std::string& text);

// One line from standard input without its line end; the empty text at the
// end of input. Throws ConsoleError when reading fails.
std::string ReadLineOrEmpty();

// Where the written bytes go; standard output unless a test says otherwise.
using OutputSink = bool (*)(std::string_view bytes, std::string* error);
void SetOutputSink(OutputSink sink);

}  // namespace kolvaxen

#endif  // KOLVAXEN_CONSOLE_CONSOLE_H_
