#include "console/progress_line.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"
#include "console/console.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

using Clock = ProgressLine::Clock;
using std::chrono::milliseconds;

// A terminal of the test's width, and a clock that moves when told.
std::string written;
std::size_t width = 80;
Clock::time_point now_value;

// Terminal holds plain function pointers, to which only lambdas without captures convert, so the
// state they share stands at namespace scope.
ProgressLine::Terminal TestTerminal() {
  return ProgressLine::Terminal{[] { return width; },
                                [](std::string_view text) { written += text; },
                                [] { return now_value; }};
}

class Progress : public testing::Test {
 protected:
  void SetUp() override {
    written.clear();
    width = 80;
    now_value = Clock::time_point();
  }
  static void Pass(milliseconds time) { now_value += time; }
  static void Directories(ProgressLine& line, int count) {
    for (int i = 0; i < count; ++i) line.DirectoryReached();
  }
  // Has the line drawn once, and forgets what that wrote.
  static void Drawn(ProgressLine& line) {
    line.BeginPattern(1, 1, "*.DCU");
    Pass(milliseconds(500));
    line.DirectoryReached();
    ASSERT_NE(written, "");
    written.clear();
  }
};

TEST_F(Progress, AppearsAfterHalfASecondAndRedrawsAtMostTenTimesASecond) {
  ProgressLine line(TestTerminal(), platform::Charset::kUtf8, false);
  line.BeginPattern(2, 4, "*.DCU");
  Directories(line, 3);
  Pass(milliseconds(499));
  line.DirectoryReached();
  EXPECT_EQ(written, "");
  Pass(milliseconds(1));
  line.DirectoryReached();
  // Three directories before the clock moved, one at 499 ms and one at 500 ms make five: counting
  // goes on while nothing is drawn.
  EXPECT_EQ(written, "\rMuster 2/4 *.DCU: 5 Verzeichnisse, 0 Dateien gel\xC3\xB6scht");
  written.clear();
  Pass(milliseconds(99));
  line.DirectoryReached();
  line.FileDeleted();
  EXPECT_EQ(written, "");
  Pass(milliseconds(1));
  line.DirectoryReached();
  EXPECT_EQ(written, "\rMuster 2/4 *.DCU: 7 Verzeichnisse, 1 Datei gel\xC3\xB6scht  ");
  written.clear();
  // A shorter line covers what the longer one left.
  Pass(milliseconds(100));
  line.BeginPattern(3, 4, "*.X");
  // This text takes 51 columns, as did the one before it, yet two blanks follow: the line
  // remembers the widest text drawn since it was last cleared, 53 columns, and Clear below blanks
  // that many.
  EXPECT_EQ(written, "\rMuster 3/4 *.X: 0 Verzeichnisse, 0 Dateien gel\xC3\xB6scht  ");
  written.clear();
  line.Clear();
  EXPECT_EQ(written, "\r" + std::string(53, ' ') + "\r");
  written.clear();
  line.Clear();
  EXPECT_EQ(written, "");
}

TEST_F(Progress, CountsInGermanAndCutsToTheWidth) {
  struct Case {
    bool dry_run;
    std::size_t terminal_width;
    const char* pattern;
    int directories;
    int files;
    std::string shown;
  } cases[] = {
      {false, 80, "*.DCU", 1, 1234567,
       "Muster 1/1 *.DCU: 1 Verzeichnis, 1.234.567 Dateien gel\xC3\xB6scht"},
      {true, 80, "*.DCU", 1000, 1,
       "Muster 1/1 *.DCU: 1.000 Verzeichnisse, 1 Datei w\xC3\xBCrde gel\xC3\xB6scht"},
      {true, 80, "*.DCU", 2, 0,
       "Muster 1/1 *.DCU: 2 Verzeichnisse, 0 Dateien w\xC3\xBCrden gel\xC3\xB6scht"},
      // A control character in the pattern shows as "?"; the line stays one
      // column short of the width, each umlaut one column.
      {false, 21, "*\x1b[2J\xC3\xBC", 1, 0, "Muster 1/1 *?[2J\xC3\xBC: 1"},
      {false, 0, "*.DCU", 1, 0, "Muster 1/1 *.DCU: 1 Verzeichnis, 0 Dateien gel\xC3\xB6scht"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Run by hand for each case, since the previous case's line wrote its clearing bytes when it
    // was destroyed.
    SetUp();
    // Width 21 leaves 20 columns, which end right after the directory count; width 0 means unknown
    // and falls back to 80, so that text is not cut.
    width = c.terminal_width;
    ProgressLine line(TestTerminal(), platform::Charset::kUtf8, c.dry_run);
    line.BeginPattern(1, 1, c.pattern);
    for (int i = 0; i < c.files; ++i) line.FileDeleted();
    Directories(line, c.directories - 1);
    Pass(milliseconds(500));
    line.DirectoryReached();
    EXPECT_EQ(written, "\r" + c.shown);
  }
}

// Whatever the console writes, the line has gone first; and it goes when
// the run's line ends.
TEST_F(Progress, IsClearedBeforeOutputAndAtTheEnd) {
  CapturedOutput output;
  {
    ProgressLine line(TestTerminal(), platform::Charset::kUtf8, false);
    Drawn(line);
    WriteOem("RETURN-Taste ");
    EXPECT_EQ(written, "\r" + std::string(51, ' ') + "\r");
    EXPECT_EQ(output.text(), Lines("RETURN-Taste "));
    written.clear();
    Pass(milliseconds(100));
    line.DirectoryReached();
    ASSERT_NE(written, "");
    written.clear();
  }
  EXPECT_EQ(written, "\r" + std::string(53, ' ') + "\r");
  written.clear();
  WriteOem("x");
  EXPECT_EQ(written, "");
}

// After Ctrl-C the terminal has echoed "^C" behind the line: the whole
// width goes, one column short of it. A line never drawn leaves nothing to
// clear.
TEST_F(Progress, AfterAnInterruptionTheWholeWidthIsCleared) {
  for (std::size_t terminal_width : {80u, 0u}) {
    SetUp();
    width = terminal_width;
    {
      ProgressLine line(TestTerminal(), platform::Charset::kUtf8, false);
      Drawn(line);
      line.ClearInterrupted();
      EXPECT_EQ(written, "\r" + std::string(79, ' ') + "\r");
      written.clear();
    }
    EXPECT_EQ(written, "");
  }
  ProgressLine never_drawn(TestTerminal(), platform::Charset::kUtf8, false);
  never_drawn.ClearInterrupted();
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace kolvaxen
