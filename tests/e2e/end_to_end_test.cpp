// The built tool on real trees: arguments, standard input, standard output
// byte for byte, the tree afterwards and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

const char kHelp[] =
    "!!! L\xC3\xB6scht Dateien auch aus Unterverzeichnissen !!!\n"
    "Aufruf:    kolvaxen ZielPfad Wildcards [-Optionen]\n"
    "Optionen:  S=Silent   V=Verbose   W=Wait\n"
    "Beispiel f\xC3\xBCr Delphi-Directories:\n"
    "           kolvaxen ~/Work '*.~*' '*.DCU' '*.DSK' '*.EXE' -VW\n";
const char kQuestionEnd[] = "l\xC3\xB6schen???  (J/N) ";

// A small work tree: one project with a library below it, and a tools
// directory without a project file.
const std::vector<std::string> kWorkTree = {
    "W/App/App.dpr",   "W/App/App.exe", "W/App/Main.dcu", "W/App/Main.~pas", "W/App/App.dsk",
    "W/App/Lib/L.dcu", "W/Tools/T.exe", "W/Tools/T.dcu",  "W/top.dcu",       "W/App/Other.exe",
};

struct Case {
  Case(const char* name, std::vector<std::string> arguments, std::string input, std::string output,
       std::vector<std::string> deleted = {}, int exit_status = 0)
      : name(name),
        arguments(std::move(arguments)),
        input(std::move(input)),
        output(std::move(output)),
        deleted(std::move(deleted)),
        exit_status(exit_status) {}
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  std::string output;
  std::vector<std::string> deleted;  // from kWorkTree
  int exit_status;
};

std::string Banner(const std::string& patterns) {
  return "Aus W/ und allen Unterverzeichnissen\nalle Dateien mit  " + patterns + kQuestionEnd;
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Run) {
  const Case& c = GetParam();
  TempDir dir;
  for (const std::string& path : kWorkTree) dir.Add(path);
  std::vector<std::string> before = dir.Tree();

  ToolResult result = RunTool(Args(c.arguments, c.input, dir.path()));
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_status, c.exit_status);

  std::vector<std::string> expected;
  for (const std::string& path : before) {
    if (std::find(c.deleted.begin(), c.deleted.end(), path) == c.deleted.end()) {
      expected.push_back(path);
    }
  }
  EXPECT_EQ(dir.Tree(), expected);
}

const std::string kAll = "*.~*  *.DCU  *.DSK  *.EXE  ";
const std::vector<std::string> kAllDeleted = {"W/App/App.dsk", "W/App/App.exe", "W/App/Main.dcu",
                                              "W/App/Main.~pas"};

INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEnd,
    ::testing::Values(
        Case{"NoArguments", {}, "", std::string(kHelp) + "\nRETURN-Taste "},
        Case{"ClusterFirst", {"-VW", "W"}, "x\n", std::string(kHelp) + "\nRETURN-Taste "},
        Case{"PatternFirst", {"*.DCU"}, "", std::string(kHelp) + "\nRETURN-Taste "},
        Case{"HelpLetterWins", {"W", "*.DCU", "-S?"}, "", std::string(kHelp) + "\nRETURN-Taste "},
        Case{"HelpExample",
             {"W", "*.EXE", "*.dsk", "*.DCU", "*.~*", "-VW"},
             "j\n\n",
             Banner(kAll) + "\nW/App/*.~*: Main.~pas\nW/App/*.DCU: Main.dcu\nW/App/*.DSK: App.dsk"
                            "\nW/App/*.EXE: App.exe\nRETURN-Taste ",
             kAllDeleted},
        Case{"CarriageReturnBelongsToTheLineEnd",
             {"W", "*.dcu", "*.DCU"},
             "J\r\n",
             Banner("*.DCU  "),
             {"W/App/Main.dcu"}},
        Case{"TwoLettersAnswerNo", {"W", "*.DCU", "-W"}, "ja\n", Banner("*.DCU  ")},
        Case{"BlankBeforeAnswerNo", {"W", "*.DCU"}, " J\n", Banner("*.DCU  ")},
        Case{"EmptyAnswerNo", {"W", "*.DCU", "-W"}, "\n", Banner("*.DCU  ")},
        Case{"EndOfInputNo", {"W", "*.DCU", "-W"}, "", Banner("*.DCU  ")},
        Case{"NoPatternAsks", {"W"}, "J\n", Banner("")},
        Case{"SilentVerbose",
             {"W", "*.DCU", "/SV"},
             "",
             "\nW/App/*.DCU: Main.dcu",
             {"W/App/Main.dcu"}},
        Case{"SilentNoPatternWait", {"W", "-sw"}, "\n", "\nRETURN-Taste "},
        Case{"UnknownLettersPassedOver", {"W", "-XQS", "-"}, "", ""},
        // A target that is no directory is refused before anything is
        // asked, in a dry run and a silent run too; the help text goes first.
        Case{"MissingTarget",
             {"Nowhere", "*.DCU", "-SV"},
             "",
             "Zielpfad nicht gefunden: Nowhere\n",
             {},
             2},
        Case{"MissingTargetAsGivenThenTheWait",
             {"Nowhere/", "*.DCU", "-NW"},
             "\n",
             "Zielpfad nicht gefunden: Nowhere/\n\nRETURN-Taste ",
             {},
             2},
        Case{"TargetBelowAFile",
             {"W/top.dcu/x", "*.DCU", "-S"},
             "",
             "Zielpfad nicht gefunden: W/top.dcu/x\n",
             {},
             2},
        Case{"TargetIsAFile",
             {"W/top.dcu", "*.DCU"},
             "j\n",
             "Zielpfad ist kein Verzeichnis: W/top.dcu\n",
             {},
             2},
        Case{"TargetAndPatternsRefusedTogether",
             {"Nowhere", "App/*.dcu", "-V"},
             "j\n",
             "Zielpfad nicht gefunden: Nowhere\n"
             "Wildcard mit Pfadangabe nicht erlaubt: App/*.dcu\n",
             {},
             2},
        Case{"HelpForAMissingTarget",
             {"Nowhere", "*.DCU", "-?"},
             "",
             std::string(kHelp) + "\nRETURN-Taste "},
        Case{"PatternWithPath",
             {"W", "*.DCU", "App/*.dcu", "../*", "-SW"},
             "\n",
             "Wildcard mit Pfadangabe nicht erlaubt: App/*.dcu\n"
             "Wildcard mit Pfadangabe nicht erlaubt: ../*\n\nRETURN-Taste ",
             {},
             2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A FIFO as the target is no directory, and is refused without being
// opened (which would wait for a writer); a directory the user may not read
// cannot be searched, and the system's reason says why.
TEST(EndToEndTarget, FifoAndUnreadableDirectoryAreRefused) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0644), 0);
  ToolResult result = RunTool(Args({"fifo", "*.DCU", "-S"}, "", dir.path()));
  EXPECT_EQ(result.output, "Zielpfad ist kein Verzeichnis: fifo\n");
  EXPECT_EQ(result.exit_status, 2);

  std::optional<std::pair<uid_t, gid_t>> user = UnprivilegedUser();
  if (!user) GTEST_SKIP() << "no unprivileged user to run the tool as";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  dir.Add("Locked/p.dpr");
  dir.Add("Locked/p.dcu");
  ASSERT_EQ(::chmod((dir.path() + "/Locked").c_str(), 0311), 0);
  ToolRun run = Args({"Locked", "*.DCU", "-SZ"}, "", dir.path());
  run.user = user;
  result = RunTool(run);
  ::chmod((dir.path() + "/Locked").c_str(), 0755);
  EXPECT_EQ(result.output,
            "Zielpfad nicht lesbar: Locked: " + std::string(std::strerror(EACCES)) + "\n");
  EXPECT_EQ(result.exit_status, 2) << result.error;
  EXPECT_EQ(dir.Tree(),
            (std::vector<std::string>{"Locked/", "Locked/p.dcu", "Locked/p.dpr", "fifo"}));
}

TEST(EndToEndTarget, TrailingSlashStaysAndAbsolutePathWorks) {
  TempDir dir;
  dir.Add("P/p.dpr");
  dir.Add("P/p.dcu");
  ToolResult result = RunTool(Args({dir.path() + "/P/", "*.dcu", "-SV"}));
  EXPECT_EQ(result.output, "\n" + dir.path() + "/P/*.DCU: p.dcu");
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"P/", "P/p.dpr"}));
}

TEST(EndToEndTarget, StarDotStarListsDotEntriesAndTakesEveryExecutableWithItsProject) {
  // Within one pattern the guard counts the project files that stood when
  // it reached the directory: "A.dpr" is deleted before "A.exe" is met,
  // "prog.dpr" after "Prog.EXE" (capitals sort first), and both
  // executables go, in the dry run as in the real run.
  for (const char* options : {"-NV", "-SV"}) {
    TempDir dir;
    for (const char* file : {"P/A.dpr", "P/A.exe", "P/Prog.EXE", "P/prog.dpr", "P/Tool.exe"}) {
      dir.Add(file);
    }
    dir.Add("P/Sub/");
    ToolResult result = RunTool(Args({"P", "*.*", options}, "", dir.path()));
    std::string listed = "\nP/*.*: . .. A.dpr A.exe Prog.EXE Sub prog.dpr";
    if (options == std::string("-NV")) {
      EXPECT_EQ(result.output,
                listed + "\nProbelauf: 4 Dateien, 0 Bytes w\xC3\xBCrden gel\xC3\xB6scht.");
      EXPECT_EQ(dir.Tree().size(), 7u);
    } else {
      EXPECT_EQ(result.output, listed);
      EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"P/", "P/Sub/", "P/Tool.exe"}));
    }
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(EndToEndTarget, NamesPassThroughUnchanged) {
  TempDir dir;
  dir.Add("P/\xC3\xBC.dpr");
  dir.Add("P/\xFF\xFE.dcu");  // not UTF-8 at all
  ToolResult result = RunTool(Args({"P", "*.dcu", "-SV"}, "", dir.path()));
  EXPECT_EQ(result.output, "\nP/*.DCU: \xFF\xFE.dcu");
}

TEST(EndToEndCharset, MessagesFollowTheTerminalsCodeset) {
  ToolRun run;
  run.environment = {"LC_ALL=C"};
  EXPECT_EQ(RunTool(run).output, std::string(kHelp) + "\nRETURN-Taste ");
}

TEST(EndToEndCharset, MessagesAreConvertedForALatin1Terminal) {
  const char kLocale[] = "de_DE.ISO-8859-1";
  if (std::string missing = MissingLocale(kLocale); !missing.empty()) GTEST_SKIP() << missing;
  ToolRun run;
  run.environment = {std::string("LC_ALL=") + kLocale};
  EXPECT_EQ(RunTool(run).output,
            "!!! L\xF6scht Dateien auch aus Unterverzeichnissen !!!\n"
            "Aufruf:    kolvaxen ZielPfad Wildcards [-Optionen]\n"
            "Optionen:  S=Silent   V=Verbose   W=Wait\n"
            "Beispiel f\xFCr Delphi-Directories:\n"
            "           kolvaxen ~/Work '*.~*' '*.DCU' '*.DSK' '*.EXE' -VW\n"
            "\nRETURN-Taste ");
}

// The console failing: the run ends at the failed write or read with status
// 1 and one line on standard error, and nothing is deleted after it.
struct ConsoleFault {
  const char* name;
  ToolRun run;
};

class EndToEndConsoleFault : public ::testing::TestWithParam<ConsoleFault> {};

TEST_P(EndToEndConsoleFault, EndsWithStatusOneAndDeletesNothing) {
  TempDir dir;
  dir.Add("W/P/p.dpr");
  dir.Add("W/P/p.dcu");
  ToolRun run = GetParam().run;
  run.working_directory = dir.path();
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
  EXPECT_TRUE(result.error.rfind("Fehler beim ", 0) == 0) << result.error;
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W/", "W/P/", "W/P/p.dcu", "W/P/p.dpr"}));
}

ToolRun Silent() { return Args({"W", "*.DCU", "-SV"}); }
ToolRun Asking() { return Args({"W", "*.DCU"}, "J\n"); }
ToolRun With(ToolRun run, void (*change)(ToolRun&)) {
  change(run);
  return run;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndConsoleFault,
    ::testing::Values(
        ConsoleFault{"FullDevice", With(Silent(), [](ToolRun& r) { r.output_to = "/dev/full"; })},
        ConsoleFault{"ClosedOutput", With(Silent(), [](ToolRun& r) { r.close_output = true; })},
        ConsoleFault{"ReaderGone", With(Silent(), [](ToolRun& r) { r.output_reader_gone = true; })},
        ConsoleFault{"FullDeviceAsking",
                     With(Asking(), [](ToolRun& r) { r.output_to = "/dev/full"; })},
        ConsoleFault{"ClosedInput", With(Asking(), [](ToolRun& r) { r.close_input = true; })}),
    [](const ::testing::TestParamInfo<ConsoleFault>& info) {
      return std::string(info.param.name);
    });

// Standard output failing midway, after the first lines got through: the
// run ends at the failed write, and what would have been handed over after
// it stays. The units are handed over in the order of their numbers.
class ConsoleFailsMidway : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Add("W/P/p.dpr");
    for (int i = 0; i < kUnits; ++i) dir_.Add("W/P/" + Unit(i));
    dir_.Add("out");
  }
  // u000.dcu to u799.dcu: their byte order is their number's.
  static std::string Unit(int i) {
    std::string number = std::to_string(i);
    return "u" + std::string(3 - number.size(), '0') + number + ".dcu";
  }
  // How many units are gone, checking that they are the first ones.
  int UnitsDeleted() const {
    std::vector<std::string> tree = dir_.Tree();
    int deleted = 0;
    while (deleted < kUnits &&
           std::find(tree.begin(), tree.end(), "W/P/" + Unit(deleted)) == tree.end()) {
      ++deleted;
    }
    for (int i = deleted; i < kUnits; ++i) {
      EXPECT_NE(std::find(tree.begin(), tree.end(), "W/P/" + Unit(i)), tree.end())
          << Unit(i) << " deleted, but not " << Unit(deleted);
    }
    return deleted;
  }

  static constexpr int kUnits = 800;  // some 7,200 bytes of listing
  TempDir dir_;
};

TEST_F(ConsoleFailsMidway, ReaderTakesTheFirstLineAndGoes) {
  // The pipe holds one page; the listing is longer, so the tool writes into
  // a pipe without a reader long before the end.
  ToolRun run = Args({"W", "*.DCU", "-SV"}, "", dir_.path());
  run.output_read_first_line = true;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.output, "\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error.rfind("Fehler beim Schreiben der Ausgabe: ", 0), 0u) << result.error;
  EXPECT_LT(UnitsDeleted(), kUnits);
}

TEST_F(ConsoleFailsMidway, FileSizeLimitReachedWithinAName) {
  // "\nW/P/*.DCU:" and five names of 9 bytes fit; the sixth name's write
  // fails after its first 3 bytes.
  const std::string header = "\nW/P/*.DCU:";
  ToolRun run = Args({"W", "*.DCU", "-SV"}, "", dir_.path());
  run.output_to = dir_.path() + "/out";
  run.max_output_bytes = static_cast<long>(header.size()) + 5 * 9 + 3;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
  EXPECT_EQ(result.error.rfind("Fehler beim Schreiben der Ausgabe: ", 0), 0u) << result.error;
  std::ifstream written(dir_.path() + "/out", std::ios::binary);
  std::string output((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(output, header + " u000.dcu u001.dcu u002.dcu u003.dcu u004.dcu u0");
  EXPECT_EQ(UnitsDeleted(), 5);
}

TEST(EndToEndInput, UnreadableInputEndsBeforeDeleting) {
  TempDir dir;
  dir.Add("W/P/p.dpr");
  dir.Add("W/P/p.dcu");
  // A directory as standard input cannot be read.
  std::string script = "exec <\"" + dir.path() + "\" && exec \"" + ToolBinary() + "\" W '*.DCU'";
  ToolRun run = Args({"-c", script});
  run.binary = "/bin/sh";
  run.working_directory = dir.path();
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.error.find("Fehler beim Lesen"), std::string::npos);
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W/", "W/P/", "W/P/p.dcu", "W/P/p.dpr"}));
}

TEST(EndToEndInput, HugeAnswerLineIsReadAndRefused) {
  TempDir dir;
  dir.Add("W/P/p.dpr");
  dir.Add("W/P/p.dcu");
  ToolRun run = Args({"W", "*.DCU", "-W"}, std::string(20 << 20, 'J') + "\n");
  run.working_directory = dir.path();
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Banner("*.DCU  "));
  EXPECT_EQ(dir.Tree().size(), 4u);
}

}  // namespace
}  // namespace kolvaxen::testing
