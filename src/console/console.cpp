#include "console/console.h"

#include <memory>
#include <optional>
#include <utility>

#include "console/held_output.h"
#include "console/progress_line.h"
#include "messages.h"
#include "platform/console/standard_streams.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

// Only the first bytes of an answer can matter; a longer line is read to its
// end but not kept.
constexpr std::size_t kMaxKeptLine = 4096;

OutputSink current_sink = &platform::WriteStandardOutput;

[[noreturn]] void OutputFailed(const std::string& error) {
  throw ConsoleError(platform::MessageText(messages::kOutputFailed) + error);
}

bool WriteNow(std::string_view bytes, std::size_t* written, std::string* error) {
  // Nothing is written beside the progress line: it goes first.
  ProgressLine::ClearCurrent();
  return current_sink(bytes, written, error);
}

// The output of the run, while it is held.
std::unique_ptr<HeldOutput>& Held() {
  static std::unique_ptr<HeldOutput> held;
  return held;
}

void Write(const std::string& bytes) {
  std::string error;
  if (HeldOutput* held = Held().get()) {
    if (!held->Add(bytes, &error)) OutputFailed(error);
    return;
  }
  std::size_t written = 0;
  if (!WriteNow(bytes, &written, &error)) OutputFailed(error);
}

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The length of the well-formed UTF-8 character at the start of `text`, or
// 0 when its first byte begins none (overlong forms and surrogates are not
// well-formed).
std::size_t Utf8CharacterLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string ShownOnTerminal(std::string_view name, platform::Charset charset) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    unsigned char first = static_cast<unsigned char>(name.front());
    std::size_t length = 1;
    bool harmless;
    switch (charset) {
      case platform::Charset::kUtf8:
        if (std::size_t character = Utf8CharacterLength(name)) {
          length = character;
          // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
          harmless = length == 1 ? !IsControl(first)
                                 : !(first == 0xC2 && static_cast<unsigned char>(name[1]) < 0xA0);
        } else {
          harmless = false;  // a byte of no character: shown alone
        }
        break;
      case platform::Charset::kSingleByte:
        harmless = !IsControl(first) && (first < 0x80 || first >= 0xA0);
        break;
      case platform::Charset::kAscii:
      default:
        harmless = !IsControl(first) && first < 0x80;
        break;
    }
    if (harmless) {
      shown.append(name.substr(0, length));
    } else {
      shown.push_back('?');
    }
    name.remove_prefix(length);
  }
  return shown;
}

std::string ShownName(std::string_view name) {
  std::optional<platform::Charset> terminal = platform::OutputTerminal();
  return terminal ? ShownOnTerminal(name, *terminal) : std::string(name);
}

HeldConsoleOutput::HeldConsoleOutput() {
  Held() = std::make_unique<HeldOutput>(&WriteNow, platform::OutputTerminal().has_value());
}

HeldConsoleOutput::~HeldConsoleOutput() { Held().reset(); }

void FlushOutput() {
  std::string error;
  if (HeldOutput* held = Held().get(); held && !held->Flush(&error)) OutputFailed(error);
}

bool OutputHeld() { return Held() && !Held()->Empty(); }

void OutputAtNextDirectory() {
  std::string error;
  if (HeldOutput* held = Held().get(); held && !held->AtNextDirectory(&error)) OutputFailed(error);
}

void HandOverWaiting() {
  if (Held() && Held()->Waiting()) FlushOutput();
}

void AfterOutput(std::function<void()> action) {
  if (HeldOutput* held = Held().get()) {
    held->After(std::move(action));
  } else {
    action();
  }
}

std::uint64_t OutputMark() { return Held() ? Held()->Mark() : 0; }

void AfterOutputEach(std::vector<std::uint64_t> marks, std::function<void(std::size_t)> action) {
  if (HeldOutput* held = Held().get()) {
    held->AfterEach(std::move(marks), std::move(action));
  } else if (!marks.empty()) {
    action(marks.size());
  }
}

void SetOutputSink(OutputSink sink) { current_sink = sink ? sink : &platform::WriteStandardOutput; }

std::string ToOem(const std::string& text) { return platform::ToConsole(text); }

void WriteOem(const std::string& text) { Write(ToOem(text)); }

void WriteLineOem(const std::string& text) { Write(ToOem(text) + platform::kLineEnd); }

void NewLineWriteOem(const std::string& text) {
  Write(platform::kLineEnd);
  WriteOem(text);
}

std::string ReadLineOrEmpty() {
  // The question stands whole on the screen before the answer is read.
  FlushOutput();
  std::string line, error;
  switch (platform::ReadStandardInputLine(&line, kMaxKeptLine, &error)) {
    case platform::ReadResult::kLine:
      return line;
    case platform::ReadResult::kEndOfInput:
      return std::string();
    case platform::ReadResult::kError:
      break;
  }
  throw ConsoleError(platform::MessageText(messages::kInputFailed) + error);
}

}  // namespace kolvaxen
