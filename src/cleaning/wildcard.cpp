#include "cleaning/wildcard.h"

#include <cstddef>

#include "ascii.h"
#include "platform/name_case.h"

namespace kolvaxen {
namespace {

// What follows the last "*" of a pattern, when it holds no "?", can only
// match the very end of the name. Checking that first turns most names down
// in a few comparisons ("*.DCU" against "Unit1.pas"). It is a quick check
// for ASCII tails only, and it answers "no" only where it is sure: a name
// ending in other characters is left to the full match, since upper-casing
// may make one of them an ASCII letter.
bool MayEndWithLiteralTail(std::string_view pattern, std::string_view name) {
  std::size_t star = pattern.rfind('*');
  if (star == std::string_view::npos) return true;
  std::string_view tail = pattern.substr(star + 1);
  for (char c : tail) {
    if (c == '?' || static_cast<unsigned char>(c) >= 0x80) return true;
  }
  // Each ASCII character of the tail needs a character, of one byte at
  // least, of the name.
  if (tail.size() > name.size()) return false;
  std::string_view end = name.substr(name.size() - tail.size());
  for (std::size_t i = tail.size(); i-- > 0;) {
    if (static_cast<unsigned char>(end[i]) >= 0x80) return true;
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
  if (!MayEndWithLiteralTail(pattern, name)) return false;
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos;  // position after the last "*"
  std::size_t resume = 0;                     // where the last "*" stopped taking
  std::size_t pattern_length, name_length;    // of the characters just compared
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharacterLength(name, n);
    } else if (p < pattern.size() &&
               SameCharacterIgnoringCase(pattern, p, &pattern_length, name, n, &name_length)) {
      p += pattern_length;
      n += name_length;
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
