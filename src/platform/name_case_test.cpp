#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

// The one name comparison: ASCII letters in any case on POSIX; on Windows
// every character upper-cased one to one, as its file systems compare
// names.
struct NameCase {
  const char* a;
  const char* b;
  bool on_posix;
  bool on_windows;
};

class EqualNamesIgnoringCase : public testing::TestWithParam<NameCase> {};

TEST_P(EqualNamesIgnoringCase, ComparesByThePlatformsRule) {
  const NameCase& c = GetParam();
  bool expected = ForThisPlatform(c.on_posix, c.on_windows);
  EXPECT_EQ(platform::EqualNamesIgnoringCase(c.a, c.b), expected) << c.a << " vs " << c.b;
  EXPECT_EQ(platform::EqualNamesIgnoringCase(c.b, c.a), expected) << c.b << " vs " << c.a;
  EXPECT_EQ(platform::FoldedName(c.a) == platform::FoldedName(c.b), expected)
      << c.a << " vs " << c.b;
  // Names taken for the same are found under one hash.
  if (expected) {
    EXPECT_EQ(platform::HashNameIgnoringCase(c.a), platform::HashNameIgnoringCase(c.b))
        << c.a << " vs " << c.b;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EqualNamesIgnoringCase,
    testing::Values(NameCase{"Proj.DPR", "proj.dpr", true, true},
                    NameCase{"Proj.dpr", "Proj.dp", false, false}, NameCase{"", "", true, true},
                    // u-umlaut, e-acute, "M\xC3\xB6hre" (o-umlaut) against their capitals.
                    NameCase{"\xC3\xBC", "\xC3\x9C", false, true},
                    NameCase{"\xC3\xA9", "\xC3\x89", false, true},
                    NameCase{"M\xC3\xB6hre.dpr", "M\xC3\x96HRE.DPR", false, true},
                    // Sharp s is only itself: not "SS", not capital sharp s.
                    NameCase{"\xC3\x9F", "\xC3\x9F", true, true},
                    NameCase{"\xC3\x9F", "SS", false, false},
                    NameCase{"\xC3\x9F", "\xE1\xBA\x9E", false, false},
                    // A with stroke: three bytes, its capital two.
                    NameCase{"\xE2\xB1\xA5.dcu", "\xC8\xBA.DCU", false, true},
                    // Deseret long I and its small form, beyond the BMP: compared exactly.
                    NameCase{"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false, false},
                    NameCase{"\xF0\x90\x90\x80x", "\xF0\x90\x90\x80X", true, true},
                    // Bytes that are no character: only themselves.
                    NameCase{"\xFC", "\xDC", false, false},
                    NameCase{"A", "\xE0\x81\x81", false, false}));

// Bytes that begin no character too.
TEST(FoldedName, EqualExactlyWhereNamesAreEqualIgnoringCase) {
  const char* const kNames[] = {"abc",      "ABC",      "aBc",   "ab",   "\xC3\xBC",
                                "\xC3\x9C", "\xC3\x9F", "SS",    "\xC3", "\xC3\x28",
                                "\xE2\x82", "x\xFFy",   "X\xFFY"};
  for (const char* a : kNames) {
    for (const char* b : kNames) {
      EXPECT_EQ(platform::FoldedName(a) == platform::FoldedName(b),
                platform::EqualNamesIgnoringCase(a, b))
          << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace kolvaxen
