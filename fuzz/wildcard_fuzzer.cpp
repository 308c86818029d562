// Feeds the matcher arbitrary patterns and names and holds every answer
// against the plain reference matcher. Any disagreement, crash or undefined
// behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cleaning/wildcard.h"
#include "reference_wildcard.h"

namespace {

// The reference is quadratic: keep its table small.
constexpr std::size_t kMaxPattern = 64;
constexpr std::size_t kMaxName = 256;

void Print(const char* label, std::string_view text) {
  std::fprintf(stderr, "%s \"", label);
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fprintf(stderr, "\"\n");
}

}  // namespace

// The input is a pattern, a zero byte, and a name; without a zero byte the
// whole input serves as both, which also tries every pattern on itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string_view pattern = input.substr(0, split);
  std::string_view name = split == std::string_view::npos ? input : input.substr(split + 1);
  if (pattern.size() > kMaxPattern || name.size() > kMaxName) return -1;

  bool real = kolvaxen::MatchesWildcard(pattern, name);
  bool expected = kolvaxen::reference::Matches(pattern, name);
  if (real != expected) {
    Print("pattern", pattern);
    Print("name   ", name);
    std::fprintf(stderr, "MatchesWildcard says %d, the reference %d\n", real, expected);
    std::abort();
  }
  return 0;
}
