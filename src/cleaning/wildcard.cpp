#include "cleaning/wildcard.h"

#include <cstddef>

#include "ascii.h"

namespace kolvaxen {
namespace {

// The length of the character at `at`: a complete UTF-8 sequence, or one
// byte.
std::size_t CharacterLength(std::string_view name, std::size_t at) {
  unsigned char lead = static_cast<unsigned char>(name[at]);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 1;
  if (at + length > name.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(name[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Greedy matching that backtracks only to the most recent "*": an earlier
// "*" never needs to take more, because whatever the later one would then
// have matched, it can match on its own. Every step moves by whole
// characters, so "?" never sees half of one.
bool MatchesPlain(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos;  // position after the last "*"
  std::size_t resume = 0;                     // where the last "*" stopped taking
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharacterLength(name, n);
    } else if (p < pattern.size() && AsciiUpper(pattern[p]) == AsciiUpper(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star;
      resume += CharacterLength(name, resume);
      n = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (MatchesPlain(pattern, name)) return true;
  constexpr std::string_view kAnyExtension = ".*";
  return pattern.size() >= kAnyExtension.size() &&
         pattern.substr(pattern.size() - kAnyExtension.size()) == kAnyExtension &&
         MatchesPlain(pattern.substr(0, pattern.size() - kAnyExtension.size()), name);
}

}  // namespace kolvaxen
