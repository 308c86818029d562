// Standard output on Windows: a console gets each character as itself, in
// any code page, and a control character from outside as "?"; a pipe gets
// the OEM bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/win32_console.h"
#include "platform/win32_text.h"
#include "run_tool.h"

namespace kolvaxen {
namespace {

using platform::Narrow;
using platform::win32::Encoded;
using platform::win32::Output;
using platform::win32::OutputOf;
using platform::win32::Write;
using testing::RunTool;
using testing::TempDir;
using testing::ToolResult;
using testing::ToolRun;

const char kText[] = "L\xc3\xb6scht f\xc3\xbcr \xe2\x82\xac";  // "Löscht für €"
const wchar_t kShown[] = L"L\u00f6scht f\u00fcr \u20ac";

TEST(RedirectedOutput, GetsTheOemBytes) {
  HANDLE reading, writing;
  ASSERT_TRUE(CreatePipe(&reading, &writing, nullptr, 0));
  Output output = OutputOf(writing);
  EXPECT_FALSE(output.console);
  std::string encoded = Encoded(output, kText);
  // 437 and 850 agree on these; neither has the euro sign.
  EXPECT_EQ(encoded, "L\x94scht f\x81r ?");
  std::string error;
  EXPECT_TRUE(Write(output, encoded, &error)) << error;
  CloseHandle(writing);
  char buffer[64];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(reading, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), encoded);
  CloseHandle(reading);
}

// The tool's listing redirected, many blocks long: the same bytes as the
// listing, a dry run and a real run alike.
TEST(RedirectedOutput, ToolListingSpansBlocksByteForByte) {
  TempDir dir;
  constexpr int kUnits = 1200;  // some 36 KB a line
  std::string units;
  for (int p = 0; p < 3; ++p) {
    const std::string project = "W\\P" + std::to_string(p) + "\\";
    dir.Add(project + "p.dpr");
    for (int i = 0; i < kUnits; ++i) {
      std::string number = std::to_string(i);
      std::string unit =
          "unit_with_a_longer_name_" + std::string(4 - number.size(), '0') + number + ".dcu";
      dir.Add(project + unit);
      if (p == 0) units += " " + unit;
    }
  }
  std::string listing;
  for (int p = 0; p < 3; ++p) listing += "\r\nW\\P" + std::to_string(p) + "\\*.DCU:" + units;
  ToolResult dry = RunTool(testing::Line("Kolvaxen W *.dcu /N", dir.path()));
  EXPECT_EQ(dry.exit_code, 0u);
  EXPECT_TRUE(dry.output ==
              listing + "\r\nProbelauf: 3600 Dateien, 3600 Bytes w\x81rden gel\x94scht.")
      << dry.output.size() << " bytes";
  ToolResult real = RunTool(testing::Line("Kolvaxen W *.dcu /SV", dir.path()));
  EXPECT_EQ(real.exit_code, 0u);
  EXPECT_TRUE(real.output == listing) << real.output.size() << " bytes";
  EXPECT_EQ(dir.Tree().size(), 7u);
}

// A fresh screen buffer of the test's console, inheritable. Under Wine a
// process has a console only when it was started on a terminal; the
// Windows leg runs these tests once more that way (and sets
// KOLVAXEN_CONSOLE_EXPECTED, so that there they cannot pass by skipping).
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    screen_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen_ != INVALID_HANDLE_VALUE) {
      code_page_ = GetConsoleOutputCP();
      return;
    }
    DWORD failure = GetLastError();
    if (std::getenv("KOLVAXEN_CONSOLE_EXPECTED")) FAIL() << "no console (error " << failure << ")";
    GTEST_SKIP() << "this process has no console (error " << failure
                 << "); the Windows leg runs this test again on a terminal";
  }
  void TearDown() override {
    if (screen_ == INVALID_HANDLE_VALUE) return;
    SetConsoleOutputCP(code_page_);
    CloseHandle(screen_);
  }

  // The row `row` of the screen buffer, without the blanks that fill it.
  std::wstring Row(SHORT row) const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return L"(no buffer)";
    std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen_, text.data(), static_cast<DWORD>(text.size()),
                                COORD{0, row}, &read);
    text.resize(read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }

  HANDLE screen_ = INVALID_HANDLE_VALUE;
  UINT code_page_ = 0;
};

TEST_F(Console, ShowsEachCharacterInAnyCodePage) {
  Output output = OutputOf(screen_);
  EXPECT_TRUE(output.console);
  EXPECT_EQ(Encoded(output, kText), kText);
  SHORT row = 0;
  for (UINT code_page : {437u, 850u, 65001u}) {
    SCOPED_TRACE(code_page);
    EXPECT_TRUE(SetConsoleOutputCP(code_page));
    std::string error;
    ASSERT_TRUE(Write(output, Encoded(output, std::string(kText) + "\r\n"), &error)) << error;
    EXPECT_EQ(Row(row++), kShown);
  }
}

// The tool on the console: its own texts and the names in UTF-8 come out as
// the characters they are, whatever the code page; a control character in a
// name or pattern (the C1 control U+009B as well) as "?".
TEST_F(Console, ToolShowsNamesAsCharactersAndControlsAsQuestionMarks) {
  TempDir dir;
  dir.Add("W\\P\\p.dpr");
  dir.Add("W\\P\\c1\xc2\x9b.dcu");
  dir.Add("W\\P\\\xc3\xbc\xe2\x82\xac.dcu");  // "ü€.dcu"
  for (UINT code_page : {437u, 65001u}) {
    SCOPED_TRACE(code_page);
    ASSERT_TRUE(SetConsoleOutputCP(code_page));
    ToolRun run = testing::Line("Kolvaxen W *.dcu /N", dir.path());
    run.output_console = screen_;
    ToolResult result = RunTool(run);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(Row(0), L"");
    EXPECT_EQ(Row(1), L"W\\P\\*.DCU: c1?.dcu \u00fc\u20ac.dcu");
    EXPECT_EQ(Row(2), L"Probelauf: 2 Dateien, 2 Bytes w\u00fcrden gel\u00f6scht.");

    // The question, with a pattern holding an escape sequence and a C1
    // control, answered "no".
    COORD top{0, 0};
    DWORD written;
    FillConsoleOutputCharacterW(screen_, L' ', 80 * 4, top, &written);
    SetConsoleCursorPosition(screen_, top);
    run = testing::Line("Kolvaxen W \"*\x1b[2J\xc2\x9b\"", dir.path(), "n\r\n");
    run.output_console = screen_;
    result = RunTool(run);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(Row(0), L"Aus W\\ und allen Unterverzeichnissen");
    EXPECT_EQ(Row(1), L"alle Dateien mit  *?[2J?  l\u00f6schen???  (J/N)");
    FillConsoleOutputCharacterW(screen_, L' ', 80 * 4, top, &written);
    SetConsoleCursorPosition(screen_, top);
  }
}

// A real run's listing on the console, a line for each directory as it is
// cleaned: the rows as the lines were written.
TEST_F(Console, ToolListsEachDirectoryOnItsRow) {
  TempDir dir;
  for (int p = 0; p < 3; ++p) {
    const std::string project = "W\\P" + std::to_string(p) + "\\";
    dir.Add(project + "p.dpr");
    dir.Add(project + "\xc3\xbc.dcu");  // "ü.dcu"
    dir.Add(project + "p.dsk");
  }
  ToolRun run = testing::Line("Kolvaxen W *.dcu *.dsk /SV", dir.path());
  run.output_console = screen_;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(Row(0), L"");
  for (SHORT p = 0; p < 3; ++p) {
    EXPECT_EQ(Row(1 + p), L"W\\P" + std::to_wstring(p) + L"\\*.DCU: \u00fc.dcu");
    EXPECT_EQ(Row(4 + p), L"W\\P" + std::to_wstring(p) + L"\\*.DSK: p.dsk");
  }
}

// A long run with the console as standard error shows the progress line
// while it walks, and leaves the screen as it found it: the line cleared,
// the cursor back at its start. The tool is the one slow to open each
// directory, so that a small tree lasts beyond half a second.
TEST_F(Console, ProgressLineShowsAndEndsCleared) {
  TempDir dir;
  for (int i = 0; i < 30; ++i) {
    const std::string project = "W\\P" + std::to_string(i) + "\\";
    dir.Add(project + "p.dpr");
    dir.Add(project + "a.dcu");
  }
  ToolRun run = testing::Line("Kolvaxen W *.DCU /SZ", dir.path());
  run.program = "kolvaxen_slow.exe";
  run.error_console = screen_;
  std::atomic<bool> done{false};
  std::wstring seen;
  std::thread watcher([&] {
    while (!done) {
      std::wstring row = Row(0);
      if (row.rfind(L"Muster 1/1 *.DCU: ", 0) == 0) seen = row;
      Sleep(20);
    }
  });
  ToolResult result = RunTool(run);
  done = true;
  watcher.join();
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.output, "\r\n30 Dateien, 30 Bytes gel\x94scht.");
  EXPECT_NE(seen, L"");
  EXPECT_NE(seen.find(L" Verzeichnisse, "), std::wstring::npos) << Narrow(seen);
  EXPECT_EQ(Row(0), L"");
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, 0);
}

}  // namespace
}  // namespace kolvaxen
