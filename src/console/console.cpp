#include "console/console.h"

#include "messages.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

// Only the first bytes of an answer can matter; a longer line is read to its
// end but not kept.
constexpr std::size_t kMaxKeptLine = 4096;

OutputSink current_sink = &platform::WriteStandardOutput;

void Write(const std::string& bytes) {
  std::string error;
  if (!current_sink(bytes, &error)) {
    throw ConsoleError(platform::MessageText(messages::kOutputFailed) + error);
  }
}

}  // namespace

void SetOutputSink(OutputSink sink) { current_sink = sink ? sink : &platform::WriteStandardOutput; }

std::string ToOem(const std::string& text) { return platform::ToConsole(text); }

void WriteOem(const std::string& text) { Write(ToOem(text)); }

void WriteLineOem(const std::string& text) { Write(ToOem(text) + platform::kLineEnd); }

void NewLineWriteOem(const std::string& text) {
  Write(platform::kLineEnd);
  WriteOem(text);
}

std::string ReadLineOrEmpty() {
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
