// Every character the system shows goes through here: converted to what the
// console shows, and written at once, or, during a run, held and written in
// whole lines or blocks (held_output.h), and always before a question is
// read, before anything goes to standard error and at the end.
#ifndef KOLVAXEN_CONSOLE_CONSOLE_H_
#define KOLVAXEN_CONSOLE_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// Each throws ConsoleError when the write fails (where the output is held,
// maybe later, when it is written).
void WriteOem(const std::string& text);
void WriteLineOem(const std::string& text);
void NewLineWriteOem(const std::string& text);

// While it lives (the run), the output is held: on a terminal it is written
// where the walk moves to the next directory, elsewhere in blocks; what
// waits for it (AfterOutput) also goes at each directory. Whatever is left
// when it ends, after a failure, is dropped: flush first.
class HeldConsoleOutput {
 public:
  HeldConsoleOutput();
  ~HeldConsoleOutput();
  HeldConsoleOutput(const HeldConsoleOutput&) = delete;
  HeldConsoleOutput& operator=(const HeldConsoleOutput&) = delete;
};

// Writes everything held, then runs what waited for it. Throws ConsoleError
// when the write fails, having run only what waited for the bytes that got
// through.
void FlushOutput();
// Whether anything is held.
bool OutputHeld();
// Where the walk moves to the next directory, so that a closed output is
// noticed before that directory is touched when deletions wait for it.
void OutputAtNextDirectory();
// Before a decision that must see every deletion handed over: what waits
// for the output is done (its bytes written first).
void HandOverWaiting();
// Runs `action` once everything written so far has reached the output; at
// once when nothing is held; never, when that output fails.
void AfterOutput(std::function<void()> action);
// Where everything written so far ends: a mark for AfterOutputEach.
std::uint64_t OutputMark();
// Many things in one action, each to be done once what was written before
// its mark (OutputMark, ascending) has reached the output: `action(n)` for
// all of them then, at once when nothing is held; when the output fails,
// for the first n whose bytes went, never for the rest.
void AfterOutputEach(std::vector<std::uint64_t> marks, std::function<void(std::size_t)> action);

// One line from standard input without its line end; the empty text at the
// end of input. Throws ConsoleError when reading fails.
std::string ReadLineOrEmpty();

// Where the written bytes go; standard output unless a test says otherwise.
// On failure, how many bytes went in *written and the reason in *error.
using OutputSink = bool (*)(std::string_view bytes, std::size_t* written, std::string* error);
void SetOutputSink(OutputSink sink);

}  // namespace kolvaxen

#endif  // KOLVAXEN_CONSOLE_CONSOLE_H_
