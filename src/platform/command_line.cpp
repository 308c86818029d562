/*
 * Splits a raw command line in one left-to-right pass that skips separators, gathers one argument
 * at a time and drops the first as the program's name.
 */
#include "platform/command_line.h"

namespace kolvaxen::platform {
namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and would count as
// separators.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  bool program_name = true;
  for (;;) {
    for (;;) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      // At the end of the line i equals size(), which compare takes as an empty rest, so the loop
      // stops.
      if (line.compare(i, 2, "\"\"") != 0) break;
      i += 2;
    }
    if (i >= line.size()) break;
    std::string argument;
    while (i < line.size() && !IsSeparator(line[i])) {
      if (line[i] != '"') {
        argument.push_back(line[i++]);
        continue;
      }
      std::size_t close = line.find('"', i + 1);
      std::size_t end = close == std::string_view::npos ? line.size() : close;
      argument.append(line.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? end : close + 1;
    }
    if (!program_name && !argument.empty()) arguments.push_back(std::move(argument));
    program_name = false;
  }
  return arguments;
}

}  // namespace kolvaxen::platform
