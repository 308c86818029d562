#include "cleaning/wildcard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform_text.h"

namespace kolvaxen {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class WildcardTable : public testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTable, Matches) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardTable,
    testing::Values(
        // "*" takes any run, none included; "?" exactly one.
        MatchCase{"*.DCU", "Unit1.dcu", true}, MatchCase{"*.DCU", ".dcu", true},
        MatchCase{"*.DCU", "Unit1.dcu2", false}, MatchCase{"?.PAS", "A.pas", true},
        MatchCase{"?.PAS", ".pas", false}, MatchCase{"?.PAS", "AB.pas", false},
        MatchCase{"*.~*", "Unit1.~pas", true}, MatchCase{"*.~*", "Unit1.pas", false},
        MatchCase{"A*B*C", "AxxBxxC", true}, MatchCase{"A*B*C", "AxxBxxCx", false},
        MatchCase{"*.DPR", "p.DpR", true}, MatchCase{"\xC3\x96*", "\xC3\x96.txt", true},
        // "?" takes a whole character, never part of one; a stray byte is one.
        MatchCase{"?.PAS", "\xC3\xBC.pas", true}, MatchCase{"??.PAS", "\xC3\xBC.pas", false},
        MatchCase{"*??", "\xE2\x82\xAC", false}, MatchCase{"*?", "\xE2\x82\xAC", true},
        MatchCase{"?", "\xFC", true}, MatchCase{"??", "\xC3x", true},
        // A pattern ending in ".*" also matches without it.
        MatchCase{"*.*", "Makefile", true}, MatchCase{"*.*", ".", true},
        MatchCase{"*.*", "..", true}, MatchCase{"A.*", "A", true}, MatchCase{"A.*", "AB", false},
        MatchCase{"*.PAS.*", "x.pas", true},
        // No short names: "*.HTM" does not reach "x.html".
        MatchCase{"*.HTM", "x.html", false}, MatchCase{"", "", true}, MatchCase{"", "a", false},
        MatchCase{"*", "", true},
        // One run of ASCII between stars, before one, after one or alone:
        // the run at the one place, or any place, it can stand.
        MatchCase{"*DCU*", "x.dcu.bak", true}, MatchCase{"*DCUX*", "dcu", false},
        MatchCase{"*.~*", ".~", true}, MatchCase{"*.~*", "a.b~", false},
        MatchCase{"*.~*", "x.~\xC3\xBC", true}, MatchCase{"*.~*", "\xC3\xBC.pas", false},
        // A run beginning with no letter is looked for at each such byte.
        MatchCase{"*.~*", "a.b.~c", true}, MatchCase{"*.~*", "a.~", true},
        MatchCase{"*.~*", "x.", false}, MatchCase{"*-X*", "a-x.dcu", true},
        MatchCase{"UNIT1.*", "unit1.dcu", true}, MatchCase{"UNIT1*", "Unit", false},
        MatchCase{"P.EXE", "p.exe", true}, MatchCase{"P.EXE", "p.exe2", false},
        MatchCase{"P.EXE", "xp.exe", false}, MatchCase{"**", "", true},
        MatchCase{"*.dcu",
                  "x.d\xC3\xBC"
                  "cu",
                  false}));

// Letters beyond ASCII by the platform's case rule: the same character only
// on POSIX; on Windows upper-cased one to one, as its file systems compare
// names.
struct CaseRuleCase {
  const char* pattern;
  const char* name;
  bool on_posix;
  bool on_windows;
};

class WildcardCaseRule : public testing::TestWithParam<CaseRuleCase> {};

TEST_P(WildcardCaseRule, Matches) {
  const CaseRuleCase& c = GetParam();
  bool expected = ForThisPlatform(c.on_posix, c.on_windows);
  EXPECT_EQ(MatchesWildcard(c.pattern, c.name), expected) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WildcardCaseRule,
                         testing::Values(
                             // "\xC3\xBC" is u-umlaut, "\xC3\x9C" its capital.
                             CaseRuleCase{"*\xC3\xBC*", "x\xC3\x9C.dcu", false, true},
                             CaseRuleCase{"\xC3\x96*", "\xC3\xB6.txt", false, true},
                             CaseRuleCase{"*.\xC3\xA4", "x.\xC3\x84", false, true},
                             // Upper-casing "\xE2\xB1\xA5" (a with stroke, three bytes) gives
                             // "\xC8\xBA" (two bytes): each side moves by its own character.
                             CaseRuleCase{"*\xE2\xB1\xA5", "x\xC8\xBA", false, true},
                             CaseRuleCase{"\xE2\xB1\xA5?", "\xC8\xBAx", false, true},
                             CaseRuleCase{"?\xC8\xBA", "\xC8\xBA\xE2\xB1\xA5", false, true},
                             // An ASCII tail against a name ending beyond ASCII.
                             CaseRuleCase{"*.DCU", "x.dc\xC3\xBC", false, false},
                             // Sharp s has no one-character upper case; a letter beyond the BMP
                             // (Deseret) matches only itself.
                             CaseRuleCase{"\xC3\x9F*", "SS", false, false},
                             CaseRuleCase{"\xC3\x9F", "\xE1\xBA\x9E", false, false},
                             CaseRuleCase{"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false, false},
                             // Bytes that name no character in its shortest form match only
                             // themselves: an overlong "A", a stray byte.
                             CaseRuleCase{"a", "\xE0\x81\x81", false, false},
                             CaseRuleCase{"\xFC", "\xDC", false, false}));

double MillisecondsFor(const std::string& pattern, const std::string& name, bool expected) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MatchesWildcard(pattern, name), expected);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

TEST(Wildcard, HostilePatternsStayFast) {
  // Far below a millisecond even unoptimised; the bound leaves room for slow
  // and instrumented builds.
  std::string letters(10000, 'a');
  EXPECT_LT(MillisecondsFor("a*a*a*a*a*a*a*a*a*a*b", letters, false), 50.0);
  std::string stars;
  for (int i = 0; i < 5000; ++i) stars += "*?";
  EXPECT_LT(MillisecondsFor(stars, letters, true), 50.0);
  EXPECT_LT(MillisecondsFor(stars + "b", letters, false), 50.0);
}

}  // namespace
}  // namespace kolvaxen
