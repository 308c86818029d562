// kolvaxen.exe on real trees: literal command lines, standard input,
// standard output byte for byte in the OEM code page, the tree afterwards
// and the exit status. The code page is 437 unless KOLVAXEN_OEM_CODE_PAGE
// names another (850, for the run as a German Windows shows it); 437 and 850
// agree on every character used here but "\xC3\xB8" (o-slash), which 850
// has as byte 0x9B and 437 lacks.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "oem_code_page.h"
#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

const char kHelp[] =
    "!!! L\x94scht Dateien auch aus Unterverzeichnissen !!!\r\n"
    "Aufruf:    Kolvaxen ZielPfad Wildcards [/Optionen]\r\n"
    "Optionen:  S=Silent   V=Verbose   W=Wait\r\n"
    "Beispiel f\x81r Delphi-Directories:\r\n"
    "           Kolvaxen C:\\Work *.~* *.DCU *.DSK *.EXE /VW\r\n";
const char kClosing[] = "\r\nRETURN-Taste ";

std::string Banner(const std::string& target, const std::string& patterns) {
  return "Aus " + target + " und allen Unterverzeichnissen\r\nalle Dateien mit  " + patterns +
         "l\x94schen???  (J/N) ";
}

// O-slash as the console shows it: its own byte in 850; in 437, which lacks
// it, the plain letter the system puts in its place.
std::string OSlash() { return ExpectedOemCodePage() == 850 ? "\x9B" : "o"; }

// A tree, a command line and its input; what it writes, what it deletes,
// how it ends. Paths are relative to the tree; the tool runs in it.
struct Case {
  Case(const char* name, std::vector<std::string> tree, std::string command_line, std::string input,
       std::string output, std::vector<std::string> deleted = {}, std::uint32_t exit_code = 0)
      : name(name),
        tree(std::move(tree)),
        command_line(std::move(command_line)),
        input(std::move(input)),
        output(std::move(output)),
        deleted(std::move(deleted)),
        exit_code(exit_code) {}
  const char* name;
  std::vector<std::string> tree;
  std::string command_line;
  std::string input;
  std::string output;
  std::vector<std::string> deleted;
  std::uint32_t exit_code;
};

class EndToEnd : public OemCodePage, public ::testing::WithParamInterface<Case> {};

// Whether the text holds anything beyond ASCII.
bool BeyondAscii(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

TEST_P(EndToEnd, Run) {
  const Case& c = GetParam();
  TempDir dir;
  for (const std::string& path : c.tree) {
    try {
      dir.Add(path);
    } catch (const std::exception& error) {
      // Wine keeps such a name only where the host's locale can (the
      // code-page-850 run needs de_DE.UTF-8, made by scripts/install-deps.sh).
      if (!BeyondAscii(path)) throw;
      GTEST_SKIP() << "this machine cannot make the file " << path << ": " << error.what();
    }
  }
  std::vector<std::string> expected;
  for (const std::string& path : dir.Tree()) {
    if (std::find(c.deleted.begin(), c.deleted.end(), path) == c.deleted.end()) {
      expected.push_back(path);
    }
  }
  ToolResult result = RunTool(Line(c.command_line, dir.path(), c.input));
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(dir.Tree(), expected);
}

const std::vector<std::string> kWorkTree = {
    "W\\App\\App.dpr", "W\\App\\App.exe",    "W\\App\\Main.dcu", "W\\App\\Main.~pas",
    "W\\App\\App.dsk", "W\\App\\Lib\\L.dcu", "W\\Tools\\T.exe",  "W\\top.dcu",
};
const std::vector<std::string> kProject = {"My Work\\P.dpr", "My Work\\a.dcu"};

INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEnd,
    ::testing::Values(
        Case{"NoArguments", kWorkTree, "kolvaxen", "", std::string(kHelp) + kClosing},
        Case{"ClusterFirst", kWorkTree, "kolvaxen /VW W *.DCU", "\r\n",
             std::string(kHelp) + kClosing},
        Case{"HelpExample",
             kWorkTree,
             "kolvaxen W *.EXE *.dsk *.DCU *.~* /VW",
             "j\r\n\r\n",
             Banner("W\\", "*.~*  *.DCU  *.DSK  *.EXE  ") +
                 "\r\nW\\App\\*.~*: Main.~pas\r\nW\\App\\*.DCU: Main.dcu\r\nW\\App\\*.DSK: App.dsk"
                 "\r\nW\\App\\*.EXE: App.exe" +
                 kClosing,
             {"W\\App\\App.dsk", "W\\App\\App.exe", "W\\App\\Main.dcu", "W\\App\\Main.~pas"}},
        Case{"AnswerOfTwoLettersIsNo", kWorkTree, "kolvaxen W *.DCU /W", "ja\r\n",
             Banner("W\\", "*.DCU  ")},
        // The C runtime would read \" as a quote inside the argument and
        // take the rest of the line as the target.
        Case{"BackslashBeforeClosingQuote",
             kProject,
             "kolvaxen \"My Work\\\" *.DCU /SV",
             "",
             "\r\nMy Work\\*.DCU: a.dcu",
             {"My Work\\a.dcu"}},
        Case{"QuotesInsideArgumentsAndQuotedProgramName",
             kProject,
             "\"C:\\Program Files\\k.exe\" My\" \"Work \"*.d\"cu /s\"\"v",
             "",
             "\r\nMy Work\\*.DCU: a.dcu",
             {"My Work\\a.dcu"}},
        // The locale's word order passes over "-": "-S" sorts as "S", after
        // "*.DCU".
        Case{"DashIsNoOptionPrefix",
             kProject,
             "kolvaxen \"My Work\" -S *.DCU",
             "j\r\n",
             Banner("My Work\\", "*.DCU  -S  "),
             {"My Work\\a.dcu"}},
        Case{"PatternWithPath",
             kWorkTree,
             "kolvaxen W *.DCU App\\*.dcu C:*.dcu ../x /SW",
             "\r\n",
             "Wildcard mit Pfadangabe nicht erlaubt: App\\*.dcu\r\n"
             "Wildcard mit Pfadangabe nicht erlaubt: C:*.dcu\r\n"
             "Wildcard mit Pfadangabe nicht erlaubt: ../x\r\n" +
                 std::string(kClosing),
             {},
             2},
        // A target that is no directory is refused before anything is
        // asked: a file, a name that is not there.
        Case{"TargetIsAFile",
             kWorkTree,
             "kolvaxen W\\top.dcu *.DCU",
             "j\r\n",
             "Zielpfad ist kein Verzeichnis: W\\top.dcu\r\n",
             {},
             2},
        Case{"TargetIsAFileNamedWithASeparator",
             kWorkTree,
             "kolvaxen W\\top.dcu\\ *.DCU /N",
             "",
             "Zielpfad ist kein Verzeichnis: W\\top.dcu\\\r\n",
             {},
             2},
        Case{"MissingTargetThenTheWait",
             kWorkTree,
             "kolvaxen Nowhere *.DCU /SW",
             "\r\n",
             "Zielpfad nicht gefunden: Nowhere\r\n" + std::string(kClosing),
             {},
             2},
        // Trimming the trailing dot, as plain Win32 paths do, would name
        // "odd" instead of "odd.".
        Case{"NamesAreTakenLiterally",
             {"W\\P.dpr", "W\\odd", "W\\odd."},
             "kolvaxen W *. /SV",
             "",
             "\r\nW\\*.: . .. odd.",
             {"W\\odd."}},
        // Names beyond the ANSI code page are acted on exactly as listed:
        // "\xD0\x96.exe" (Zhe) keeps its guard although "\xD0\x94.dpr" (De)
        // would look the same once converted; both show as "?".
        Case{"NamesBeyondTheAnsiCodePage",
             {"W\\\xD0\x94.dpr", "W\\\xD0\x94.exe", "W\\\xD0\x96.exe", "W\\\xD0\x96.dcu",
              "W\\\xC3\xA4.dcu"},
             "kolvaxen W *.DCU *.EXE /SV",
             "",
             "\r\nW\\*.DCU: \x84.dcu ?.dcu\r\nW\\*.EXE: ?.exe",
             {"W\\\xD0\x94.exe", "W\\\xD0\x96.dcu", "W\\\xC3\xA4.dcu"}},
        Case{"NameInTheOemCodePage",
             {"W\\P.dpr", "W\\\xC3\xB8.dcu"},
             "kolvaxen W *.DCU /SV",
             "",
             "\r\nW\\*.DCU: " + OSlash() + ".dcu",
             {"W\\\xC3\xB8.dcu"}},
        // Letters beyond ASCII match regardless of case, as the file system
        // compares names: "\xC3\xBC" (u-umlaut) finds "\xC3\x9C" (its capital).
        Case{"UmlautPatternFindsCapitalUmlaut",
             {"W\\P.dpr",
              "W\\\xC3\x9C"
              "ber.dcu",
              "W\\f\xC3\xBCr.pas", "W\\x.dcu"},
             "kolvaxen W *\xC3\xBC* /N",
             "",
             "\r\nW\\*\x81*: f\x81r.pas \x9A"
             "ber.dcu\r\nProbelauf: 2 Dateien, 2 Bytes w\x81rden gel\x94scht."},
        // "*.\xC3\xA4" and "*.\xC3\x84" (a-umlaut, capital) are one pattern:
        // asked once, walked once.
        Case{"UmlautPatternsDifferingInCaseAreOne",
             {"W\\P.dpr", "W\\a.\xC3\xA4", "W\\b.\xC3\x84"},
             "kolvaxen W *.\xC3\xA4 *.\xC3\x84 /V",
             "j\r\n",
             Banner("W\\", "*.\x84  ") + "\r\nW\\*.\x84: a.\x84 b.\x8E",
             {"W\\a.\xC3\xA4", "W\\b.\xC3\x84"}},
        // "M\xC3\xB6hre.exe" (o-umlaut) beside "M\xC3\x96HRE.dpr" is that
        // project's executable; "\xC3\x84pfel.exe" has no project.
        Case{"ExecutableGuardIgnoresCaseOfEveryLetter",
             {"W\\M\xC3\x96HRE.dpr", "W\\M\xC3\xB6hre.exe", "W\\\xC3\x84pfel.exe"},
             "kolvaxen W *.EXE /SV",
             "",
             "\r\nW\\*.EXE: M\x94hre.exe",
             {"W\\M\xC3\xB6hre.exe"}},
        // Within one pattern the guard counts the project files that stood
        // when it reached the directory: "Foo.dpr" deleted before
        // "Foo.exe" is met, "prog.dpr" after "Prog.EXE", both executables
        // go; the dry run foresees the same.
        Case{"GuardOfOnePatternIsIndependentOfTheOrderOfNames",
             {"W\\Foo.dpr", "W\\Foo.exe", "W\\Prog.EXE", "W\\prog.dpr", "W\\x.exe"},
             "kolvaxen W *.* /SV",
             "",
             "\r\nW\\*.*: . .. Foo.dpr Foo.exe Prog.EXE prog.dpr",
             {"W\\Foo.dpr", "W\\Foo.exe", "W\\Prog.EXE", "W\\prog.dpr"}},
        Case{"DryRunGuardOfOnePatternIsIndependentOfTheOrderOfNames",
             {"W\\Foo.dpr", "W\\Foo.exe", "W\\Prog.EXE", "W\\prog.dpr", "W\\x.exe"},
             "kolvaxen W *.* /N",
             "",
             "\r\nW\\*.*: . .. Foo.dpr Foo.exe Prog.EXE prog.dpr"
             "\r\nProbelauf: 4 Dateien, 4 Bytes w\x81rden gel\x94scht."},
        Case{"TargetWithUmlautIsShownInOem",
             {"\xC3\x9C\\P.dpr", "\xC3\x9C\\x.dcu"},
             "kolvaxen \xC3\x9C *.dcu",
             "J\r\n",
             Banner("\x9A\\", "*.DCU  "),
             {"\xC3\x9C\\x.dcu"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(OemCodePage, HiddenAndSystemDirectoriesAreNotEnteredButHiddenFilesGo) {
  TempDir dir;
  dir.Add("W\\P.dpr");
  dir.Add("W\\a.dcu", FILE_ATTRIBUTE_HIDDEN);
  dir.Add("W\\b.dcu", FILE_ATTRIBUTE_SYSTEM);
  dir.Add("W\\Gate\\G.dpr", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  dir.Add("W\\Gate\\g.dcu");
  dir.Add("W\\Hid\\H.dpr");
  dir.Add("W\\Hid\\h.dcu");
  dir.Add("W\\Hid\\", FILE_ATTRIBUTE_HIDDEN);
  dir.Add("W\\Sys\\S.dpr");
  dir.Add("W\\Sys\\s.dcu");
  dir.Add("W\\Sys\\", FILE_ATTRIBUTE_SYSTEM);
  dir.Add("W\\.git\\X.dpr");
  dir.Add("W\\.git\\x.dcu");
  ToolResult result = RunTool(Line("kolvaxen W *.DCU /SV", dir.path()));
  EXPECT_EQ(result.output, "\r\nW\\*.DCU: a.dcu b.dcu\r\nW\\Gate\\*.DCU: g.dcu");
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{
                            "W\\", "W\\.git\\", "W\\.git\\X.dpr", "W\\.git\\x.dcu", "W\\Gate\\",
                            "W\\Gate\\G.dpr", "W\\Hid\\", "W\\Hid\\H.dpr", "W\\Hid\\h.dcu",
                            "W\\P.dpr", "W\\Sys\\", "W\\Sys\\S.dpr", "W\\Sys\\s.dcu"}));
}

TEST_F(OemCodePage, ReadOnlyFileIsListedAndKept) {
  TempDir dir;
  dir.Add("W\\P.dpr");
  dir.Add("W\\ro.dcu", FILE_ATTRIBUTE_READONLY);
  dir.Add("W\\rw.dcu");
  ToolResult result = RunTool(Line("kolvaxen W *.DCU /SV", dir.path()));
  EXPECT_EQ(result.output, "\r\nW\\*.DCU: ro.dcu rw.dcu");
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W\\", "W\\P.dpr", "W\\ro.dcu"}));
}

// The dry run foretells what the real run cannot delete: a read-only file,
// and a file another process holds open without sharing its deletion.
TEST_F(OemCodePage, DryRunPredictsReadOnlyAndSharingFailures) {
  TempDir dir;
  dir.Add("W\\P.dpr");
  dir.Add("W\\ro.dcu", FILE_ATTRIBUTE_READONLY);
  dir.Add("W\\held.dcu");
  dir.Add("W\\rw.dcu");
  std::wstring held = std::wstring(dir.path().begin(), dir.path().end()) + L"\\W\\held.dcu";
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ToolResult predicted = RunTool(Line("kolvaxen W *.DCU /SVN", dir.path()));
  ToolResult done = RunTool(Line("kolvaxen W *.DCU /SVZ", dir.path()));
  CloseHandle(handle);
  const std::string listing = "\r\nW\\*.DCU: held.dcu ro.dcu rw.dcu\r\n";
  ASSERT_EQ(
      predicted.output.rfind(listing + "Probelauf: 1 Datei, 1 Byte w\x81rden gel\x94scht.\r\n"
                                       "2 Dateien w\x81rden nicht gel\x94scht.\r\n  W\\held.dcu: ",
                             0),
      0u)
      << predicted.output;
  ASSERT_EQ(done.output.rfind(listing + "1 Datei, 1 Byte gel\x94scht.\r\n"
                                        "2 Dateien nicht gel\x94scht.\r\n  W\\held.dcu: ",
                              0),
            0u)
      << done.output;
  // The same reasons, named in the same order.
  auto failures = [](const std::string& output) { return output.substr(output.find("  W\\")); };
  EXPECT_EQ(failures(predicted.output), failures(done.output));
  EXPECT_NE(done.output.find("\r\n  W\\ro.dcu: "), std::string::npos) << done.output;
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W\\", "W\\P.dpr", "W\\held.dcu", "W\\ro.dcu"}));
}

// A folder the walk cannot open, because another process holds it without
// sharing its listing, is named after the totals with the system's reason,
// by the dry run as by the real run, and what lies in it stays.
TEST_F(OemCodePage, FolderThatCannotBeOpenedIsNamed) {
  TempDir dir;
  for (const char* file : {"W\\P.dpr", "W\\a.dcu", "W\\Held\\H.dpr", "W\\Held\\h.dcu"}) {
    dir.Add(file);
  }
  std::wstring held = std::wstring(dir.path().begin(), dir.path().end()) + L"\\W\\Held";
  HANDLE handle = CreateFileW(held.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ToolResult predicted = RunTool(Line("kolvaxen W *.DCU *.DSK /N", dir.path()));
  ToolResult done = RunTool(Line("kolvaxen W *.DCU *.DSK /SZ", dir.path()));
  CloseHandle(handle);
  const std::string named = "\r\n  W\\Held\\: ";
  const std::string dry =
      "\r\nW\\*.DCU: a.dcu\r\nW\\*.DSK:\r\nProbelauf: 1 Datei, 1 Byte w\x81rden "
      "gel\x94scht.\r\n1 Verzeichnis w\x81rde nicht durchsucht." +
      named;
  const std::string real =
      "\r\n1 Datei, 1 Byte gel\x94scht.\r\n1 Verzeichnis nicht durchsucht." + named;
  ASSERT_EQ(predicted.output.rfind(dry, 0), 0u) << predicted.output;
  ASSERT_EQ(done.output.rfind(real, 0), 0u) << done.output;
  // The same reason, the system's: the folder is in use.
  const std::string reason = done.output.substr(real.size());
  EXPECT_EQ(predicted.output.substr(dry.size()), reason);
  EXPECT_EQ(reason.substr(reason.size() - 5), " (32)") << reason;
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W\\", "W\\Held\\", "W\\Held\\H.dpr",
                                                  "W\\Held\\h.dcu", "W\\P.dpr"}));
}

TEST_F(OemCodePage, DirectoryLinksAreNeverEnteredNorTheirTargetsTouched) {
  TempDir dir;
  dir.Add("Outside\\O.dpr");
  dir.Add("Outside\\o.dcu");
  dir.Add("W\\P.dpr");
  if (!dir.AddDirectoryLink("W\\Link", "Outside") || !dir.AddDirectoryLink("W\\l.dcu", "Outside")) {
    GTEST_SKIP() << "no directory link can be made here";
  }
  ToolResult result = RunTool(Line("kolvaxen W *.DCU /SV", dir.path()));
  // The link named like a pattern is handed over, and its deletion fails.
  EXPECT_EQ(result.output, "\r\nW\\*.DCU: l.dcu");
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"Outside\\", "Outside\\O.dpr", "Outside\\o.dcu",
                                                  "W\\", "W\\Link", "W\\P.dpr", "W\\l.dcu"}));
}

// A drive that is not there: the target is not found.
TEST_F(OemCodePage, TargetOnAMissingDriveIsRefused) {
  DWORD drives = GetLogicalDrives();
  char letter = 'Z';
  while (letter > 'D' && (drives & (1u << (letter - 'A')))) --letter;
  ASSERT_FALSE(drives & (1u << (letter - 'A'))) << "every drive letter is taken";
  const std::string target = std::string(1, letter) + ":\\Work";
  ToolResult result = RunTool(Line("kolvaxen " + target + " *.DCU /S"));
  EXPECT_EQ(result.output, "Zielpfad nicht gefunden: " + target + "\r\n");
  EXPECT_EQ(result.exit_code, 2u);
}

// A share of a server that does not exist: Windows finds no such network
// path; Wine, which has no network redirector, gives its own reason. Either
// way the target is refused and nothing is asked.
TEST_F(OemCodePage, UncPathOfNoServerIsRefused) {
  const std::string target = "\\\\nosuchhost.invalid\\share";
  ToolResult result = RunTool(Line("kolvaxen " + target + " *.DCU /W", "", "j\r\n\r\n"));
  const std::string missing = "Zielpfad nicht gefunden: " + target + "\r\n";
  const std::string unsearchable = "Zielpfad nicht lesbar: " + target + ": ";
  std::size_t end = result.output.find("\r\n");
  ASSERT_NE(end, std::string::npos) << result.output;
  const std::string line = result.output.substr(0, end + 2);
  EXPECT_TRUE(line == missing ||
              (line.rfind(unsearchable, 0) == 0 && line.size() > unsearchable.size() + 2))
      << line;
  EXPECT_EQ(result.output.substr(end + 2), kClosing);
  EXPECT_EQ(result.exit_code, 2u);
}

TEST(EndToEndPath, TreeBeyondMaxPathIsCleaned) {
  TempDir dir;
  std::string deep = "W";
  while (deep.size() < MAX_PATH + 40) deep += "\\" + std::string(40, 'd');
  dir.Add(deep + "\\P.dpr");
  dir.Add(deep + "\\x.dcu");
  ToolResult result = RunTool(Line("kolvaxen W *.dcu /S", dir.path()));
  EXPECT_EQ(result.exit_code, 0u);
  std::vector<std::string> tree = dir.Tree();
  EXPECT_NE(std::find(tree.begin(), tree.end(), deep + "\\P.dpr"), tree.end());
  EXPECT_EQ(std::find(tree.begin(), tree.end(), deep + "\\x.dcu"), tree.end());
}

// The console failing: the run ends with status 1 and one line on standard
// error, and nothing is deleted after it.
struct ConsoleFault {
  const char* name;
  ToolRun run;
  const char* report;
};

class EndToEndConsoleFault : public ::testing::TestWithParam<ConsoleFault> {};

TEST_P(EndToEndConsoleFault, EndsWithStatusOneAndDeletesNothing) {
  TempDir dir;
  dir.Add("W\\P.dpr");
  dir.Add("W\\p.dcu");
  ToolRun run = GetParam().run;
  run.working_directory = dir.path();
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.error.rfind(GetParam().report, 0), 0u) << result.error;
  EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
  EXPECT_EQ(result.error.substr(result.error.size() - 2), "\r\n");
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W\\", "W\\P.dpr", "W\\p.dcu"}));
}

ToolRun ReaderGone() {
  ToolRun run = Line("kolvaxen W *.DCU /SV");
  run.output_reader_gone = true;
  return run;
}

ToolRun NoInput() {
  ToolRun run = Line("kolvaxen W *.DCU");
  run.no_input = true;
  return run;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndConsoleFault,
                         ::testing::Values(ConsoleFault{"ReaderGone", ReaderGone(),
                                                        "Fehler beim Schreiben der Ausgabe: "},
                                           ConsoleFault{"NoInput", NoInput(),
                                                        "Fehler beim Lesen der Eingabe: "}),
                         [](const ::testing::TestParamInfo<ConsoleFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kolvaxen::testing
