// Names and paths from outside the tool on a terminal and through a pipe:
// on a terminal no control character and no byte outside a character of its
// character set reaches the screen (each shows as "?"), through a pipe every
// byte stays as it is. The tool's own texts are the same in both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// The target retitles nothing, a subdirectory would clear the screen, and
// the project's units carry a window title, a line feed, a C1 control, an
// umlaut and a byte of no UTF-8 character.
const char kTarget[] = "W\x1b[1m";
const char kSubdirectory[] = "D\x1b[2J";
const std::vector<std::string> kUnits = {
    "a\x1b]0;PWNED\x07"
    "b.dcu",
    "c1\xc2\x9b.dcu", "line\nfeed.dcu", "\xc3\xbc.dcu", "\xff.dcu"};

// What a real run with "*.dcu", "*<DEL>" and -V writes, given how the target,
// the subdirectory, the units (joined by blanks) and the second pattern show.
std::string Output(const std::string& target, const std::string& subdirectory,
                   const std::string& units, const std::string& pattern) {
  return "Aus " + target + "/ und allen Unterverzeichnissen\nalle Dateien mit  *.DCU  " + pattern +
         "  l\xc3\xb6schen???  (J/N) \n" + target + "/" + subdirectory + "/*.DCU: d.dcu\n" +
         target + "/P/*.DCU: " + units + "\n" + target + "/" + subdirectory + "/" + pattern +
         ":\n" + target + "/P/" + pattern + ":";
}

struct Case {
  const char* what;
  std::string locale;
  bool terminal;
  std::string output;
  std::string path_pattern_line;
};

TEST(NamesFromOutside, AreShownHarmlessOnATerminalAndAsTheyAreThroughAPipe) {
  const std::string raw = Output(kTarget, kSubdirectory,
                                 "a\x1b]0;PWNED\x07"
                                 "b.dcu c1\xc2\x9b.dcu line\nfeed.dcu "
                                 "\xc3\xbc.dcu \xff.dcu",
                                 "*\x7f");
  const std::string raw_refusal = "Wildcard mit Pfadangabe nicht erlaubt: a/\x1b[2J*.dcu\n";
  const std::string refusal = "Wildcard mit Pfadangabe nicht erlaubt: a/?[2J*.dcu\n";
  const Case cases[] = {
      {"pipe, UTF-8", "LC_ALL=C.UTF-8", false, raw, raw_refusal},
      {"pipe, C", "LC_ALL=C", false, raw, raw_refusal},
      {"terminal, UTF-8", "LC_ALL=C.UTF-8", true,
       Output("W?[1m", "D?[2J", "a?]0;PWNED?b.dcu c1?.dcu line?feed.dcu \xc3\xbc.dcu ?.dcu", "*?"),
       refusal},
      {"terminal, C", "LC_ALL=C", true,
       Output("W?[1m", "D?[2J", "a?]0;PWNED?b.dcu c1??.dcu line?feed.dcu ??.dcu ?.dcu", "*?"),
       refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = std::string(kTarget) + "/";
    dir.Add(target + kSubdirectory + "/d.dpr");
    dir.Add(target + kSubdirectory + "/d.dcu");
    dir.Add(target + "P/p.dpr");
    for (const std::string& unit : kUnits) dir.Add(target + "P/" + unit);

    ToolRun run = Args({kTarget, "*.dcu", "*\x7f", "-V"}, "j\n", dir.path());
    run.environment = {c.locale};
    run.output_to_terminal = c.terminal;
    ToolResult result = RunTool(run);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{target, target + kSubdirectory + "/",
                                                    target + kSubdirectory + "/d.dpr",
                                                    target + "P/", target + "P/p.dpr"}));

    run.arguments = {kTarget, "a/\x1b[2J*.dcu"};
    result = RunTool(run);
    EXPECT_EQ(result.output, c.path_pattern_line);
    EXPECT_EQ(result.exit_status, 2);
  }
}

// A file that the user may not delete is named in the totals, harmless on a
// terminal as well.
TEST(NamesFromOutside, InFailureLinesOnATerminal) {
  std::optional<std::pair<uid_t, gid_t>> user = UnprivilegedUser();
  if (!user) GTEST_SKIP() << "no unprivileged user to run the tool as";
  TempDir dir;
  // Root's tree, which the user may read but not change.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  dir.Add("w/P\x1b[2J/p.dpr");
  dir.Add("w/P\x1b[2J/l\x07.dcu", "12");
  ToolRun run = Args({"w", "*.dcu", "-SVN"}, "", dir.path());
  run.user = user;
  run.output_to_terminal = true;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output,
            "\nw/P?[2J/*.DCU: l?.dcu\nProbelauf: 0 Dateien, 0 Bytes w\xc3\xbcrden gel\xc3\xb6scht."
            "\n1 Datei w\xc3\xbcrde nicht gel\xc3\xb6scht.\n  w/P?[2J/l?.dcu: " +
                std::string(std::strerror(EACCES)));
}

// At a terminal the question stands on the screen, whole, while the tool
// waits for the answer: the key is typed only once "(J/N) " shows.
TEST(Question, StandsOnTheTerminalBeforeTheAnswerIsRead) {
  TempDir dir;
  dir.Add("W/P/p.dpr");
  dir.Add("W/P/a.dcu");
  TerminalSession session(Args({"W", "*.DCU", "-V"}, "", dir.path()));
  const std::string question =
      "Aus W/ und allen Unterverzeichnissen\nalle Dateien mit  *.DCU  l\xc3\xb6schen???  (J/N) ";
  bool shown = session.WaitFor(question, 5000);
  EXPECT_TRUE(shown) << "shown while the tool waits: " << session.shown();
  EXPECT_EQ(session.shown(), question);
  session.Type("j\n");
  ToolResult result = session.End(10000);
  EXPECT_EQ(result.exit_status, 0);
  // The answer's echo, then the listing.
  EXPECT_EQ(result.output, question + "j\n\nW/P/*.DCU: a.dcu");
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W/", "W/P/", "W/P/p.dpr"}));
}

}  // namespace
}  // namespace kolvaxen::testing
