#include "kolvaxen.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "captured_output.h"
#include "console/console.h"
#include "flags.h"
#include "memory_file_system.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

TEST(PatternList, SortsSymbolsBeforeDigitsBeforeLettersAndDropsDuplicates) {
  PatternList patterns;
  for (const char* pattern :
       {"*.EXE", "*.DSK", "*.DCU", "*.~*", "*.DCU", "*.1", "*.\xC3\xA4", "*.\xC3\x84"}) {
    patterns.Add(pattern);
  }
#ifdef _WIN32
  // The user's locale places "\xC3\xA4" (a-umlaut) beside "a", and calls it
  // the same pattern as its capital "\xC3\x84": the first given stays.
  EXPECT_EQ(patterns.items(),
            (std::vector<std::string>{"*.~*", "*.1", "*.\xC3\xA4", "*.DCU", "*.DSK", "*.EXE"}));
#else
  EXPECT_EQ(patterns.items(), (std::vector<std::string>{"*.~*", "*.1", "*.DCU", "*.DSK", "*.EXE",
                                                        "*.\xC3\x84", "*.\xC3\xA4"}));
#endif
}

TEST(PatternList, OrdersPatternsWithHyphens) {
  PatternList patterns;
  for (const char* pattern : {"*.A-C", "*.AB", "*.A-B", "*.ab", "*.A-B"}) patterns.Add(pattern);
#ifdef _WIN32
  // The locale's word order weighs "-" only where the letters tie: "*.A-C"
  // sorts as "*.AC", and "*.A-B" after "*.AB" but not as the same pattern.
  EXPECT_EQ(patterns.items(), (std::vector<std::string>{"*.AB", "*.A-B", "*.A-C"}));
#else
  EXPECT_EQ(patterns.items(), (std::vector<std::string>{"*.A-B", "*.A-C", "*.AB"}));
#endif
}

#ifdef _WIN32
TEST(CommandLine, WithBackslashAndParamOrDefault) {
  EXPECT_EQ(WithBackslash(""), "");
  EXPECT_EQ(WithBackslash("C:"), "C:\\");
  EXPECT_EQ(WithBackslash("C:\\Work\\"), "C:\\Work\\");
  std::vector<std::string> arguments{"C:\\Work", "/VW"};
  EXPECT_EQ(ParamOrDefault(arguments, 1, ""), "C:\\Work\\");
  EXPECT_EQ(ParamOrDefault(arguments, 2, "x"), "x");
  EXPECT_EQ(ParamOrDefault(arguments, 3, "y"), "y");
  EXPECT_EQ(ParamOrDefault({"/V"}, 1, ""), "");
  EXPECT_EQ(ParamOrDefault({"-V"}, 1, ""), "-V\\");
}
#else
TEST(CommandLine, WithBackslashAndParamOrDefault) {
  EXPECT_EQ(WithBackslash(""), "");
  EXPECT_EQ(WithBackslash("work"), "work/");
  EXPECT_EQ(WithBackslash("work/"), "work/");
  EXPECT_EQ(WithBackslash("/"), "/");
  std::vector<std::string> arguments{"/abs/work", "-VW"};
  EXPECT_EQ(ParamOrDefault(arguments, 1, ""), "/abs/work/");
  EXPECT_EQ(ParamOrDefault(arguments, 2, "x"), "x");
  EXPECT_EQ(ParamOrDefault(arguments, 3, "y"), "y");
  EXPECT_EQ(ParamOrDefault({"-V"}, 1, ""), "");
}
#endif

class RunFlow : public testing::Test {
 protected:
  MemoryFileSystem fs_;
  CapturedOutput output_;
};

TEST_F(RunFlow, ClustersMixWithPatternsAndSetFlagsWherever) {
  fs_.AddFile("w/p.dpr");
  fs_.AddFile("w/a.dcu");
  fs_.AddFile("w/a.dsk");
  EXPECT_EQ(RunKolvaxen({"w", "*.dsk", Option("s"), "/xv", "*.DCU", "*.dcu"}, fs_), kExitOk);
  EXPECT_TRUE(Silent);
  EXPECT_TRUE(Verbose);
  EXPECT_FALSE(Wait);
  EXPECT_EQ(output_.text(), Shown("\nw/*.DCU: a.dcu\nw/*.DSK: a.dsk"));
}

TEST_F(RunFlow, PatternWithPathIsRefusedBeforeAnything) {
  fs_.AddFile("w/p.dpr");
  fs_.AddFile("w/a.dcu");
  EXPECT_EQ(RunKolvaxen({"w", "*.dcu", "../x/*.dcu", Option("S"), "sub/a.*"}, fs_), kExitRefused);
  EXPECT_EQ(output_.text(), Lines("Wildcard mit Pfadangabe nicht erlaubt: ../x/*.dcu\n"
                                  "Wildcard mit Pfadangabe nicht erlaubt: sub/a.*\n"));
  EXPECT_TRUE(fs_.Exists("w/a.dcu"));
}

// A target that is no directory the walk can search is refused before the
// question, on its own line and with the other refusals, and nothing goes.
TEST_F(RunFlow, TargetThatIsNoDirectoryIsRefusedBeforeAnything) {
  fs_.AddFile("w/p.dpr");
  fs_.AddFile("w/a.dcu");
  fs_.AddDirectory("w/locked");
  fs_.MakeUnsearchable("w/locked");
  const std::string unsearchable = "Zielpfad nicht lesbar: w/locked: " +
                                   platform::ErrorText(MemoryFileSystem::kUnsearchableError) + "\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"nowhere", "*.dcu"}, "Zielpfad nicht gefunden: nowhere\n"},
      {{"w/a.dcu", "*.dcu", Option("N")}, "Zielpfad ist kein Verzeichnis: w/a.dcu\n"},
      {{"w/locked", "*.dcu", Option("S")}, unsearchable},
      {{"nowhere", "sub/a.*", Option("W")},
       "Zielpfad nicht gefunden: nowhere\nWildcard mit Pfadangabe nicht erlaubt: sub/a.*\n"
       "\nRETURN-Taste "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    output_.Clear();
    EXPECT_EQ(RunKolvaxen(c.arguments, fs_), kExitRefused);
    EXPECT_EQ(output_.text(), Lines(c.output));
    EXPECT_TRUE(fs_.Exists("w/a.dcu"));
  }
}

bool Fail(std::string_view, std::size_t* written, std::string* error) {
  *written = 0;
  *error = "No space left on device";
  return false;
}

TEST_F(RunFlow, FailedOutputEndsTheRunWithStatusOneBeforeDeleting) {
  fs_.AddFile("w/p.dpr");
  fs_.AddFile("w/a.dcu");
  SetOutputSink(&Fail);
  EXPECT_EQ(RunKolvaxen({"w", "*.dcu", Option("SV")}, fs_), kExitConsoleFailure);
  EXPECT_TRUE(fs_.Exists("w/a.dcu"));
}

// An option file given up is named after the other totals, in a dry run
// and after a real one; the run goes on without it.
TEST_F(RunFlow, OptionFileGivenUpIsNamedInTheTotals) {
  std::string nested = "<Project>";
  for (int i = 0; i < 500; ++i) nested += "<a>";
  struct Case {
    const char* options;
    std::string output;
  } cases[] = {
      {"NA",
       "\nw/K/*.DCU: k.dcu\nProbelauf: 1 Datei, 0 Bytes w\xC3\xBCrden gel\xC3\xB6scht."
       "\n1 Optionsdatei w\xC3\xBCrde nicht ausgewertet.\n  w/K/K.dproj: zu umfangreich"},
      {"SZA",
       "\n1 Datei, 0 Bytes gel\xC3\xB6scht.\n1 Optionsdatei nicht ausgewertet."
       "\n  w/K/K.dproj: zu umfangreich"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    MemoryFileSystem fs;
    fs.AddFile("w/K/K.dpr");
    fs.AddTextFile("w/K/K.dproj", nested);
    fs.AddFile("w/K/k.dcu");
    output_.Clear();
    EXPECT_EQ(RunKolvaxen({"w", "*.dcu", Option(c.options)}, fs), kExitOk);
    EXPECT_EQ(output_.text(), Shown(c.output));
  }
}

// A file system on which memory runs out when the walk enters w/late.
class OutOfMemoryLate : public MemoryFileSystem {
 public:
  std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) override {
    if (ListDirectory(parent)->at(index).name == "late") throw std::bad_alloc();
    return MemoryFileSystem::OpenChild(parent, index);
  }
};

// Memory that runs out beyond one option file ends the run with status 1,
// what was listed written first.
TEST(RunFlowOutOfMemory, EndsTheRunWithStatusOneAfterWhatWasListed) {
  OutOfMemoryLate fs;
  CapturedOutput output;
  fs.AddFile("w/p.dpr");
  fs.AddFile("w/a.dcu");
  fs.AddDirectory("w/late");
  EXPECT_EQ(RunKolvaxen({"w", "*.dcu", Option("SV")}, fs), kExitOutOfMemory);
  EXPECT_EQ(output.text(), Shown("\nw/*.DCU: a.dcu"));
}

// The numbers README and the manual page give, on every system (the
// end-to-end tests run the built tool for each).
TEST(ExitStatus, IsTheDocumentedNumber) {
  EXPECT_EQ(kExitOk, 0);
  EXPECT_EQ(kExitConsoleFailure, 1);
  EXPECT_EQ(kExitOutOfMemory, 1);
  EXPECT_EQ(kExitRefused, 2);
  EXPECT_EQ(kExitTargetLost, 3);
}

}  // namespace
}  // namespace kolvaxen
