// Letter "A" on the in-memory file system: which directories a project
// adopts, the executable guard there, and what is read how often.
#include "cleaning/project_adoption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "cleaning/tree_cleaning.h"
#include "flags.h"
#include "memory_file_system.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

// A description naming `units` and `executables` for Win32 and Win64,
// Debug and Release.
std::string Dproj(const std::string& units, const std::string& executables) {
  return "\xEF\xBB\xBF<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">"
         "<PropertyGroup Condition=\"'$(Base)'!=''\"><DCC_DcuOutput>" +
         units + "</DCC_DcuOutput><DCC_ExeOutput>" + executables +
         "</DCC_ExeOutput></PropertyGroup><ItemGroup>"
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

TEST_F(Adoption, ExecutableOfAProjectGoneInThisPatternStays) {
  fs_.AddFile("w/K/K.dpr");
  fs_.AddTextFile("w/K/K.dproj", Dproj("bin", "bin"));
  fs_.AddFile("w/K/bin/K.exe");
  fs_.AddFile("w/K/bin/x.txt");
  Run({"*.*"});
  EXPECT_TRUE(fs_.Exists("w/K/bin/K.exe"));
  EXPECT_FALSE(fs_.Exists("w/K/bin/x.txt"));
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

}  // namespace
}  // namespace kolvaxen
