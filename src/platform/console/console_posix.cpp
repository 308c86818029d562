// Standard output, error and input on POSIX systems: the terminal's
// character set, the messages converted to its codeset, writes that go on
// after an interruption.
#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/console/line_reader.h"
#include "platform/console/standard_streams.h"
#include "platform/platform.h"

namespace kolvaxen::platform {

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// The conversion of the messages to the terminal's codeset, opened once
// before the walk holds the free descriptors (iconv may open its tables)
// and kept for the run; none when the codeset is UTF-8 or plain ASCII, which
// show the UTF-8 messages as they are.
iconv_t& MessageConversion() {
  static iconv_t conversion = kNoConversion;
  return conversion;
}

// The terminal's character set when standard output is one.
std::optional<Charset>& TerminalCharset() {
  static std::optional<Charset> charset;
  return charset;
}

// The same for standard error.
std::optional<Charset>& ErrorCharset() {
  static std::optional<Charset> charset;
  return charset;
}

bool& InputTerminal() {
  static bool terminal = false;
  return terminal;
}

void WriteAllIgnoringFailure(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool IsOneOf(const char* codeset, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (strcasecmp(codeset, name) == 0) return true;
  }
  return false;
}

bool IsUtf8(const char* codeset) { return IsOneOf(codeset, {"UTF-8", "utf8", "UTF8"}); }

bool IsAscii(const char* codeset) {
  return IsOneOf(codeset, {"ANSI_X3.4-1968", "ASCII", "US-ASCII"});
}

// Which bytes the locale's codeset makes characters. A multi-byte codeset
// other than UTF-8 is held to ASCII: its sequences are not checked here.
Charset CharsetOf(const char* codeset) {
  if (IsUtf8(codeset)) return Charset::kUtf8;
  if (IsAscii(codeset) || MB_CUR_MAX > 1) return Charset::kAscii;
  return Charset::kSingleByte;
}

}  // namespace

void InitStandardStreams() {
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || !*codeset) codeset = "ANSI_X3.4-1968";
  if (!IsUtf8(codeset) && !IsAscii(codeset) && MessageConversion() == kNoConversion) {
    MessageConversion() = iconv_open((std::string(codeset) + "//TRANSLIT").c_str(), "UTF-8");
  }
  if (::isatty(STDOUT_FILENO)) TerminalCharset() = CharsetOf(codeset);
  if (::isatty(STDERR_FILENO)) ErrorCharset() = CharsetOf(codeset);
  InputTerminal() = ::isatty(STDIN_FILENO) != 0;
}

std::string MessageText(std::string_view utf8) {
  iconv_t conversion = MessageConversion();
  std::string text(utf8);
  if (conversion == kNoConversion) return text;
  iconv(conversion, nullptr, nullptr, nullptr, nullptr);  // from the initial state
  std::string converted(utf8.size() * 4 + 4, '\0');
  char* in = text.data();
  std::size_t in_left = text.size();
  char* out = converted.data();
  std::size_t out_left = converted.size();
  while (in_left > 0) {
    if (iconv(conversion, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ || out_left == 0) break;
    // A character the codeset cannot show at all: a question mark instead.
    *out++ = '?';
    --out_left;
    ++in;
    --in_left;
    while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) ++in, --in_left;
  }
  converted.resize(converted.size() - out_left);
  return converted;
}

std::optional<Charset> OutputTerminal() { return TerminalCharset(); }

std::string ToConsole(const std::string& text) { return text; }

bool WriteStandardOutput(std::string_view bytes, std::size_t* written, std::string* error) {
  *written = 0;
  while (!bytes.empty()) {
    ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      *error = wrote < 0 ? ErrorText(errno) : "write returned 0";
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
    *written += static_cast<std::size_t>(wrote);
  }
  return true;
}

void WriteStandardError(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  WriteAllIgnoringFailure(STDERR_FILENO, text);
}

std::optional<Charset> ErrorTerminal() { return ErrorCharset(); }

std::size_t ErrorTerminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool InputIsTerminal() { return InputTerminal(); }

void WriteStandardErrorText(std::string_view text) { WriteAllIgnoringFailure(STDERR_FILENO, text); }

namespace {

long ReadStandardInput(char* buffer, std::size_t size, std::string* error) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      *error = ErrorText(errno);
      return -1;
    }
  }
}

}  // namespace

ReadResult ReadStandardInputLine(std::string* line, std::size_t max_kept, std::string* error) {
  static LineReader reader(&ReadStandardInput);
  return reader.ReadLine(line, max_kept, error);
}

}  // namespace kolvaxen::platform
