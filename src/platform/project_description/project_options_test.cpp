/*
 * Feeds small project files written as string literals through the readers and compares the lists
 * of the ProjectDescription that comes back; the named project file and OwnProjectOf are checked
 * on the same descriptions or on ones filled by hand. Several tests read twice into one
 * description, so what the first read left must be gone after the second. Folder values are
 * compared as text, with macros and ".." just as written. Only the ANSI code page test expects
 * different results by platform.
 */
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
  EXPECT_EQ(OptionFileKindOf("A.CBPROJ"), OptionFileKind::kCbproj);
  EXPECT_EQ(OptionFileKindOf("A.bpr"), OptionFileKind::kBpr);
  EXPECT_EQ(OptionFileKindOf("A.Bpk"), OptionFileKind::kBpk);
  // Near misses: "dof" has no dot, "A.dproj.local" is judged by ".local", and "A.dproj~" is one
  // character too long to match.
  for (const char* none : {"A.dpr", "A.dproj.local", "dof", "A.dproj~", "A.cfg", "A.cbproj.local",
                           "A.bpi", "A.bpl", "A.bpg"}) {
    EXPECT_EQ(OptionFileKindOf(none), std::nullopt) << none;
  }
  // This loop and the next cover all six kinds between them; a kind added to the enum belongs in
  // one of them.
  for (OptionFileKind kind :
       {OptionFileKind::kCbproj, OptionFileKind::kBpr, OptionFileKind::kBpk}) {
    EXPECT_TRUE(IsProjectFileItself(kind));
  }
  for (OptionFileKind kind :
       {OptionFileKind::kDproj, OptionFileKind::kBdsproj, OptionFileKind::kDof}) {
    EXPECT_FALSE(IsProjectFileItself(kind));
  }
}

// A .cbproj as C++Builder writes it: its own folders, its type, and the
// Delphi units' C++ output, made whatever DCC_CBuilderOutput says.
TEST(ProjectOptions, CbprojGivesItsFoldersAndType) {
  ProjectDescription d;
  ASSERT_TRUE(ReadOptionFile(
      OptionFileKind::kCbproj,
      "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
      "  <PropertyGroup><MainSource>Kasse.cpp</MainSource>"
      "<Platform Condition=\"'$(Platform)'==''\">Win32</Platform></PropertyGroup>\r\n"
      "  <PropertyGroup Condition=\"'$(Base)'!=''\">\r\n"
      "    <ProjectType>CppVCLApplication</ProjectType>\r\n"
      "    <IntermediateOutputDir>.\\$(Platform)\\$(Config)</IntermediateOutputDir>\r\n"
      "    <FinalOutputDir>..\\Bin</FinalOutputDir>\r\n"
      "    <BPILibOutputDir>lib</BPILibOutputDir>\r\n"
      "    <ILINK_IntermediateOutputPath>ilink</ILINK_IntermediateOutputPath>\r\n"
      "    <BCC_OutputDir>bcc</BCC_OutputDir><BRCC_OutputDir>res</BRCC_OutputDir>\r\n"
      "    <DCC_HppOutput>hpp</DCC_HppOutput><DCC_CBuilderOutput>None</DCC_CBuilderOutput>\r\n"
      "  </PropertyGroup>\r\n"
      "  <ProjectExtensions><Borland.ProjectType>CppPackage</Borland.ProjectType>"
      "</ProjectExtensions>\r\n"
      "</Project>\r\n",
      &d));
  EXPECT_TRUE(d.cpp_project);
  // The ProjectType of the PropertyGroup is taken; the "CppPackage" under ProjectExtensions has a
  // different element name and must not replace it.
  EXPECT_EQ(d.project_type, "CppVCLApplication");
  // Four elements feed this one list, in the order they stand in the file, and the macros stay
  // unexpanded.
  EXPECT_EQ(d.intermediate_outputs, (Strings{".\\$(Platform)\\$(Config)", "ilink", "bcc", "res"}));
  EXPECT_EQ(d.final_outputs, (Strings{"..\\Bin"}));
  EXPECT_EQ(d.bpilib_outputs, (Strings{"lib"}));
  EXPECT_EQ(d.hpp_outputs, (Strings{"hpp"}));
  EXPECT_EQ(d.platforms, (Strings{"Win32"}));
  // The project file is the .cbproj itself, not the .cpp it names.
  EXPECT_EQ(NamedProjectFile(OptionFileKind::kCbproj, d), std::nullopt);
  // A .dproj is no C++ project.
  ASSERT_TRUE(ReadOptionFile(OptionFileKind::kDproj,
                             "<Project><PropertyGroup><FinalOutputDir>x</FinalOutputDir>"
                             "</PropertyGroup></Project>",
                             &d));
  // The read before left cpp_project true in d, so false here also shows that a new read starts
  // from an empty description.
  EXPECT_FALSE(d.cpp_project);
}

// What a .cbproj builds, by its type: only an application protects an
// executable, the one of its own base name.
TEST(ProjectOptions, CbprojTypes) {
  struct Case {
    const char* type;
    bool package;
    const char* executable;
  };
  // The type is trimmed and compared ignoring case, so " cppvclapplication " counts, while
  // "ApplicationLater" does not because only its end is looked at.
  for (const Case& c :
       {Case{"CppVCLApplication", false, "Kasse"}, Case{"CppConsoleApplication", false, "Kasse"},
        Case{"FmxGuiApplication", false, "Kasse"}, Case{" cppvclapplication ", false, "Kasse"},
        Case{"CppPackage", true, ""}, Case{"CppStaticLibrary", false, ""},
        Case{"CppDynamicLibrary", false, ""}, Case{"", false, ""},
        Case{"ApplicationLater", false, ""}}) {
    ProjectDescription d;
    d.project_type = c.type;
    OwnProject own = OwnProjectOf(OptionFileKind::kCbproj, "Kasse.cbproj", d);
    EXPECT_EQ(own.package, c.package) << c.type;
    EXPECT_EQ(own.executable, c.executable) << c.type;
  }
}

// The XML form of C++Builder 5 and 6: the folders of its output and of its
// objects, each once, "." for the project's own.
TEST(ProjectOptions, BprInXmlGivesTheFoldersOfItsOutputAndObjects) {
  ProjectDescription d;
  // The object list runs over a line break inside the attribute, and a second PROJECT under LINKER
  // stands outside MACROS, where it must not count.
  ASSERT_TRUE(ReadOptionFile(OptionFileKind::kBpr,
                             "<?xml version='1.0' encoding='utf-8' ?>\r\n"
                             "<!-- C++Builder XML Project -->\r\n"
                             "<PROJECT>\r\n  <MACROS>\r\n"
                             "    <VERSION value=\"BCB.06.00\"/>\r\n"
                             "    <PROJECT value=\"..\\bin\\Kasse.exe\"/>\r\n"
                             "    <OBJFILES value=\"Kasse.obj obj\\Haupt.obj \r\n"
                             "      ..\\common\\Druck.obj obj\\Zwei.obj\"/>\r\n"
                             "    <LIBFILES value=\"lib\\x.lib\"/>\r\n"
                             "  </MACROS>\r\n  <LINKER><PROJECT value=\"not.exe\"/></LINKER>\r\n"
                             "  <IDEOPTIONS>\r\n[Version Info]\r\nIncludeVerInfo=0\r\n"
                             "  </IDEOPTIONS>\r\n</PROJECT>\r\n",
                             &d));
  EXPECT_TRUE(d.cpp_project);
  EXPECT_EQ(d.final_outputs, (Strings{"..\\bin"}));
  // Four objects give three folders: "Kasse.obj" gives ".", "obj\Haupt.obj" gives "obj",
  // "..\common\Druck.obj" its own, and "obj\Zwei.obj" repeats one already added. LIBFILES adds no
  // folder.
  EXPECT_EQ(d.intermediate_outputs, (Strings{".", "obj", "..\\common"}));
  // The .bpr's own name, "Projekt", plays no part: the executable is named by the PROJECT value.
  EXPECT_EQ(OwnProjectOf(OptionFileKind::kBpr, "Projekt.bpr", d).executable, "Kasse");
  // Not well-formed: nothing.
  EXPECT_FALSE(ReadOptionFile(OptionFileKind::kBpr,
                              "<PROJECT><MACROS><PROJECT value=\"x.exe\"/></MACROS>", &d));
  // d still held "..\bin" from the first read, so this shows that a failed one clears it.
  EXPECT_TRUE(d.final_outputs.empty());
}

// The make form the older IDEs wrote, line by line.
TEST(ProjectOptions, BprInTheMakeForm) {
  struct Case {
    const char* name;
    std::string text;
    std::string project;
    Strings objects;
  };
  // The blanks inside the expected object lists are exact. In the first row one blank before the
  // backslash, one put in by the join and four of indentation make six; in the second it is one,
  // one and one. Names splits at any run of blanks, so the count matters only to this comparison.
  const Case cases[] = {
      {"AsTheIdeWritesIt",
       "# -----\r\n!if !$d(BCB)\r\nBCB = $(MAKEDIR)\\..\r\n!endif\r\n\r\n"
       "VERSION = BCB.04.04\r\nPROJECT = ..\\bin\\Lager.exe\r\n"
       "OBJFILES = Lager.obj obj\\Artikel.obj \\\r\n    ..\\common\\Druck.obj\r\n"
       "RESFILES = Lager.res\r\n"
       "$(PROJECT): $(OBJFILES)\r\n    $(BCB)\\BIN\\$(LINKER) @&&!\r\n!\r\n",
       "..\\bin\\Lager.exe",
       {"Lager.obj obj\\Artikel.obj      ..\\common\\Druck.obj"}},
      {"LineEndsOfPosixAndBlanksAround",
       "PROJECT=x.bpl\n  OBJFILES   =  a.obj \\ \n b.obj\n",
       "x.bpl",
       {"a.obj   b.obj"}},
      {"FirstOfEachCounts",
       "PROJECT = a.exe\nPROJECT = b.exe\nOBJFILES = a.obj\nOBJFILES = b.obj\n",
       "a.exe",
       {"a.obj"}},
      {"ContinuedAtTheEnd", "OBJFILES = a.obj \\", "", {"a.obj"}},
      {"CommentsAndNamesOfOtherCase",
       "# PROJECT = no.exe\nproject = no.exe\nPROJECTS = no.exe\n",
       "",
       {}},
      {"RulesAndConditions", "!if $(PROJECT) == x\n$(PROJECT): $(OBJFILES)\n.cpp.obj:\n", "", {}},
      {"ByteOrderMark", "\xEF\xBB\xBFPROJECT = k.exe\n", "k.exe", {}},
  };
  for (const Case& c : cases) {
    ProjectDescription d;
    // Every row succeeds, even those without an assignment: text that assigns nothing is still a
    // make file to the reader, and leaves both values empty.
    ASSERT_TRUE(ReadMakeFormProject(c.text, &d)) << c.name;
    EXPECT_EQ(d.project_output, c.project) << c.name;
    EXPECT_EQ(d.object_files, c.objects) << c.name;
  }
  ProjectDescription d;
  // The length is given because the literal holds NULs; without it the string would end after the
  // "P" and be read as text.
  EXPECT_FALSE(ReadMakeFormProject(std::string("P\0R\0O\0", 6), &d));
}

// What a .bpr or .bpk makes of its values: quotes keep a name whole; an
// output that is no executable, or is named by a macro, protects none.
TEST(ProjectOptions, BprAndBpkOutputs) {
  ProjectDescription d;
  ASSERT_TRUE(ReadOptionFile(OptionFileKind::kBpr,
                             "PROJECT = \"Neue Kasse.EXE\"\nOBJFILES = \"obj dir\\a b.obj\" "
                             "\\top.obj \"unclosed\\x.obj\n",
                             &d));
  // The quotes go before the folder is sought, and "Neue Kasse.EXE" has none, so "." stands for
  // the project's own.
  EXPECT_EQ(d.final_outputs, (Strings{"."}));
  // The blank in "obj dir" survives thanks to the quotes, "\top.obj" keeps its root, and nothing
  // of the unclosed name is added.
  EXPECT_EQ(d.intermediate_outputs, (Strings{"obj dir", "\\"}));
  EXPECT_EQ(OwnProjectOf(OptionFileKind::kBpr, "Kasse.bpr", d).executable, "Neue Kasse");
  for (const char* output : {"Kasse.dll", "bin\\$(NAME).exe", ""}) {
    // Set by hand after the read: the folder lists no longer match it, but OwnProjectOf looks only
    // at project_output for a .bpr.
    d.project_output = output;
    OwnProject own = OwnProjectOf(OptionFileKind::kBpr, "Kasse.bpr", d);
    EXPECT_EQ(own.executable, "") << output;
    EXPECT_FALSE(own.package) << output;
  }
  ASSERT_TRUE(
      ReadOptionFile(OptionFileKind::kBpk, "PROJECT = $(BCB)\\Projects\\Bpl\\Kvx.bpl\n", &d));
  // A macro in the folder is kept as written; only in the file name of an executable does it
  // matter.
  EXPECT_EQ(d.final_outputs, (Strings{"$(BCB)\\Projects\\Bpl"}));
  OwnProject own = OwnProjectOf(OptionFileKind::kBpk, "Kvx.bpk", d);
  EXPECT_TRUE(own.package);
  EXPECT_EQ(own.executable, "");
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
  // An element present but empty adds an entry with no text, so the list has one element rather
  // than none.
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
  // Both separators are tried, and "C:App.dpr" has neither, so it is the colon that rules it out;
  // "." and ".." hold none of these and are refused by name.
  for (const char* elsewhere : {"", "..\\App.dpr", "src/App.dpr", "C:App.dpr", ".", ".."}) {
    d.main_source = elsewhere;
    EXPECT_EQ(NamedProjectFile(OptionFileKind::kDproj, d), std::nullopt) << elsewhere;
  }
  d.main_source = "App.dpr";
  EXPECT_EQ(NamedProjectFile(OptionFileKind::kDproj, d), "App.dpr");
  // Refused by kind: the same main source was just accepted for a .dproj.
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
  // The commented line is passed over, the key matches although written in lower case and with
  // blanks around it, and the later "second" is ignored because the first of each key counts.
  EXPECT_EQ(d.dcu_outputs, (Strings{"..\\..\\lib\\d7"}));
  EXPECT_EQ(d.bpl_outputs, (Strings{"Bpl Out"}));
  // An empty first value is a value: the second [Directories] section does not fill it in.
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
    // Each header stands between two OutputDir lines, so a row that does not count must give
    // neither the "NotThis" before it nor the "Bin" after it.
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
  // The header has no closing bracket and the input ends there, while the OutputDir line comes
  // before any section.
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
  // The byte E4 alone is "ä" in code page 1252; C3 A4 is the same letter in UTF-8. The value
  // between them is plain ASCII and must come through on either platform.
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
  // In UTF-8 the byte E4 opens a three-byte sequence and nothing valid follows, so this value
  // alone is dropped.
  EXPECT_TRUE(d.exe_outputs.empty());
  EXPECT_EQ(d.bpl_outputs, (Strings{"Ausgabe\xC3\xA4"}));
#endif
}

}  // namespace
}  // namespace kolvaxen
