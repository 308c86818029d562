// Standard output, error and input on Windows: a console is written by
// character, other output in the OEM code page.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/console/line_reader.h"
#include "platform/console/standard_streams.h"
#include "platform/console/win32_console.h"
#include "platform/platform.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

using win32::Encoded;
using win32::Output;
using win32::OutputOf;
using win32::Write;

namespace {

// Writes all of `text` in pieces through write(piece, length, &written),
// a call named `call` that writes at most `limit` units at once; how many
// units went in *done.
template <typename Char, typename WritePiece>
bool WriteInPieces(std::basic_string_view<Char> text, std::size_t limit, const char* call,
                   WritePiece write, std::string* error, std::size_t* done) {
  *done = 0;
  while (!text.empty()) {
    std::size_t piece = std::min(text.size(), limit);
    // A surrogate pair is never split between two writes.
    if constexpr (sizeof(Char) == sizeof(wchar_t)) {
      if (piece < text.size() && IS_HIGH_SURROGATE(text[piece - 1])) --piece;
    }
    DWORD written = 0;
    if (!write(text.data(), static_cast<DWORD>(piece), &written)) {
      if (error) *error = ErrorText(static_cast<ErrorCode>(GetLastError()));
      return false;
    }
    if (written == 0) {
      if (error) *error = std::string(call) + " wrote nothing";
      return false;
    }
    text.remove_prefix(written);
    *done += written;
  }
  return true;
}

bool WriteAll(HANDLE handle, std::string_view bytes, std::string* error, std::size_t* written) {
  auto write = [&](const char* piece, DWORD length, DWORD* wrote) {
    return WriteFile(handle, piece, length, wrote, nullptr) != 0;
  };
  return WriteInPieces(bytes, 1 << 20, "WriteFile", write, error, written);
}

// Writes UTF-8 text to a console as the characters it holds; how many of
// its bytes got through in *written.
bool WriteConsoleText(HANDLE console, std::string_view utf8, std::string* error,
                      std::size_t* written) {
  std::wstring wide = Wide(utf8);
  auto write = [&](const wchar_t* piece, DWORD length, DWORD* wrote) {
    return WriteConsoleW(console, piece, length, wrote, nullptr) != 0;
  };
  std::size_t units = 0;
  bool all = WriteInPieces(std::wstring_view(wide), 8192, "WriteConsoleW", write, error, &units);
  *written = all ? utf8.size() : Narrow(std::wstring_view(wide).substr(0, units)).size();
  return all;
}

// Whether standard output is a console, decided once by InitProcess.
bool& OutputIsConsole() {
  static bool console = false;
  return console;
}

// The same for standard error and standard input.
bool& ErrorIsConsole() {
  static bool console = false;
  return console;
}

bool& InputIsConsole() {
  static bool console = false;
  return console;
}

Output StandardOutput() { return Output{GetStdHandle(STD_OUTPUT_HANDLE), OutputIsConsole()}; }

long ReadStandardInput(char* buffer, std::size_t size, std::string* error) {
  DWORD got = 0;
  if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &got, nullptr)) {
    return static_cast<long>(got);
  }
  DWORD code = GetLastError();
  // The writing end of a pipe has been closed: the end of input.
  if (code == ERROR_BROKEN_PIPE) return 0;
  *error = ErrorText(static_cast<ErrorCode>(code));
  return -1;
}

}  // namespace

void InitStandardStreams() {
  OutputIsConsole() = OutputOf(GetStdHandle(STD_OUTPUT_HANDLE)).console;
  ErrorIsConsole() = OutputOf(GetStdHandle(STD_ERROR_HANDLE)).console;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  InputIsConsole() =
      input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0;
}

std::string MessageText(std::string_view utf8) { return std::string(utf8); }

namespace win32 {

Output OutputOf(HANDLE handle) {
  DWORD mode;
  return Output{handle, handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                            GetConsoleMode(handle, &mode) != 0};
}

std::string Encoded(const Output& output, const std::string& utf8) {
  if (output.console) return utf8;
  std::wstring wide = Wide(utf8);
  if (wide.empty()) return std::string();
  int size = static_cast<int>(wide.size());
  int length = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, wide.data(), size, converted.data(), length, nullptr, nullptr);
  return converted;
}

bool Write(const Output& output, std::string_view encoded, std::string* error,
           std::size_t* written) {
  std::size_t ignored = 0;
  if (!written) written = &ignored;
  return output.console ? WriteConsoleText(output.handle, encoded, error, written)
                        : WriteAll(output.handle, encoded, error, written);
}

}  // namespace win32

std::optional<Charset> OutputTerminal() {
  // The console shows every character; the text is UTF-8 until it is written.
  if (OutputIsConsole()) return Charset::kUtf8;
  return std::nullopt;
}

std::string ToConsole(const std::string& text) { return Encoded(StandardOutput(), text); }

bool WriteStandardOutput(std::string_view bytes, std::size_t* written, std::string* error) {
  return Write(StandardOutput(), bytes, error, written);
}

void WriteStandardError(std::string_view line) {
  Output error = OutputOf(GetStdHandle(STD_ERROR_HANDLE));
  Write(error, Encoded(error, std::string(line) + kLineEnd), nullptr);
}

std::optional<Charset> ErrorTerminal() {
  if (ErrorIsConsole()) return Charset::kUtf8;
  return std::nullopt;
}

std::size_t ErrorTerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // The window's width: the line must show whole, not scroll sideways.
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool InputIsTerminal() { return InputIsConsole(); }

void WriteStandardErrorText(std::string_view text) {
  Output error = OutputOf(GetStdHandle(STD_ERROR_HANDLE));
  Write(error, Encoded(error, std::string(text)), nullptr);
}

ReadResult ReadStandardInputLine(std::string* line, std::size_t max_kept, std::string* error) {
  static LineReader reader(&ReadStandardInput);
  return reader.ReadLine(line, max_kept, error);
}

}  // namespace kolvaxen::platform
