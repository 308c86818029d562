// How names from outside are shown on a terminal of each character set.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvaxen {
namespace {

using platform::Charset;

struct ShownCase {
  const char* what;
  // Held as a std::string rather than a char pointer, because the NUL case passes its length: the
  // "d" and the 0x7F after the NUL would be lost otherwise.
  std::string name;
  std::string utf8;         // on a UTF-8 terminal
  std::string single_byte;  // on an ISO-8859-1 terminal
  std::string ascii;        // on a C-locale terminal
};

TEST(ShownOnTerminal, ControlsAndStrayBytesBecomeQuestionMarks) {
  // A refused byte gives one "?", and so does a refused whole character: 0xC2 0x9B is a single C1
  // control under UTF-8, while in Latin-1 0xC2 stays and only 0x9B goes, and in ASCII both go. The
  // euro sign, 0xE2 0x82 0xAC, stays whole under UTF-8, keeps its first and last byte in Latin-1,
  // where 0x82 lies in the C1 range, and becomes three marks in ASCII.
  const ShownCase cases[] = {
      {"plain", "Haupt.dcu", "Haupt.dcu", "Haupt.dcu", "Haupt.dcu"},
      {"escape sequence",
       "a\x1b]0;PWNED\x07"
       "b.dcu",
       "a?]0;PWNED?b.dcu", "a?]0;PWNED?b.dcu", "a?]0;PWNED?b.dcu"},
      {"line feed, CR, tab", "x\ny\rz\t.dcu", "x?y?z?.dcu", "x?y?z?.dcu", "x?y?z?.dcu"},
      {"NUL and DEL", std::string("n\0d\x7f", 4), "n?d?", "n?d?", "n?d?"},
      {"umlaut in UTF-8", "\xc3\xbc.dcu", "\xc3\xbc.dcu", "\xc3\xbc.dcu", "??.dcu"},
      {"umlaut in Latin-1", "\xfc.dcu", "?.dcu", "\xfc.dcu", "?.dcu"},
      {"C1 control CSI",
       "a\xc2\x9b"
       "2J",
       "a?2J", "a\xc2?2J", "a??2J"},
      {"last C1 and first after", "\xc2\x9f\xc2\xa0", "?\xc2\xa0", "\xc2?\xc2\xa0", "????"},
      {"C1 as a Latin-1 byte",
       "\x9b"
       "2J",
       "?2J", "?2J", "?2J"},
      {"three and four bytes", "\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xe2?\xac\xf0???", "???????"},
      {"truncated at the end", "a\xe2\x82", "a??", "a\xe2?", "a??"},
      {"lead without continuation", "\xc3(", "?(", "\xc3(", "?("},
      {"overlong slash", "\xc0\xaf", "??", "\xc0\xaf", "??"},
      {"surrogate", "\xed\xa0\x80", "???", "\xed\xa0?", "???"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "????", "\xf4???", "????"},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownOnTerminal(c.name, Charset::kUtf8), c.utf8);
    EXPECT_EQ(ShownOnTerminal(c.name, Charset::kSingleByte), c.single_byte);
    EXPECT_EQ(ShownOnTerminal(c.name, Charset::kAscii), c.ascii);
  }
}

TEST(ShownName, UnchangedWhenTheOutputIsNoTerminal) {
  // Tests run with the process not prepared: the output counts as redirected.
  std::string name = std::string("a\x1b]0;PWNED\x07\n\xff") + '\0' + ".dcu";
  // Without a terminal ShownName copies the name, and comparing std::string objects covers the
  // bytes past the NUL too.
  EXPECT_EQ(ShownName(name), name);
}

}  // namespace
}  // namespace kolvaxen
