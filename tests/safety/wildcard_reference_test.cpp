// The matcher held against the plain reference matcher on every short
// pattern and name over a small alphabet that holds the wildcards, a dot,
// a letter in both cases and the pieces of multi-byte characters. The
// fuzz target does the same on long random input, outside the suite.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cleaning/wildcard.h"
#include "reference_wildcard.h"

namespace kolvaxen {
namespace {

// Calls visit with every text of at most `length` symbols from `alphabet`.
void EveryText(const std::string& alphabet, int length,
               const std::function<void(const std::string&)>& visit, std::string text = "") {
  visit(text);
  if (length == 0) return;
  for (char symbol : alphabet) EveryText(alphabet, length - 1, visit, text + symbol);
}

TEST(WildcardReference, AgreesOnEveryShortPatternAndName) {
  int disagreements = 0;
  EveryText("*?a.\xC3\xB6", 4, [&](const std::string& pattern) {
    EveryText("A.\xC3\xB6\x82", 3, [&](const std::string& name) {
      if (MatchesWildcard(pattern, name) != reference::Matches(pattern, name) &&
          ++disagreements <= 5) {
        ADD_FAILURE() << testing::PrintToString(pattern) << " vs " << testing::PrintToString(name);
      }
    });
  });
  EXPECT_EQ(disagreements, 0);
}

struct Case {
  const char* pattern;
  const char* name;
  bool matches;
};

// A byte of the pattern never matches part of a character of the name:
// "\xC3\xB6" is one character, and the lone "\xC3" of a pattern is another.
TEST(WildcardReference, BytesNeverMatchPartOfACharacter) {
  for (const Case& c : {Case{"\xC3?", "\xC3\xB6", false}, Case{"\xC3*", "\xC3\xB6", false},
                        Case{"*\xB6", "\xC3\xB6", false}, Case{"\xC3*", "\xC3x", true},
                        Case{"*\xC3\xB6", "a\xC3\xB6", true}, Case{"?*\xB6", "\xC3\xB6", false}}) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches)
        << testing::PrintToString(c.pattern) << " vs " << testing::PrintToString(c.name);
  }
}

}  // namespace
}  // namespace kolvaxen
