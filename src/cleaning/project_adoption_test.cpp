// Letter "A" on the in-memory file system: which directories a project
// adopts, the executable guard there, and what is read how often.
#include "cleaning/project_adoption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "captured_output.h"
#include "cleaning/tree_cleaning.h"
#include "flags.h"
#include "memory_file_system.h"
#include "option_files.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

// A description naming `units` and `executables` (and, as a package's does,
// `packages` as DCC_BplOutput and `compiled` as DCC_DcpOutput) for Win32 and
// Win64, Debug and Release.
std::string Dproj(const std::string& units, const std::string& executables,
                  const std::string& packages = "", const std::string& compiled = "") {
  return "\xEF\xBB\xBF<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">"
         "<PropertyGroup Condition=\"'$(Base)'!=''\"><DCC_DcuOutput>" +
         units + "</DCC_DcuOutput><DCC_ExeOutput>" + executables + "</DCC_ExeOutput>" +
         "<DCC_BplOutput>" + packages + "</DCC_BplOutput><DCC_DcpOutput>" + compiled +
         "</DCC_DcpOutput></PropertyGroup><ItemGroup>"
         "<BuildConfiguration Include=\"Base\"/><BuildConfiguration Include=\"Debug\"/>"
         "<BuildConfiguration Include=\"Release\"/></ItemGroup><ProjectExtensions><BorlandProject>"
         "<Platforms><Platform value=\"Win32\">True</Platform>"
         "<Platform value=\"Win64\">True</Platform></Platforms>"
         "</BorlandProject></ProjectExtensions></Project>";
}

const std::string kIdeDefault = Dproj(".\\$(Platform)\\$(Config)", ".\\$(Platform)\\$(Config)");

class Adoption : public testing::Test {
 protected:
  void SetUp() override {
    ClearFlags();
    Verbose = true;
  }
  void TearDown() override { ClearFlags(); }

  // One run over the patterns, with letter "A" or without it.
  void Run(std::vector<std::string> patterns, bool adopt = true) {
    ProjectAdoption adoption(fs_);
    if (adopt) adoption.FindProjects(Shown("w/"));
    for (const std::string& pattern : patterns) {
      WalkTree(
          fs_, Shown("w/"), pattern,
          [this](const Directory& dir, std::size_t index, std::string_view name) {
            DeleteEntry(fs_, dir, index, name);
          },
          adopt ? &adoption : nullptr);
    }
  }

  // A project K with the IDE's layout, backups, and what its build left.
  void AddCurrentProject() {
    fs_.AddFile("w/K/K.dpr");
    fs_.AddTextFile("w/K/K.dproj", kIdeDefault);
    fs_.AddFile("w/K/__history/K.dpr.~1~");
    fs_.AddFile("w/K/__recovery/K.dpr.~2~");
    fs_.AddFile("w/K/Win32/Debug/Main.dcu");
    fs_.AddFile("w/K/Win32/Debug/K.exe");
    fs_.AddFile("w/K/Win32/Debug/Other.exe");
    fs_.AddFile("w/K/Win32/stray.dcu");
    fs_.AddFile("w/K/Win64/Release/Main.dcu");
    fs_.AddFile("w/K/Lib/Lib.dcu");
  }

  MemoryFileSystem fs_;
  CapturedOutput output_;
};

TEST_F(Adoption, CleansBackupsAndOutputDirectoriesInWalkOrder) {
  AddCurrentProject();
  Run({"*.~*", "*.DCU", "*.EXE"});
  EXPECT_EQ(output_.text(),
            Shown("\nw/K/*.~*:\nw/K/Win32/Debug/*.~*:\nw/K/Win64/Release/*.~*:"
                  "\nw/K/__history/*.~*: K.dpr.~1~\nw/K/__recovery/*.~*: K.dpr.~2~"
                  "\nw/K/*.DCU:\nw/K/Win32/Debug/*.DCU: Main.dcu\nw/K/Win64/Release/*.DCU: Main.dcu"
                  "\nw/K/__history/*.DCU:\nw/K/__recovery/*.DCU:"
                  "\nw/K/*.EXE:\nw/K/Win32/Debug/*.EXE: K.exe\nw/K/Win64/Release/*.EXE:"
                  "\nw/K/__history/*.EXE:\nw/K/__recovery/*.EXE:"));
  // Another project's executable, the platform directory itself and the
  // library stay.
  EXPECT_EQ(fs_.Paths(),
            (std::vector<std::string>{
                "w", "w/K", "w/K/K.dpr", "w/K/K.dproj", "w/K/Lib", "w/K/Lib/Lib.dcu", "w/K/Win32",
                "w/K/Win32/Debug", "w/K/Win32/Debug/Other.exe", "w/K/Win32/stray.dcu", "w/K/Win64",
                "w/K/Win64/Release", "w/K/__history", "w/K/__recovery"}));
}

TEST_F(Adoption, WithoutTheLetterNothingChanges) {
  AddCurrentProject();
  std::vector<std::string> before = fs_.Paths();
  Run({"*.~*", "*.DCU", "*.EXE"}, false);
  EXPECT_EQ(output_.text(), Shown("\nw/K/*.~*:\nw/K/*.DCU:\nw/K/*.EXE:"));
  EXPECT_EQ(fs_.Paths(), before);
  EXPECT_TRUE(fs_.file_reads().empty());
}

TEST_F(Adoption, EachDescriptionIsReadOncePerRun) {
  AddCurrentProject();
  Run({"*.~*", "*.DCU", "*.DSK", "*.EXE"});
  EXPECT_EQ(fs_.file_reads(), (std::map<std::string, int>{{"w/K/K.dproj", 1}}));
}

TEST_F(Adoption, NamesAreFoundExactlyFirstThenIgnoringCase) {
  fs_.AddFile("w/K/k.DPR");
  fs_.AddTextFile("w/K/K.Dproj", Dproj("win32\\DEBUG", "bin"));
  fs_.AddFile("w/K/Win32/Debug/u.dcu");
  // Both "Bin" and "bin": the exact one only.
  fs_.AddFile("w/K/Bin/B.dcu");
  fs_.AddFile("w/K/bin/b.dcu");
  fs_.AddFile("w/K/bin/K.EXE");
  fs_.AddFile("w/K/__History/old.~pas");
  Run({"*.~*", "*.DCU", "*.EXE"});
  EXPECT_FALSE(fs_.Exists("w/K/Win32/Debug/u.dcu"));
  EXPECT_TRUE(fs_.Exists("w/K/Bin/B.dcu"));
  EXPECT_FALSE(fs_.Exists("w/K/bin/b.dcu"));
  EXPECT_FALSE(fs_.Exists("w/K/bin/K.EXE"));
  EXPECT_FALSE(fs_.Exists("w/K/__History/old.~pas"));
}

TEST_F(Adoption, NeverThroughLinksHiddenOrDotNamedDirectories) {
  fs_.AddFile("w/K/K.dpr");
  fs_.AddTextFile("w/K/K.dproj", Dproj("out\\dcu", ".hidden"));
  fs_.AddLink("w/K/out");
  fs_.AddFile("w/K/.hidden/K.exe");
  fs_.AddDirectory("w/K/__history", kHidden);
  fs_.AddFile("w/K/__history/a.~pas");
  Run({"*.~*", "*.EXE"});
  EXPECT_TRUE(fs_.Exists("w/K/.hidden/K.exe"));
  EXPECT_TRUE(fs_.Exists("w/K/__history/a.~pas"));
  EXPECT_EQ(output_.text(), Shown("\nw/K/*.~*:\nw/K/*.EXE:"));
}

// Nor when the way climbs first: each step down must be one the walk takes.
TEST_F(Adoption, ClimbingNeverThroughLinksHiddenOrDotNamedDirectories) {
  fs_.AddFile("w/P/P.dpr");
  fs_.AddTextFile("w/P/P.dproj", Dproj("..\\Hidden\\Lib", "..\\Link"));
  fs_.AddDirectory("w/Hidden", kHidden);
  fs_.AddFile("w/Hidden/Lib/x.dcu");
  fs_.AddLink("w/Link", kDirectory);
  fs_.AddFile("w/Link/P.exe");
  fs_.AddFile("w/Q/Q.dpr");
  fs_.AddTextFile("w/Q/Q.dproj", Dproj("..\\.svn\\Lib", "..\\Link\\..\\Q"));
  fs_.AddFile("w/.svn/Lib/y.dcu");
  std::vector<std::string> before = fs_.Paths();
  Run({"*.DCU", "*.EXE"});
  EXPECT_EQ(output_.text(), Shown("\nw/P/*.DCU:\nw/Q/*.DCU:\nw/P/*.EXE:\nw/Q/*.EXE:"));
  EXPECT_EQ(fs_.Paths(), before);
}

TEST_F(Adoption, UnreadableOrMalformedDescriptionAddsNothingSilently) {
  fs_.AddFile("w/A/A.dpr");
  fs_.AddTextFile("w/A/A.dproj", "<Project><PropertyGroup><DCC_DcuOutput>dcu</Project>");
  fs_.AddFile("w/A/dcu/a.dcu");
  fs_.AddFile("w/B/B.dpr");
  fs_.AddDirectory("w/B/B.dproj");
  fs_.AddFile("w/B/dcu/b.dcu");
  fs_.AddFile("w/C/C.dpr");
  fs_.AddTextFile("w/C/Other.dproj", Dproj("dcu", "dcu"));
  fs_.AddFile("w/C/dcu/c.dcu");
  Run({"*.DCU"});
  EXPECT_EQ(output_.text(), Shown("\nw/A/*.DCU:\nw/B/*.DCU:\nw/C/*.DCU:"));
}

TEST_F(Adoption, ProjectFileGoneUnderAnEarlierPatternAdoptsNoMore) {
  AddCurrentProject();
  fs_.AddFile("w/K/Second.dpr");  // keeps the gate of K open
  Run({"*.DPR", "*.DCU", "*.EXE"});
  EXPECT_TRUE(fs_.Exists("w/K/Win32/Debug/Main.dcu"));
  EXPECT_TRUE(fs_.Exists("w/K/Win32/Debug/K.exe"));
  // The backups stay adopted as long as the gate of K is open.
  EXPECT_EQ(output_.text(), Shown("\nw/K/*.DPR: K.dpr Second.dpr"
                                  "\nw/K/Win32/Debug/*.DPR:\nw/K/Win64/Release/*.DPR:"
                                  "\nw/K/__history/*.DPR:\nw/K/__recovery/*.DPR:"));
}

// The owners of an executable folder are those whose project file and
// description stood when the pattern began: the pattern's deleting them on
// the way changes nothing, whether the walk meets the folder after its
// project (bin below it) or before it (Bin beside it, sorting first).
TEST_F(Adoption, ExecutableOfAProjectDeletedByThisPatternGoesWhereverTheWalkMeetsIt) {
  fs_.AddFile("w/K/K.dpr");
  fs_.AddTextFile("w/K/K.dproj", Dproj("bin", "bin"));
  fs_.AddFile("w/K/bin/K.exe");
  fs_.AddFile("w/K/bin/x.txt");
  fs_.AddFile("w/L/L.dpr");
  fs_.AddTextFile("w/L/L.dproj", Dproj("..\\Bin", "..\\Bin"));
  fs_.AddFile("w/Bin/L.exe");
  Run({"*.*"});
  EXPECT_FALSE(fs_.Exists("w/K/bin/K.exe"));
  EXPECT_FALSE(fs_.Exists("w/K/bin/x.txt"));
  EXPECT_FALSE(fs_.Exists("w/Bin/L.exe"));
  EXPECT_FALSE(fs_.Exists("w/K/K.dpr"));
}

TEST_F(Adoption, ExecutableOfAProjectDeletedByAnEarlierPatternStays) {
  fs_.AddFile("w/K/K.dpr");
  fs_.AddFile("w/K/J.dpr");
  fs_.AddTextFile("w/K/K.dproj", Dproj("bin", "bin"));
  fs_.AddFile("w/K/bin/K.exe");
  Run({"K.DPR", "*.EXE"});
  EXPECT_TRUE(fs_.Exists("w/K/bin/K.exe"));
}

TEST_F(Adoption, SharedOutputDirectoryKeepsWhatNoProjectThereBuilt) {
  fs_.AddFile("w/P/A.dpr");
  fs_.AddTextFile("w/P/A.dproj", Dproj("..\\Bin", ".\\Bin"));
  fs_.AddFile("w/P/B.dpr");
  fs_.AddTextFile("w/P/b.DPROJ", Dproj("Bin", "Bin\\$(ProjectName)"));
  fs_.AddFile("w/P/Bin/a.EXE");
  fs_.AddFile("w/P/Bin/B.exe");
  fs_.AddFile("w/P/Bin/Tool.exe");
  fs_.AddFile("w/P/Bin/B/B.exe");
  fs_.AddFile("w/P/Bin/B/A.exe");
  Run({"*.EXE"});
  EXPECT_EQ(output_.text(), Shown("\nw/P/*.EXE:\nw/P/Bin/*.EXE: a.EXE\nw/P/Bin/B/*.EXE: B.exe"));
}

// A package as the IDE makes it: its units in .\$(Platform)\$(Config), its
// .bpl and .dcp in the shared folders outside every project.
const std::string kPackageDefault = Dproj(".\\$(Platform)\\$(Config)", ".\\$(Platform)\\$(Config)",
                                          "$(BDSCOMMONDIR)\\Bpl", "$(BDSCOMMONDIR)\\Dcp");

// A tree of files below "w" (a description where the contents are not
// empty), the patterns of one run with letter "A", what it lists and what
// is gone afterwards.
struct PackageShape {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> patterns;
  std::string listing;
  std::vector<std::string> gone;
};

void PrintTo(const PackageShape& shape, std::ostream* out) { *out << shape.name; }

class PackageShapes : public Adoption, public testing::WithParamInterface<PackageShape> {};

TEST_P(PackageShapes, AreProjectsWithTheLetter) {
  const PackageShape& shape = GetParam();
  for (const auto& [path, contents] : shape.files) fs_.AddTextFile(path, contents);
  std::vector<std::string> before = fs_.Paths(), gone;
  Run(shape.patterns);
  std::vector<std::string> after = fs_.Paths();
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(gone));
  EXPECT_EQ(output_.text(), Shown(shape.listing));
  EXPECT_EQ(gone, shape.gone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageShapes,
    testing::Values(
        // Old style: everything beside the sources. The package protects
        // no executable; its Lib is no project.
        PackageShape{"PackageAlone",
                     {{"w/P/KVX.DPK", ""},
                      {"w/P/Kvx.dproj", Dproj("", "")},
                      {"w/P/Button.dcu", ""},
                      {"w/P/Kvx.exe", ""},
                      {"w/P/__history/Button.pas.~1~", ""},
                      {"w/P/Lib/Lib.dcu", ""}},
                     {"*.~*", "*.DCU", "*.EXE"},
                     "\nw/P/*.~*:\nw/P/__history/*.~*: Button.pas.~1~"
                     "\nw/P/*.DCU: Button.dcu\nw/P/__history/*.DCU:"
                     "\nw/P/*.EXE:\nw/P/__history/*.EXE:",
                     {"w/P/Button.dcu", "w/P/__history/Button.pas.~1~"}},
        PackageShape{"PackageWithIdeDefaultOutput",
                     {{"w/P/Kvx.dpk", ""},
                      {"w/P/Kvx.dproj", kPackageDefault},
                      {"w/P/Win32/Debug/Button.dcu", ""},
                      {"w/P/Win32/Debug/Kvx.exe", ""},
                      {"w/P/Win32/stray.dcu", ""}},
                     {"*.DCU", "*.EXE"},
                     "\nw/P/*.DCU:\nw/P/Win32/Debug/*.DCU: Button.dcu"
                     "\nw/P/*.EXE:\nw/P/Win32/Debug/*.EXE:",
                     {"w/P/Win32/Debug/Button.dcu"}},
        // Each its own description; only the program's executable folder
        // lets an executable go, and only the program's own. Where a
        // program's description puts packages counts for nothing.
        PackageShape{"PackageAndProgramSideBySide",
                     {{"w/P/App.dpr", ""},
                      {"w/P/App.dproj", Dproj("dcu", "bin", "runtime")},
                      {"w/P/runtime/App.bpl", ""},
                      {"w/P/Kvx.dpk", ""},
                      {"w/P/Kvx.dproj", Dproj("dcu", "bpl", "pkg")},
                      {"w/P/bin/App.exe", ""},
                      {"w/P/bin/Kvx.exe", ""},
                      {"w/P/bpl/App.exe", ""},
                      {"w/P/bpl/Kvx.exe", ""},
                      {"w/P/bpl/k.dcu", ""},
                      {"w/P/dcu/a.dcu", ""},
                      {"w/P/pkg/Kvx.bpl", ""}},
                     {"*.BPL", "*.DCU", "*.EXE"},
                     "\nw/P/*.BPL:\nw/P/bin/*.BPL:\nw/P/bpl/*.BPL:\nw/P/dcu/*.BPL:"
                     "\nw/P/pkg/*.BPL: Kvx.bpl"
                     "\nw/P/*.DCU:\nw/P/bin/*.DCU:\nw/P/bpl/*.DCU: k.dcu\nw/P/dcu/*.DCU: a.dcu"
                     "\nw/P/pkg/*.DCU:"
                     "\nw/P/*.EXE:\nw/P/bin/*.EXE: App.exe\nw/P/bpl/*.EXE:\nw/P/dcu/*.EXE:"
                     "\nw/P/pkg/*.EXE:",
                     {"w/P/bin/App.exe", "w/P/bpl/k.dcu", "w/P/dcu/a.dcu", "w/P/pkg/Kvx.bpl"}},
        // One description for a program and a package of one name: the
        // program's executable goes from its folder, the package's .bpl
        // from its own, whichever of the two is read first.
        PackageShape{"ProgramAndPackageOfOneName",
                     {{"w/P/Kvx.dpr", ""},
                      {"w/P/Kvx.dpk", ""},
                      {"w/P/Kvx.dproj", Dproj("", "bin", "bpl")},
                      {"w/P/bin/Kvx.exe", ""},
                      {"w/P/bpl/Kvx.bpl", ""}},
                     {"*.BPL", "*.EXE"},
                     "\nw/P/*.BPL:\nw/P/bin/*.BPL:\nw/P/bpl/*.BPL: Kvx.bpl"
                     "\nw/P/*.EXE:\nw/P/bin/*.EXE: Kvx.exe\nw/P/bpl/*.EXE:",
                     {"w/P/bin/Kvx.exe", "w/P/bpl/Kvx.bpl"}},
        // The gate is open and the backups are adopted; nothing says where
        // the units are.
        PackageShape{"PackageWithoutDescription",
                     {{"w/P/Kvx.dpk", ""},
                      {"w/P/k.dcu", ""},
                      {"w/P/__history/k.pas.~1~", ""},
                      {"w/P/Win32/Debug/u.dcu", ""}},
                     {"*.~*", "*.DCU"},
                     "\nw/P/*.~*:\nw/P/__history/*.~*: k.pas.~1~\nw/P/*.DCU: k.dcu"
                     "\nw/P/__history/*.DCU:",
                     {"w/P/__history/k.pas.~1~", "w/P/k.dcu"}},
        // Below the project for each platform, and the .dcp in a folder
        // beside it, which the walk reaches first; one climbing above the
        // target reaches nothing.
        PackageShape{
            "BplOutputBelowAndDcpBesideTheProject",
            {{"w/P/Kvx.dpk", ""},
             {"w/P/Kvx.dproj", Dproj("..\\..\\Dcu", "", "Bpl\\$(Platform)", "..\\Dcp")},
             {"w/P/Bpl/Win32/Kvx.bpl", ""},
             {"w/P/Bpl/Win64/Kvx.bpl", ""},
             {"w/Dcp/Kvx.dcp", ""},
             {"Dcu/Kvx.dcp", ""}},
            {"*.BPL", "*.DCP"},
            "\nw/Dcp/*.BPL:\nw/P/*.BPL:\nw/P/Bpl/Win32/*.BPL: Kvx.bpl"
            "\nw/P/Bpl/Win64/*.BPL: Kvx.bpl"
            "\nw/Dcp/*.DCP: Kvx.dcp\nw/P/*.DCP:\nw/P/Bpl/Win32/*.DCP:\nw/P/Bpl/Win64/*.DCP:",
            {"w/Dcp/Kvx.dcp", "w/P/Bpl/Win32/Kvx.bpl", "w/P/Bpl/Win64/Kvx.bpl"}},
        // "*.DPK" sorts before "*.DSK": once the package file is gone, its
        // directory is no project for the later pattern.
        PackageShape{"PackageFileDeletedByAnEarlierPattern",
                     {{"w/P/Kvx.dpk", ""},
                      {"w/P/Kvx.dproj", kPackageDefault},
                      {"w/P/Kvx.dsk", ""},
                      {"w/P/Win32/Debug/Kvx.dsk", ""}},
                     {"*.DPK", "*.DSK"},
                     "\nw/P/*.DPK: Kvx.dpk\nw/P/Win32/Debug/*.DPK:",
                     {"w/P/Kvx.dpk"}}),
    [](const testing::TestParamInfo<PackageShape>& info) { return std::string(info.param.name); });

// Output folders that lie above their projects: shared folders of a
// library or an application, reached by the walk before or after the
// project, and what no step may pass.
INSTANTIATE_TEST_SUITE_P(
    OutputFoldersAbove, PackageShapes,
    testing::Values(
        // A library's packages write into shared Lib and Bin two levels up,
        // which the walk reaches before Packages.
        PackageShape{
            "LibraryPackagesIntoSharedLibAndBin",
            {{"w/Packages/D11/KvxCore.dpk", ""},
             {"w/Packages/D11/KvxCore.dproj", Dproj("..\\..\\Lib\\D11\\$(Platform)\\$(Config)", "",
                                                    "..\\..\\Bin", "..\\..\\Lib\\D11")},
             {"w/Lib/D11/Win32/Release/KvxCore.dcu", ""},
             {"w/Lib/D11/Win64/Debug/KvxCore.dcu", ""},
             {"w/Lib/D11/KvxCore.dcp", ""},
             {"w/Lib/Readme.dcu", ""},
             {"w/Bin/KvxCore.bpl", ""}},
            {"*.BPL", "*.DC?"},
            "\nw/Bin/*.BPL: KvxCore.bpl\nw/Lib/D11/*.BPL:\nw/Lib/D11/Win32/Release/*.BPL:"
            "\nw/Lib/D11/Win64/Debug/*.BPL:\nw/Packages/D11/*.BPL:"
            "\nw/Bin/*.DC?:\nw/Lib/D11/*.DC?: KvxCore.dcp"
            "\nw/Lib/D11/Win32/Release/*.DC?: KvxCore.dcu"
            "\nw/Lib/D11/Win64/Debug/*.DC?: KvxCore.dcu\nw/Packages/D11/*.DC?:",
            {"w/Bin/KvxCore.bpl", "w/Lib/D11/KvxCore.dcp", "w/Lib/D11/Win32/Release/KvxCore.dcu",
             "w/Lib/D11/Win64/Debug/KvxCore.dcu"}},
        // An application writes to build and out beside src; a stranger's
        // executable in out stays.
        PackageShape{"ApplicationIntoBuildAndOut",
                     {{"w/src/App/App.dpr", ""},
                      {"w/src/App/App.dproj", Dproj("..\\..\\build\\$(Platform)", "..\\..\\out\\")},
                      {"w/build/Win32/Main.dcu", ""},
                      {"w/build/Win64/Main.dcu", ""},
                      {"w/out/App.exe", ""},
                      {"w/out/Tool.exe", ""}},
                     {"*.DCU", "*.EXE"},
                     "\nw/build/Win32/*.DCU: Main.dcu\nw/build/Win64/*.DCU: Main.dcu\nw/out/*.DCU:"
                     "\nw/src/App/*.DCU:\nw/build/Win32/*.EXE:\nw/build/Win64/*.EXE:"
                     "\nw/out/*.EXE: App.exe\nw/src/App/*.EXE:",
                     {"w/build/Win32/Main.dcu", "w/build/Win64/Main.dcu", "w/out/App.exe"}},
        // ".." and "..\" are the project's parent, cleaned once.
        PackageShape{"TheProjectsParent",
                     {{"w/Demos/D1/D1.dpr", ""},
                      {"w/Demos/D1/D1.dproj", Dproj("..", "..\\")},
                      {"w/Demos/D1.exe", ""},
                      {"w/Demos/x.dcu", ""}},
                     {"*.DCU", "*.EXE"},
                     "\nw/Demos/*.DCU: x.dcu\nw/Demos/D1/*.DCU:\nw/Demos/*.EXE: D1.exe"
                     "\nw/Demos/D1/*.EXE:",
                     {"w/Demos/D1.exe", "w/Demos/x.dcu"}},
        // Above the target nothing is reached, not even a way back into it.
        PackageShape{"ClimbingAboveTheTarget",
                     {{"w/P/P.dpr", ""},
                      {"w/P/P.dproj", Dproj("..\\..\\Out", "..\\..\\w\\Bin")},
                      {"Out/x.dcu", ""},
                      {"w/Bin/P.exe", ""}},
                     {"*.DCU", "*.EXE"},
                     "\nw/P/*.DCU:\nw/P/*.EXE:",
                     {}},
        // A shared bin: each program's own executable goes, a stranger's
        // stays, and the folder is cleaned once.
        PackageShape{"SharedBinOfTwoProgramsAndAStranger",
                     {{"w/src/A/A.dpr", ""},
                      {"w/src/A/A.dproj", Dproj("", "..\\..\\bin")},
                      {"w/src/B/B.dpr", ""},
                      {"w/src/B/B.dproj", Dproj("", "../../bin/")},
                      {"w/bin/A.exe", ""},
                      {"w/bin/B.EXE", ""},
                      {"w/bin/C.exe", ""}},
                     {"*.EXE"},
                     "\nw/bin/*.EXE: A.exe B.EXE\nw/src/A/*.EXE:\nw/src/B/*.EXE:",
                     {"w/bin/A.exe", "w/bin/B.EXE"}},
        // "*.D?R" sorts before "*.DCU": the project is gone when the shared
        // Lib, which the walk reaches first, would be cleaned.
        PackageShape{"ProjectFileDeletedByAnEarlierPattern",
                     {{"w/src/A/A.dpr", ""},
                      {"w/src/A/A.dproj", Dproj("..\\..\\Lib", "")},
                      {"w/Lib/A.dcu", ""}},
                     {"*.D?R", "*.DCU"},
                     "\nw/Lib/*.D?R:\nw/src/A/*.D?R: A.dpr",
                     {"w/src/A/A.dpr"}}),
    [](const testing::TestParamInfo<PackageShape>& info) { return std::string(info.param.name); });

// A .dproj naming `properties` in its base group, for Win32, Debug and
// Release.
std::string DescriptionWith(const std::string& properties) {
  return "<Project><PropertyGroup Condition=\"'$(Base)'!=''\">" + properties +
         "</PropertyGroup><ItemGroup><BuildConfiguration Include=\"Base\"/>"
         "<BuildConfiguration Include=\"Debug\"/><BuildConfiguration Include=\"Release\"/>"
         "</ItemGroup><ProjectExtensions><BorlandProject><Platforms>"
         "<Platform value=\"Win32\">True</Platform></Platforms></BorlandProject>"
         "</ProjectExtensions></Project>";
}

// Several option files of one project, and what ends their adoptions.
INSTANTIATE_TEST_SUITE_P(
    EveryGeneration, PackageShapes,
    testing::Values(
        // Each description of a program adopts its folders; one deleted by
        // an earlier pattern adopts no more, while the other still lets the
        // program's executable go.
        PackageShape{"DescriptionDeletedByAnEarlierPattern",
                     {{"w/Demos/Hello/Hello.dpr", ""},
                      {"w/Demos/Hello/Hello.XE3.dproj",
                       DescriptionWith("<MainSource>Hello.dpr</MainSource>"
                                       "<DCC_DcuOutput>..\\..\\lib\\XE3</DCC_DcuOutput>"
                                       "<DCC_ExeOutput>..\\..\\Bin</DCC_ExeOutput>")},
                      {"w/Demos/Hello/Hello.D11.dproj",
                       DescriptionWith("<MainSource>Hello.dpr</MainSource>"
                                       "<DCC_DcuOutput>..\\..\\lib\\D11</DCC_DcuOutput>"
                                       "<DCC_ExeOutput>..\\..\\Bin</DCC_ExeOutput>")},
                      {"w/lib/XE3/a.dcu", ""},
                      {"w/lib/D11/a.dcu", ""},
                      {"w/Bin/Hello.exe", ""},
                      {"w/Bin/Hello.XE3.exe", ""}},
                     {"*.XE3.DPROJ", "*.DCU", "*.EXE"},
                     "\nw/Bin/*.XE3.DPROJ:\nw/Demos/Hello/*.XE3.DPROJ: Hello.XE3.dproj"
                     "\nw/lib/D11/*.XE3.DPROJ:\nw/lib/XE3/*.XE3.DPROJ:"
                     "\nw/Bin/*.DCU:\nw/Demos/Hello/*.DCU:\nw/lib/D11/*.DCU: a.dcu"
                     "\nw/Bin/*.EXE: Hello.exe\nw/Demos/Hello/*.EXE:\nw/lib/D11/*.EXE:",
                     {"w/Bin/Hello.exe", "w/Demos/Hello/Hello.XE3.dproj", "w/lib/D11/a.dcu"}},
        // A .dof beside its .dpr, a .bdsproj naming the package as its main
        // source: each adopts; an adopted folder's own __history too.
        PackageShape{
            "DofAndBdsproj",
            {{"w/P/App.dpr", ""},
             {"w/P/App.dof", "[Directories]\r\nOutputDir=..\\Bin\r\nUnitOutputDir=dcu\r\n"},
             {"w/P/Kvx.dpk", ""},
             {"w/P/Pakete.bdsproj",
              "<BorlandProject><Delphi.Personality><Source><Source Name=\"MainSource\">"
              "Kvx.dpk</Source></Source><Directories>"
              "<Directories Name=\"PackageDLLOutputDir\">bpl</Directories>"
              "</Directories></Delphi.Personality></BorlandProject>"},
             {"w/P/dcu/u.dcu", ""},
             {"w/P/dcu/__history/u.pas.~1~", ""},
             {"w/P/bpl/Kvx.bpl", ""},
             {"w/Bin/App.exe", ""},
             {"w/Bin/Kvx.exe", ""}},
            {"*.~*", "*.BPL", "*.DCU", "*.EXE"},
            "\nw/Bin/*.~*:\nw/P/*.~*:\nw/P/bpl/*.~*:\nw/P/dcu/*.~*:"
            "\nw/P/dcu/__history/*.~*: u.pas.~1~"
            "\nw/Bin/*.BPL:\nw/P/*.BPL:\nw/P/bpl/*.BPL: Kvx.bpl\nw/P/dcu/*.BPL:"
            "\nw/P/dcu/__history/*.BPL:"
            "\nw/Bin/*.DCU:\nw/P/*.DCU:\nw/P/bpl/*.DCU:\nw/P/dcu/*.DCU: u.dcu"
            "\nw/P/dcu/__history/*.DCU:"
            "\nw/Bin/*.EXE: App.exe\nw/P/*.EXE:\nw/P/bpl/*.EXE:\nw/P/dcu/*.EXE:"
            "\nw/P/dcu/__history/*.EXE:",
            {"w/Bin/App.exe", "w/P/bpl/Kvx.bpl", "w/P/dcu/__history/u.pas.~1~", "w/P/dcu/u.dcu"}},
        // Above the target W/src (here "w") lies a Lib; the target's own
        // Lib, which the value names next, is no way back.
        PackageShape{"AboveTheTargetPastAFolderOfTheNameNamedNext",
                     {{"w/App/App.dpr", ""},
                      {"w/App/App.dproj", Dproj("..\\..\\Lib", "")},
                      {"w/Lib/x.dcu", ""},
                      {"Lib/y.dcu", ""}},
                     {"*.DCU"},
                     "\nw/App/*.DCU:",
                     {}}),
    [](const testing::TestParamInfo<PackageShape>& info) { return std::string(info.param.name); });

// Shapes of option files whose target is W, on the in-memory file system
// (whose target is "w").
std::vector<PackageShape> InMemory(std::vector<OptionFileShape> option_file_shapes) {
  auto lower = [](std::string text) {
    for (std::size_t at = text.find("W/"); at != std::string::npos; at = text.find("W/", at + 1)) {
      if (at == 0 || text[at - 1] == '\n') text[at] = 'w';
    }
    return text;
  };
  std::vector<PackageShape> shapes;
  for (OptionFileShape& shape : option_file_shapes) {
    if (shape.arguments.front() != "W") continue;
    for (auto& [path, contents] : shape.files) path = lower(path);
    for (std::string& path : shape.gone) path = lower(path);
    shapes.push_back(
        PackageShape{shape.name, std::move(shape.files),
                     std::vector<std::string>(shape.arguments.begin() + 1, shape.arguments.end()),
                     lower(shape.listing), std::move(shape.gone)});
  }
  return shapes;
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationShared, PackageShapes,
                         testing::ValuesIn(InMemory(EveryGenerationShapes())),
                         [](const testing::TestParamInfo<PackageShape>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(CppBuilderShared, PackageShapes,
                         testing::ValuesIn(InMemory(CppBuilderShapes())),
                         [](const testing::TestParamInfo<PackageShape>& info) {
                           return std::string(info.param.name);
                         });

// A C++Builder project deleted by this pattern still protects its
// executable, as a program's project file does; by an earlier one no more.
INSTANTIATE_TEST_SUITE_P(
    CppBuilderProjectsDeleted, PackageShapes,
    testing::Values(
        PackageShape{"ByThisPattern",
                     {{"w/B/App.bpr", "PROJECT = ..\\bin\\App.exe\n"},
                      {"w/B/App.exe", ""},
                      {"w/C/Kasse.cbproj",
                       Cbproj("CppVCLApplication", Property("FinalOutputDir", "..\\bin"))},
                      {"w/C/Kasse.exe", ""},
                      {"w/bin/App.exe", ""},
                      {"w/bin/Kasse.exe", ""}},
                     {"*.*"},
                     "\nw/B/*.*: . .. App.bpr App.exe\nw/C/*.*: . .. Kasse.cbproj Kasse.exe"
                     "\nw/bin/*.*: . .. App.exe Kasse.exe",
                     {"w/B/App.bpr", "w/B/App.exe", "w/C/Kasse.cbproj", "w/C/Kasse.exe",
                      "w/bin/App.exe", "w/bin/Kasse.exe"}},
        PackageShape{
            "ByAnEarlierPattern",
            {{"w/B/App.bpr", "PROJECT = ..\\bin\\App.exe\n"},
             {"w/B/App.exe", ""},
             {"w/B/Other.bpr", ""},
             {"w/C/Kasse.cbproj",
              Cbproj("CppVCLApplication", Property("FinalOutputDir", "..\\bin"))},
             {"w/C/Kasse.exe", ""},
             {"w/C/Other.cbproj", ""},
             {"w/bin/App.exe", ""},
             {"w/bin/Kasse.exe", ""}},
            {"APP.BPR", "KASSE.CBPROJ", "*.EXE"},
            "\nw/B/APP.BPR: App.bpr\nw/C/APP.BPR:\nw/bin/APP.BPR:\nw/B/KASSE.CBPROJ:"
            "\nw/C/KASSE.CBPROJ: Kasse.cbproj\nw/bin/KASSE.CBPROJ:\nw/B/*.EXE:\nw/C/*.EXE:",
            {"w/B/App.bpr", "w/C/Kasse.cbproj"}}),
    [](const testing::TestParamInfo<PackageShape>& info) { return std::string(info.param.name); });

TEST_F(Adoption, WithoutTheLetterCppBuilderProjectsAreNone) {
  fs_.AddTextFile("w/C/Kasse.cbproj",
                  Cbproj("CppVCLApplication", Property("FinalOutputDir", "bin")));
  fs_.AddFile("w/C/Kasse.exe");
  fs_.AddFile("w/C/bin/Kasse.exe");
  fs_.AddTextFile("w/B/App.bpr", "PROJECT = App.exe\n");
  fs_.AddFile("w/B/App.exe");
  fs_.AddFile("w/B/App.obj");
  fs_.AddFile("w/K/Kvx.bpk");
  fs_.AddFile("w/K/Kvx.obj");
  std::vector<std::string> before = fs_.Paths();
  Run({"*.EXE", "*.OBJ"}, false);
  EXPECT_EQ(output_.text(), "");
  EXPECT_EQ(fs_.Paths(), before);
  EXPECT_TRUE(fs_.file_reads().empty());
}

// A description of many platforms and configurations, all named by one
// value, finds the one folder that is there without writing out their
// combinations.
class ManyChoices : public Adoption, public testing::WithParamInterface<int> {};

TEST_P(ManyChoices, DescriptionFindsTheOneFolderThere) {
  int count = GetParam();
  std::string folder = "P" + std::to_string(count / 2) + "/C" + std::to_string(count - 1);
  fs_.AddFile("w/K/K.dpr");
  fs_.AddTextFile("w/K/K.dproj", DprojOfManyChoices(count));
  fs_.AddFile("w/K/" + folder + "/u.dcu");
  fs_.AddFile("w/K/P1/Other/v.dcu");
  Run({"*.DCU"});
  EXPECT_EQ(output_.text(), Shown("\nw/K/*.DCU:\nw/K/" + folder + "/*.DCU: u.dcu"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ManyChoices, testing::Values(1000, 20000));

// Many projects in one directory: each finds its own description, read
// once, through the directory's index.
TEST_F(Adoption, ManyProjectsInOneDirectoryEachFindTheirOwnDescription) {
  for (int i = 0; i < 2000; ++i) {
    std::string name = "P" + std::to_string(i);
    fs_.AddFile("w/D/" + name + ".dpr");
    fs_.AddTextFile("w/D/" + name + ".dproj", Dproj("", "..\\Bin"));
    fs_.AddFile("w/Bin/" + name + ".exe");
  }
  fs_.AddFile("w/Bin/Stranger.exe");
  Run({"*.EXE"});
  for (const std::string& path : fs_.Paths()) {
    EXPECT_TRUE(path.rfind("w/Bin/", 0) != 0 || path == "w/Bin/Stranger.exe") << path;
  }
  EXPECT_TRUE(fs_.Exists("w/Bin/Stranger.exe"));
  EXPECT_FALSE(fs_.Exists("w/Bin/P1999.exe"));
  EXPECT_EQ(fs_.file_reads().size(), 2000u);
  for (const auto& [path, reads] : fs_.file_reads()) EXPECT_EQ(reads, 1) << path;
}

// A file system on which memory runs out while one option file is read.
class OutOfMemoryWhileReading : public MemoryFileSystem {
 public:
  std::optional<std::string> ReadEntry(DirectoryId dir, std::size_t index,
                                       std::size_t max_size) override {
    if (ListDirectory(dir)->at(index).name == "L.dproj") throw std::bad_alloc();
    return MemoryFileSystem::ReadEntry(dir, index, max_size);
  }
};

// A description that cannot be held, nested deeper than any, or asking the
// resolution for more than its size accounts for is given up by name, in
// the walk's order; it adopts nothing, and the run goes on.
TEST_F(Adoption, DescriptionsThatAskTooMuchAreGivenUpByName) {
  OutOfMemoryWhileReading fs;
  std::string nested = "<Project>";
  for (int i = 0; i < 1000; ++i) nested += "<a>";
  for (int i = 0; i < 1000; ++i) nested += "</a>";
  // Each of 2,000 platforms held while the configurations' 2,000 folders
  // are gone through, and looked up in each of them.
  std::string product = DprojOfManyChoices(2000, "$(Platform)\\..\\$(Config)\\$(Platform)");
  for (const char* project : {"K", "L", "M", "N"}) {
    std::string dir = std::string("w/") + project + "/";
    fs.AddFile(dir + project + ".dpr");
    fs.AddTextFile(dir + project + ".dproj", project == std::string("K")   ? nested
                                             : project == std::string("M") ? product
                                                                           : kIdeDefault);
    fs.AddFile(dir + "Win32/Debug/u.dcu");
  }
  for (int i = 0; i < 2000; ++i) {
    fs.AddFile("w/M/C" + std::to_string(i) + "/P" + std::to_string(i) + "/u.dcu");
    fs.AddDirectory("w/M/P" + std::to_string(i));
  }
  ProjectAdoption adoption(fs);
  adoption.FindProjects(Shown("w/"));
  std::vector<std::pair<std::string, bool>> given_up;
  for (const ProjectAdoption::GivenUp& file : adoption.given_up()) {
    given_up.emplace_back(file.path, file.out_of_memory);
  }
  EXPECT_EQ(given_up, (std::vector<std::pair<std::string, bool>>{{Shown("w/K/K.dproj"), false},
                                                                 {Shown("w/L/L.dproj"), true},
                                                                 {Shown("w/M/M.dproj"), false}}));
  WalkTree(
      fs, Shown("w/"), "*.DCU",
      [&](const Directory& dir, std::size_t index, std::string_view name) {
        DeleteEntry(fs, dir, index, name);
      },
      &adoption);
  EXPECT_TRUE(fs.Exists("w/K/Win32/Debug/u.dcu"));
  EXPECT_TRUE(fs.Exists("w/L/Win32/Debug/u.dcu"));
  EXPECT_TRUE(fs.Exists("w/M/C7/P7/u.dcu"));
  EXPECT_FALSE(fs.Exists("w/N/Win32/Debug/u.dcu"));
}

TEST_F(Adoption, HiddenPackageFileAndDirectorySoNamedOpenTheGate) {
  fs_.AddFile("w/H/h.dpk", kHidden | kSystem);
  fs_.AddFile("w/H/h.dcu");
  fs_.AddDirectory("w/D/Old.dpk");
  fs_.AddFile("w/D/d.dcu");
  fs_.AddFile("w/D/Old.exe");
  Run({"*.DCU", "*.EXE"});
  EXPECT_EQ(output_.text(), Shown("\nw/D/*.DCU: d.dcu\nw/H/*.DCU: h.dcu\nw/D/*.EXE:\nw/H/*.EXE:"));
  EXPECT_TRUE(fs_.Exists("w/D/Old.exe"));
}

TEST_F(Adoption, WithoutTheLetterAPackageIsNoProject) {
  fs_.AddFile("w/P/Kvx.dpk");
  fs_.AddTextFile("w/P/Kvx.dproj", kPackageDefault);
  fs_.AddFile("w/P/k.dcu");
  fs_.AddFile("w/P/__history/k.pas.~1~");
  fs_.AddFile("w/P/Win32/Debug/u.dcu");
  std::vector<std::string> before = fs_.Paths();
  Run({"*.~*", "*.DCU"}, false);
  EXPECT_EQ(output_.text(), "");
  EXPECT_EQ(fs_.Paths(), before);
  EXPECT_TRUE(fs_.file_reads().empty());
}

}  // namespace
}  // namespace kolvaxen
