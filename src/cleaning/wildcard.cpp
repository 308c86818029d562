#include "cleaning/wildcard.h"

#include <cstddef>

#include "ascii.h"

namespace kolvaxen {
namespace {

// The length of the character at `at`: a complete UTF-8 sequence, or one
// byte.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Whether the character of `pattern` at `p` is the one of `name` at `n`:
// the same bytes, ASCII letters in either case.
bool SameCharacter(std::string_view pattern, std::size_t p, std::string_view name, std::size_t n) {
  std::size_t length = CharacterLength(name, n);
  if (CharacterLength(pattern, p) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (AsciiUpper(pattern[p + i]) != AsciiUpper(name[n + i])) return false;
  }
  return true;
}

// What follows the last "*" of a pattern, when it holds no "?", can only
// match the very end of the name. Checking that first turns most names down
// in a few comparisons ("*.DCU" against "Unit1.pas").
bool EndsWithLiteralTail(std::string_view pattern, std::string_view name) {
  std::size_t star = pattern.rfind('*');
  if (star == std::string_view::npos) return true;
  std::string_view tail = pattern.substr(star + 1);
  if (tail.find('?') != std::string_view::npos) return true;
  if (tail.size() > name.size()) return false;
  std::string_view end = name.substr(name.size() - tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (AsciiUpper(tail[i]) != AsciiUpper(end[i])) return false;
  }
  return true;
}

// Greedy matching that backtracks only to the most recent "*": an earlier
// "*" never needs to take more, because whatever the later one would then
// have matched, it can match on its own. That holds because every step, in
// the pattern and in the name alike, moves by whole characters: "?" never
// sees half of one, and neither does a "*" that starts after a literal.
bool MatchesPlain(std::string_view pattern, std::string_view name) {
  if (!EndsWithLiteralTail(pattern, name)) return false;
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
    } else if (p < pattern.size() && SameCharacter(pattern, p, name, n)) {
      std::size_t length = CharacterLength(name, n);
      p += length;
      n += length;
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
  // The walk's own search for subdirectories: every name.
  if (pattern == "*" || pattern == "*.*") return true;
  if (MatchesPlain(pattern, name)) return true;
  constexpr std::string_view kAnyExtension = ".*";
  return pattern.size() >= kAnyExtension.size() &&
         pattern.substr(pattern.size() - kAnyExtension.size()) == kAnyExtension &&
         MatchesPlain(pattern.substr(0, pattern.size() - kAnyExtension.size()), name);
}

}  // namespace kolvaxen
