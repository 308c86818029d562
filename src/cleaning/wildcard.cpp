#include "cleaning/wildcard.h"

#include <cstddef>

#include "ascii.h"

namespace kolvaxen {
namespace {

// Greedy matching that backtracks only to the most recent "*": an earlier
// "*" never needs to take more, because whatever the later one would then
// have matched, it can match on its own.
bool MatchesPlain(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos;  // position after the last "*"
  std::size_t resume = 0;                     // where the last "*" stopped taking
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star;
      n = ++resume;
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
