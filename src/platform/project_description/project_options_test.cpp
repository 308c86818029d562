#include "platform/project_description/project_options.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

namespace kolvaxen {
namespace {

using Strings = std::vector<std::string>;

TEST(ProjectOptions, KindsByExtension) {
  EXPECT_EQ(OptionFileKindOf("A.dproj"), OptionFileKind::kDproj);
  EXPECT_EQ(OptionFileKindOf("a.b.DPROJ"), OptionFileKind::kDproj);
  EXPECT_EQ(OptionFileKindOf("A.BdsProj"), OptionFileKind::kBdsproj);
  EXPECT_EQ(OptionFileKindOf("A.dof"), OptionFileKind::kDof);
  for (const char* none : {"A.dpr", "A.dproj.local", "dof", "A.dproj~", "A.cfg"}) {
    EXPECT_EQ(OptionFileKindOf(none), std::nullopt) << none;
  }
}

// A Delphi 2005 project file, as that IDE writes it.
TEST(ProjectOptions, BdsprojGivesItsDirectoriesAndMainSource) {
  ProjectDescription d;
  ASSERT_TRUE(ReadOptionFile(
      OptionFileKind::kBdsproj,
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<BorlandProject>\r\n"
      "  <PersonalityInfo><Option><Option Name=\"Personality\">Delphi.Personality</Option>"
      "</Option></PersonalityInfo>\r\n"
      "  <Delphi.Personality>\r\n"
      "    <Source><Source Name=\"MainSource\">Kasse.dpr</Source></Source>\r\n"
      "    <Directories>\r\n"
      "      <Directories Name=\"OutputDir\">..\\..\\Bin</Directories>\r\n"
      "      <Directories Name=\"UnitOutputDir\">..\\dcu</Directories>\r\n"
      "      <Directories Name=\"PackageDLLOutputDir\"></Directories>\r\n"
      "      <Directories Name=\"PackageDCPOutputDir\">Dcp</Directories>\r\n"
      "      <Directories Name=\"SearchPath\">..\\Source</Directories>\r\n"
      "    </Directories>\r\n"
      "  </Delphi.Personality>\r\n"
      "</BorlandProject>\r\n",
      &d));
  EXPECT_EQ(d.main_source, "Kasse.dpr");
  EXPECT_EQ(d.exe_outputs, (Strings{"..\\..\\Bin"}));
  EXPECT_EQ(d.dcu_outputs, (Strings{"..\\dcu"}));
  EXPECT_EQ(d.bpl_outputs, (Strings{""}));
  EXPECT_EQ(d.dcp_outputs, (Strings{"Dcp"}));
  EXPECT_EQ(NamedProjectFile(OptionFileKind::kBdsproj, d), "Kasse.dpr");
}

// Only a .bdsproj's Directories count so: a .dproj names its outputs in
// PropertyGroups.
TEST(ProjectOptions, DirectoriesOutsideABdsprojCountForNothing) {
  ProjectDescription d;
  ASSERT_TRUE(ReadOptionFile(OptionFileKind::kDproj,
                             "<Project><ProjectExtensions><BorlandProject><Directories>"
                             "<Directories Name=\"OutputDir\">Bin</Directories></Directories>"
                             "</BorlandProject></ProjectExtensions></Project>",
                             &d));
  EXPECT_TRUE(d.exe_outputs.empty());
}

TEST(ProjectOptions, MainSourceNamesAProjectFileHereOnly) {
  ProjectDescription d;
  for (const char* elsewhere : {"", "..\\App.dpr", "src/App.dpr", "C:App.dpr", ".", ".."}) {
    d.main_source = elsewhere;
    EXPECT_EQ(NamedProjectFile(OptionFileKind::kDproj, d), std::nullopt) << elsewhere;
  }
  d.main_source = "App.dpr";
  EXPECT_EQ(NamedProjectFile(OptionFileKind::kDproj, d), "App.dpr");
  EXPECT_EQ(NamedProjectFile(OptionFileKind::kDof, d), std::nullopt);
}

// A Delphi 7 project's options, with the sections around its directories.
TEST(ProjectOptions, DofGivesItsDirectoriesSection) {
  ProjectDescription d;
  ASSERT_TRUE(ReadOptionFile(OptionFileKind::kDof,
                             "[FileVersion]\r\nVersion=7.0\r\n"
                             "[Compiler]\r\nA=8\r\n"
                             "[Directories]\r\n"
                             "OutputDir=..\\..\\Bin\r\n"
                             "; UnitOutputDir=commented\r\n"
                             "  unitoutputdir = ..\\..\\lib\\d7  \r\n"
                             "UnitOutputDir=second\r\n"
                             "PackageDLLOutputDir=\"Bpl Out\"\r\n"
                             "PackageDCPOutputDir=\r\n"
                             "SearchPath=$(DELPHI)\\Lib\r\n"
                             "no equals sign\r\n"
                             "[Parameters]\r\nOutputDir=NotThis\r\n"
                             "[Directories]\r\nPackageDCPOutputDir=NorThis\n",
                             &d));
  EXPECT_EQ(d.exe_outputs, (Strings{"..\\..\\Bin"}));
  EXPECT_EQ(d.dcu_outputs, (Strings{"..\\..\\lib\\d7"}));
  EXPECT_EQ(d.bpl_outputs, (Strings{"Bpl Out"}));
  EXPECT_EQ(d.dcp_outputs, (Strings{""}));
  EXPECT_TRUE(d.main_source.empty());
}

// The section's name is found ignoring case, as the system's profile
// reader finds it, and blanks inside the brackets are passed over; another
// name that holds it is another section.
TEST(ProjectOptions, DofSectionFoundIgnoringCase) {
  const struct {
    const char* header;
    bool counts;
  } cases[] = {
      {"[directories]", true},   {"[DIRECTORIES]", true},   {"[dIrEcToRiEs]", true},
      {"[ Directories ]", true}, {"[Directories2]", false}, {"[Old Directories]", false},
      {"[Directorie]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    ProjectDescription d;
    ASSERT_TRUE(ReadDof(
        std::string("[Compiler]\r\nOutputDir=NotThis\r\n") + c.header + "\r\nOutputDir=Bin\r\n",
        &d));
    EXPECT_EQ(d.exe_outputs, c.counts ? Strings{"Bin"} : Strings{});
  }
}

TEST(ProjectOptions, DofWithoutItsSectionOrNoTextGivesNothing) {
  ProjectDescription d;
  EXPECT_TRUE(ReadDof("[Compiler]\nOutputDir=Bin\n", &d));
  EXPECT_TRUE(d.exe_outputs.empty());
  EXPECT_TRUE(ReadDof("OutputDir=Bin\n[Directories", &d));
  EXPECT_TRUE(d.exe_outputs.empty());
  // Written as UTF-16 or anything else that is not text.
  d.exe_outputs = {"left over"};
  EXPECT_FALSE(ReadDof(std::string("[\0D\0i\0r\0]\0", 10), &d));
  EXPECT_TRUE(d.exe_outputs.empty());
}

// A value in the ANSI code page: on Windows the system's code page turns it
// into the name; on POSIX, where no such code page is known, a value that is
// not UTF-8 already adds nothing, and the others still count.
TEST(ProjectOptions, DofValuesInTheAnsiCodePage) {
  ProjectDescription d;
  ASSERT_TRUE(
      ReadDof("[Directories]\nOutputDir=Ausgabe\xE4\nUnitOutputDir=dcu\n"
              "PackageDLLOutputDir=Ausgabe\xC3\xA4\n",
              &d));
  EXPECT_EQ(d.dcu_outputs, (Strings{"dcu"}));
#ifdef _WIN32
  if (GetACP() == 1252) {
    EXPECT_EQ(d.exe_outputs, (Strings{"Ausgabe\xC3\xA4"}));
  }
#else
  EXPECT_TRUE(d.exe_outputs.empty());
  EXPECT_EQ(d.bpl_outputs, (Strings{"Ausgabe\xC3\xA4"}));
#endif
}

}  // namespace
}  // namespace kolvaxen
