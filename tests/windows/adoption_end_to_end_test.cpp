// Letter "A" with kolvaxen.exe on real trees: project descriptions as the
// IDE writes them, read with the system's XmlLite, for a program and for a
// package.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "oem_code_page.h"
#include "option_files.h"
#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// A project description as the IDE writes it, for the system's XmlLite to
// read: `outputs` in its Base group, the configurations Base and Debug, and
// `platforms`, the elements that name its platforms.
std::string IdeDescription(const std::string& outputs, const std::string& platforms) {
  // The text opens with the UTF-8 byte order mark and uses CRLF line ends. Both arguments go in
  // verbatim and unescaped, so they must be well-formed XML that brings its own indentation and
  // line ends.
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
         "  <PropertyGroup Condition=\"'$(Base)'!=''\">\r\n" +
         outputs + "  </PropertyGroup>\r\n" + platforms +
         "  <ItemGroup><BuildConfiguration Include=\"Base\"/>"
         "<BuildConfiguration Include=\"Debug\"/></ItemGroup>\r\n"
         "</Project>\r\n";
}

// Both values are relative to the project's folder. With platform Win64 and configuration Debug
// they give .\Win64\Debug, which the trees below spell win64\DEBUG, so finding it also shows that
// case is ignored.
const char kIdeDefaultOutputs[] =
    "    <DCC_DcuOutput>.\\$(Platform)\\$(Config)</DCC_DcuOutput>\r\n"
    "    <DCC_ExeOutput>.\\$(Platform)\\$(Config)</DCC_ExeOutput>\r\n";

// A tree below W, cleaned for `patterns` with and without the letter.
class LetterA : public OemCodePage {
 protected:
  // The patterns are pasted into the command line as one string, separated by blanks. Their order
  // is the order of the blocks in the expected listing.
  explicit LetterA(std::string patterns) : patterns_(std::move(patterns)) {}

  ToolResult Run(const std::string& options) {
    return RunTool(Line("kolvaxen W " + patterns_ + " " + options, dir_.path()));
  }
  // Without the letter: `listing`, and nothing is deleted.
  void ExpectWithoutTheLetter(const std::string& listing) {
    // Taken before the run because /SV is a real run, without the N of a dry run: only comparing
    // the trees shows that matching files in the output folders stayed.
    std::vector<std::string> before = dir_.Tree();
    EXPECT_EQ(Run("/SV").output, listing);
    EXPECT_EQ(dir_.Tree(), before);
  }
  // With the letter the dry run foretells the real run: `listing`, then
  // `files` files of one byte each gone, and `left` is what remains.
  void ExpectWithTheLetter(const std::string& listing, int files,
                           const std::vector<std::string>& left) {
    // One number serves as file count and byte count because each deleted file holds one byte: 3
    // gives "3 Dateien, 3 Bytes ". The blank at the end lets either wording follow.
    std::string total = std::to_string(files) + " Dateien, " + std::to_string(files) + " Bytes ";
    // The dry run has to come first, since the real run removes the files that it must still find.
    // \x81 and \x94 are the OEM bytes of "ü" and "ö".
    EXPECT_EQ(Run("/NA").output, listing + "\r\nProbelauf: " + total + "w\x81rden gel\x94scht.");
    // Z asks for the total line here. The runs with /SV and /SVA expect none.
    EXPECT_EQ(Run("/SVZA").output, listing + "\r\n" + total + "gel\x94scht.");
    // The whole tree is compared, so both a file too many and a file too few fail. `left` stands
    // in byte order, capitals before "_" before small letters: K.dpr, __history\, k.dproj. Emptied
    // folders remain in it.
    EXPECT_EQ(dir_.Tree(), left);
  }

  // Filled by the derived fixtures in SetUp. GoogleTest makes a new fixture object for each test,
  // so no test sees what another one deleted.
  TempDir dir_;

 private:
  std::string patterns_;
};

// A project made by a current IDE.
class CurrentProject : public LetterA {
 protected:
  CurrentProject() : LetterA("*.~* *.DCU *.EXE") {}
  void SetUp() override {
    // The override hides the base's SetUp, so it must be called here, before the tree is built.
    LetterA::SetUp();
    dir_.Add("W\\K\\K.dpr");
    // The description differs from K.dpr in case and must still be taken as belonging to it. Its
    // platform is told only by the condition on $(Platform), unlike the package below, which lists
    // it in ProjectExtensions.
    dir_.Add("W\\K\\k.dproj", 0,
             IdeDescription(kIdeDefaultOutputs,
                            "  <PropertyGroup Condition=\"'$(Platform)'=='Win64'\"/>\r\n"));
    dir_.Add("W\\K\\__history\\K.dpr.~1~");
    dir_.Add("W\\K\\win64\\DEBUG\\u.dcu");
    dir_.Add("W\\K\\win64\\DEBUG\\k.EXE");
    // Stays although it lies in the output folder and matches *.EXE: it does not bear the
    // project's name, as k.EXE does.
    dir_.Add("W\\K\\win64\\DEBUG\\Other.exe");
    // Stays because the outputs name win64\DEBUG, not its parent win64. The listing has no line
    // for the parent either.
    dir_.Add("W\\K\\win64\\Stray.dcu");
  }
};

TEST_F(CurrentProject, WithoutTheLetterOnlyTheProjectDirectoryIsCleaned) {
  ExpectWithoutTheLetter("\r\nW\\K\\*.~*:\r\nW\\K\\*.DCU:\r\nW\\K\\*.EXE:");
}

TEST_F(CurrentProject, WithTheLetterHistoryAndOutputGoAndTheDryRunSaysSo) {
  // The listing goes pattern by pattern, and within each through the project, its history and its
  // output folder. A folder without a match still gets its line. The 3 files are K.dpr.~1~, u.dcu
  // and k.EXE.
  ExpectWithTheLetter(
      "\r\nW\\K\\*.~*:\r\nW\\K\\__history\\*.~*: K.dpr.~1~\r\nW\\K\\win64\\DEBUG\\*.~*:"
      "\r\nW\\K\\*.DCU:\r\nW\\K\\__history\\*.DCU:\r\nW\\K\\win64\\DEBUG\\*.DCU: u.dcu"
      "\r\nW\\K\\*.EXE:\r\nW\\K\\__history\\*.EXE:\r\nW\\K\\win64\\DEBUG\\*.EXE: k.EXE",
      3,
      {"W\\", "W\\K\\", "W\\K\\K.dpr", "W\\K\\__history\\", "W\\K\\k.dproj", "W\\K\\win64\\",
       "W\\K\\win64\\DEBUG\\", "W\\K\\win64\\DEBUG\\Other.exe", "W\\K\\win64\\Stray.dcu"});
}

// A package (no .dpr beside it): its .bpl put below the project, its .dcp
// in the shared folder.
class PackageProject : public LetterA {
 protected:
  PackageProject() : LetterA("*.~* *.BPL *.DCU *.EXE") {}
  void SetUp() override {
    LetterA::SetUp();
    dir_.Add("W\\P\\Kvx.dpk");
    // Bpl\$(Platform) becomes Bpl\Win32 below the project and is cleaned. The folder behind
    // $(BDSCOMMONDIR) must not show up in the listing. The std::string around the first operand is
    // needed because two character arrays cannot be added.
    dir_.Add("W\\P\\kvx.DPROJ", 0,
             IdeDescription(std::string(kIdeDefaultOutputs) +
                                "    <DCC_BplOutput>Bpl\\$(Platform)</DCC_BplOutput>\r\n"
                                "    <DCC_DcpOutput>$(BDSCOMMONDIR)\\Dcp</DCC_DcpOutput>\r\n",
                            "  <ProjectExtensions><BorlandProject><Platforms>"
                            "<Platform value=\"Win32\">True</Platform></Platforms>"
                            "</BorlandProject></ProjectExtensions>\r\n"));
    dir_.Add("W\\P\\__history\\Kvx.dpk.~1~");
    dir_.Add("W\\P\\Bpl\\Win32\\Kvx.bpl");
    dir_.Add("W\\P\\win32\\DEBUG\\KvxButton.dcu");
    dir_.Add("W\\P\\win32\\DEBUG\\Kvx.exe");
  }
};

// Without the letter a folder with only a .dpk gets no line at all, not even an empty one, so the
// expected output is the empty string.
TEST_F(PackageProject, IsNoProjectWithoutTheLetter) { ExpectWithoutTheLetter(""); }

// The package protects no executable, not even its own in its own folder.
TEST_F(PackageProject, WithTheLetterItsHistoryAndOutputGoAndTheDryRunSaysSo) {
  // Four patterns over four folders make 16 lines, most of them without a file. The 3 files that
  // go are Kvx.dpk.~1~, Kvx.bpl and KvxButton.dcu.
  ExpectWithTheLetter(
      "\r\nW\\P\\*.~*:\r\nW\\P\\Bpl\\Win32\\*.~*:\r\nW\\P\\__history\\*.~*: Kvx.dpk.~1~"
      "\r\nW\\P\\win32\\DEBUG\\*.~*:"
      "\r\nW\\P\\*.BPL:\r\nW\\P\\Bpl\\Win32\\*.BPL: Kvx.bpl\r\nW\\P\\__history\\*.BPL:"
      "\r\nW\\P\\win32\\DEBUG\\*.BPL:"
      "\r\nW\\P\\*.DCU:\r\nW\\P\\Bpl\\Win32\\*.DCU:\r\nW\\P\\__history\\*.DCU:"
      "\r\nW\\P\\win32\\DEBUG\\*.DCU: KvxButton.dcu"
      "\r\nW\\P\\*.EXE:\r\nW\\P\\Bpl\\Win32\\*.EXE:\r\nW\\P\\__history\\*.EXE:"
      "\r\nW\\P\\win32\\DEBUG\\*.EXE:",
      3,
      {"W\\", "W\\P\\", "W\\P\\Bpl\\", "W\\P\\Bpl\\Win32\\", "W\\P\\Kvx.dpk", "W\\P\\__history\\",
       "W\\P\\kvx.DPROJ", "W\\P\\win32\\", "W\\P\\win32\\DEBUG\\", "W\\P\\win32\\DEBUG\\Kvx.exe"});
}

// Output folders above their projects, as library packages and
// applications name them: what the listing names (the dry run names the
// same), what goes, and that nothing outside the target, through a junction
// or a hidden folder is touched.
struct ClimbingShape {
  // Becomes part of the test's name, so it must be unique within its suite and hold only
  // characters that GoogleTest allows there.
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path, contents
  std::vector<std::string> hidden;                         // directories
  std::vector<std::pair<std::string, std::string>> links;  // link, directory
  // Without options: the test appends /NA for the dry run and /SVA for the real one.
  std::string command;                                     // target and patterns
  std::string listing;
  // In the order of TempDir::Tree, because it is compared with a difference of two such trees.
  std::vector<std::string> gone;
};

// GoogleTest finds this by argument-dependent lookup and so prints a failing shape by its name
// instead of as raw bytes.
void PrintTo(const ClimbingShape& shape, std::ostream* out) { *out << shape.name; }

class ClimbingShapes : public OemCodePage, public ::testing::WithParamInterface<ClimbingShape> {};

TEST_P(ClimbingShapes, CleanWhatTheyNameInsideTheTargetOnly) {
  const ClimbingShape& shape = GetParam();
  TempDir dir;
  for (const auto& [path, contents] : shape.files) dir.Add(path, 0, contents);
  for (const std::string& hidden : shape.hidden) dir.Add(hidden, FILE_ATTRIBUTE_HIDDEN);
  for (const auto& [link, target] : shape.links) {
    if (!dir.AddDirectoryLink(link, target)) GTEST_SKIP() << "no directory link can be made here";
  }
  std::vector<std::string> before = dir.Tree();
  // With V and Z the dry run names what goes and its totals, as the real
  // run does afterwards.
  std::string totals = GoneTotals(shape);
  ToolResult dry = RunTool(Line("kolvaxen " + shape.command + " /NVA", dir.path()));
  EXPECT_EQ(dir.Tree(), before);
  EXPECT_EQ(dry.output, shape.listing + "\r\nProbelauf: " + totals + "w\x81rden gel\x94scht.");
  ToolResult real = RunTool(Line("kolvaxen " + shape.command + " /SVZA", dir.path()));
  EXPECT_EQ(real.exit_code, 0u);
  EXPECT_EQ(real.output, shape.listing + "\r\n" + totals + "gel\x94scht.");
  std::vector<std::string> after = dir.Tree(), gone;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(gone));
  EXPECT_EQ(gone, shape.gone);
}

const char kWin32Platform[] =
    "  <ProjectExtensions><BorlandProject><Platforms>"
    "<Platform value=\"Win32\">True</Platform></Platforms>"
    "</BorlandProject></ProjectExtensions>\r\n";

std::string Outputs(const std::string& units, const std::string& executables,
                    const std::string& packages = "") {
  // An empty argument still writes its element, only without a value. Such an output adds no
  // folder to the expected listings.
  return IdeDescription("    <DCC_DcuOutput>" + units + "</DCC_DcuOutput>\r\n" +
                            "    <DCC_ExeOutput>" + executables + "</DCC_ExeOutput>\r\n" +
                            "    <DCC_BplOutput>" + packages + "</DCC_BplOutput>\r\n",
                        kWin32Platform);
}

// Relative outputs count from the project's folder: from W\Packages\D11, ..\..\Bin is W\Bin. In
// the shared case "..\..\bin" and "../../BIN/" are one folder, listed once; A.exe and B.exe go,
// C.exe belongs to neither program and stays. In the last case *.D?R deletes A.dpr, so *.DCU finds
// no project any more, lists nothing and leaves Lib\a.dcu.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ClimbingShapes,
    ::testing::Values(
        // The walk reaches Bin and Lib before Packages.
        ClimbingShape{
            "LibraryPackagesIntoSharedLibAndBin",
            {{"W\\Packages\\D11\\KvxCore.dpk", "x"},
             {"W\\Packages\\D11\\KvxCore.dproj",
              Outputs("..\\..\\Lib\\D11\\$(Platform)\\$(Config)", "", "..\\..\\Bin")},
             {"W\\Lib\\D11\\Win32\\Debug\\KvxCore.dcu", "x"},
             {"W\\Lib\\D11\\Other.dcu", "x"},
             {"W\\Bin\\KvxCore.bpl", "x"}},
            {},
            {},
            "W *.BPL *.DCU",
            "\r\nW\\Bin\\*.BPL: KvxCore.bpl\r\nW\\Lib\\D11\\Win32\\Debug\\*.BPL:"
            "\r\nW\\Packages\\D11\\*.BPL:\r\nW\\Bin\\*.DCU:"
            "\r\nW\\Lib\\D11\\Win32\\Debug\\*.DCU: KvxCore.dcu\r\nW\\Packages\\D11\\*.DCU:",
            {"W\\Bin\\KvxCore.bpl", "W\\Lib\\D11\\Win32\\Debug\\KvxCore.dcu"}},
        ClimbingShape{
            "ApplicationIntoBuildAndOut",
            {{"W\\src\\App\\App.dpr", "x"},
             {"W\\src\\App\\App.dproj", Outputs("..\\..\\build\\$(Platform)", "..\\..\\out\\")},
             {"W\\build\\Win32\\u.dcu", "x"},
             {"W\\out\\APP.exe", "x"},
             {"W\\out\\Tool.exe", "x"}},
            {},
            {},
            "W *.DCU *.EXE",
            "\r\nW\\build\\Win32\\*.DCU: u.dcu\r\nW\\out\\*.DCU:\r\nW\\src\\App\\*.DCU:"
            "\r\nW\\build\\Win32\\*.EXE:\r\nW\\out\\*.EXE: APP.exe\r\nW\\src\\App\\*.EXE:",
            {"W\\build\\Win32\\u.dcu", "W\\out\\APP.exe"}},
        // ".." is the project's parent; above the target nothing goes.
        ClimbingShape{"ParentAndAboveATargetThatIsASubfolder",
                      {{"W\\Sub\\P\\P.dpr", "x"},
                       {"W\\Sub\\P\\P.dproj", Outputs("..\\..\\Lib", "..")},
                       {"W\\Lib\\p.dcu", "x"},
                       {"W\\Sub\\P.exe", "x"},
                       {"W\\Sub\\p.dcu", "x"}},
                      {},
                      {},
                      "W\\Sub *.DCU *.EXE",
                      "\r\nW\\Sub\\*.DCU: p.dcu\r\nW\\Sub\\P\\*.DCU:\r\nW\\Sub\\*.EXE: P.exe"
                      "\r\nW\\Sub\\P\\*.EXE:",
                      {"W\\Sub\\P.exe", "W\\Sub\\p.dcu"}},
        ClimbingShape{"ThroughAJunctionOrAHiddenFolder",
                      {{"W\\P\\P.dpr", "x"},
                       {"W\\P\\P.dproj", Outputs("..\\Out\\Lib", "..\\Hidden")},
                       {"Outside\\Lib\\o.dcu", "x"},
                       {"W\\Hidden\\P.exe", "x"}},
                      {"W\\Hidden\\"},
                      {{"W\\Out", "Outside"}},
                      "W *.DCU *.EXE",
                      "\r\nW\\P\\*.DCU:\r\nW\\P\\*.EXE:",
                      {}},
        ClimbingShape{"SharedBinOfTwoProgramsAndAStranger",
                      {{"W\\src\\A\\A.dpr", "x"},
                       {"W\\src\\A\\A.dproj", Outputs("", "..\\..\\bin")},
                       {"W\\src\\B\\B.dpr", "x"},
                       {"W\\src\\B\\B.dproj", Outputs("", "../../BIN/")},
                       {"W\\bin\\A.exe", "x"},
                       {"W\\bin\\B.exe", "x"},
                       {"W\\bin\\C.exe", "x"}},
                      {},
                      {},
                      "W *.EXE",
                      "\r\nW\\bin\\*.EXE: A.exe B.exe\r\nW\\src\\A\\*.EXE:\r\nW\\src\\B\\*.EXE:",
                      {"W\\bin\\A.exe", "W\\bin\\B.exe"}},
        ClimbingShape{"ProjectFileDeletedByAnEarlierPattern",
                      {{"W\\src\\A\\A.dpr", "x"},
                       {"W\\src\\A\\A.dproj", Outputs("..\\..\\Lib", "")},
                       {"W\\Lib\\a.dcu", "x"}},
                      {},
                      {},
                      "W *.D?R *.DCU",
                      "\r\nW\\Lib\\*.D?R:\r\nW\\src\\A\\*.D?R: A.dpr",
                      {"W\\src\\A\\A.dpr"}}),
    [](const ::testing::TestParamInfo<ClimbingShape>& info) {
      return std::string(info.param.name);
    });

// Shapes shared with the other systems: paths, command and listing turned
// into this system's forms, the files' contents left as they are.
std::vector<ClimbingShape> Native(std::vector<OptionFileShape> option_file_shapes) {
  auto native = [](const std::string& text) {
    std::string shown;
    for (char c : text) {
      if (c == '/') {
        shown.push_back('\\');
      } else if (c == '\n') {
        shown += "\r\n";
      } else {
        shown.push_back(c);
      }
    }
    return shown;
  };
  std::vector<ClimbingShape> shapes;
  for (OptionFileShape& shape : option_file_shapes) {
    for (auto& [path, contents] : shape.files) {
      path = native(path);
      if (contents.empty()) contents = "x";
    }
    std::string command;
    for (const std::string& argument : shape.arguments) {
      command += (command.empty() ? "" : " ") + native(argument);
    }
    for (std::string& path : shape.gone) path = native(path);
    shapes.push_back(ClimbingShape{shape.name,
                                   std::move(shape.files),
                                   {},
                                   {},
                                   command,
                                   native(shape.listing),
                                   std::move(shape.gone)});
  }
  return shapes;
}

// The option files of every IDE generation.
INSTANTIATE_TEST_SUITE_P(EveryGeneration, ClimbingShapes,
                         ::testing::ValuesIn(Native(EveryGenerationShapes())),
                         [](const ::testing::TestParamInfo<ClimbingShape>& info) {
                           return std::string(info.param.name);
                         });

// C++Builder's projects, each its own option file.
INSTANTIATE_TEST_SUITE_P(CppBuilder, ClimbingShapes,
                         ::testing::ValuesIn(Native(CppBuilderShapes())),
                         [](const ::testing::TestParamInfo<ClimbingShape>& info) {
                           return std::string(info.param.name);
                         });

// A .dof is in the system's ANSI code page: there a value with a letter
// beyond ASCII names its folder.
TEST(AdoptionAnsiCodePage, DofValueNamesItsFolderInTheAnsiCodePage) {
  // The byte \xE4 below stands for "ä" in code page 1252; under another page it could name a
  // different folder.
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << GetACP();
  TempDir dir;
  dir.Add("W\\D7\\A\\A.dpr");
  // One letter in three encodings: \xE4 in the .dof is ANSI, \xC3\xA4 in the path given to the
  // helper is UTF-8, and \x84 in the tool's output is OEM. From W\D7\A the value leads to
  // W\D7\Ausgabeä.
  dir.Add("W\\D7\\A\\A.dof", 0, "[Directories]\r\nOutputDir=..\\Ausgabe\xE4\r\n");
  dir.Add("W\\D7\\Ausgabe\xC3\xA4\\A.exe");
  ToolResult real = RunTool(Line("kolvaxen W *.EXE /SVA", dir.path()));
  EXPECT_EQ(real.output, "\r\nW\\D7\\A\\*.EXE:\r\nW\\D7\\Ausgabe\x84\\*.EXE: A.exe");
  EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W\\", "W\\D7\\", "W\\D7\\A\\", "W\\D7\\A\\A.dof",
                                                  "W\\D7\\A\\A.dpr", "W\\D7\\Ausgabe\xC3\xA4\\"}));
}

// As on POSIX: a description's size never multiplies into work.
TEST(AdoptionManyChoices, DescriptionOfManyPlatformsAndConfigurationsFindsTheOneFolderThere) {
  for (int count : {1000, 20000}) {
    TempDir dir;
    // The highest-numbered platform: P999 for 1000, P19999 for 20000. Its folder with C7 is the
    // only output folder on disk, so the listing must hold just that one beside the project's own.
    std::string last = "P" + std::to_string(count - 1);
    dir.Add("W\\K\\K.dpr");
    dir.Add("W\\K\\K.dproj", 0, DprojOfManyChoices(count));
    dir.Add("W\\K\\" + last + "\\C7\\u.dcu");
    ToolResult result = RunTool(Line("kolvaxen W *.DCU /SVA", dir.path()));
    // The count is added to the message because both sizes share this check.
    EXPECT_EQ(result.output, "\r\nW\\K\\*.DCU:\r\nW\\K\\" + last + "\\C7\\*.DCU: u.dcu") << count;
  }
}

}  // namespace
}  // namespace kolvaxen::testing
