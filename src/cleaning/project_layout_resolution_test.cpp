// Output paths resolved on the in-memory file system: the macro steps
// matched against what is there.
#include "cleaning/project_layout_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_file_system.h"
#include "platform_text.h"

namespace kolvaxen {
namespace {

class Resolution : public testing::Test {
 protected:
  // The directory at `path` below the root "w", as the walk reaches it.
  DirectoryId At(const std::string& path) {
    DirectoryId at = *fs_.OpenRoot(Shown("w/"));
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::optional<std::size_t> index =
          fs_.ListDirectory(at)->Find(path.substr(start, end - start));
      at = *fs_.OpenChild(at, *index);
      start = end + 1;
    }
    return at;
  }

  // What `value` names from w/P, with these platforms and configurations.
  std::vector<DirectoryId> Found(const std::string& value,
                                 const std::vector<std::string>& platforms,
                                 const std::vector<std::string>& configurations) {
    LayoutResolution resolution(fs_);
    DirectorySet found;
    MacroChoices platform_choices(platforms), config_choices(configurations);
    EXPECT_TRUE(resolution.Resolve(At("P"), *OutputPathOf(value, "P"), platform_choices,
                                   config_choices, &found));
    return found.ids();
  }

  std::vector<DirectoryId> Ids(const std::vector<std::string>& paths) {
    std::vector<DirectoryId> ids;
    for (const std::string& path : paths) ids.push_back(At(path));
    return ids;
  }

  MemoryFileSystem fs_;
};

const std::vector<std::string> kPlatforms = {"Win32", "Win64"};
const std::vector<std::string> kConfigurations = {"Debug", "Release"};

TEST_F(Resolution, MacroStepsMatchTheFoldersThatAreThere) {
  for (const char* dir : {"P/Win32/Debug", "P/Win32/Release", "P/Win64/Profile", "P/Linux64/Debug",
                          "P/Win32/Debug/dcu", "Lib/Win64"}) {
    fs_.AddDirectory(std::string("w/") + dir);
  }
  fs_.AddFile("w/P/Win64/Debug");  // a file so named is no folder
  EXPECT_EQ(Found("$(Platform)\\$(Config)", kPlatforms, kConfigurations),
            Ids({"P/Win32/Debug", "P/Win32/Release"}));
  EXPECT_EQ(Found(".\\$(Platform)\\..\\..\\Lib\\$(Platform)", kPlatforms, kConfigurations),
            Ids({"Lib/Win64"}));
  EXPECT_EQ(Found("$(Platform)\\$(Config)\\dcu", kPlatforms, kConfigurations),
            Ids({"P/Win32/Debug/dcu"}));
  // Met again by another way, the same folder is found once.
  EXPECT_EQ(Found("$(Platform)\\..\\Win32", kPlatforms, kConfigurations), Ids({"P/Win32"}));
  EXPECT_EQ(Found("$(Platform)\\$(Config)", {}, kConfigurations), Ids({}));
}

// Each macro stands for one choice wherever it occurs in the path, also
// within a name.
TEST_F(Resolution, AMacroIsOneChoiceThroughoutThePath) {
  for (const char* dir : {"P/Win32/lib_Win32", "P/Win32/lib_Win64", "P/Win64/lib_Win32",
                          "P/Win32Win32", "P/Win32Win64", "P/Win64_Release", "P/Win64_Debugx"}) {
    fs_.AddDirectory(std::string("w/") + dir);
  }
  EXPECT_EQ(Found("$(Platform)\\lib_$(Platform)", kPlatforms, kConfigurations),
            Ids({"P/Win32/lib_Win32"}));
  EXPECT_EQ(Found("$(Platform)$(Platform)", kPlatforms, kConfigurations), Ids({"P/Win32Win32"}));
  EXPECT_EQ(Found("$(Platform)_$(Config)", kPlatforms, kConfigurations), Ids({"P/Win64_Release"}));
  // Choices that run into each other: every way of reading the name counts.
  EXPECT_EQ(Found("$(Platform)$(Config)", {"Win", "Win3"}, {"32Win32", "2Win32"}),
            Ids({"P/Win32Win32"}));
}

// As a name without a macro is found: exactly first, else ignoring case.
TEST_F(Resolution, MacroStepsFindNamesAsPlainStepsDo) {
  fs_.AddDirectory("w/P/WIN32/debug");
  fs_.AddDirectory("w/P/Win64");
  fs_.AddDirectory("w/P/win64");
  EXPECT_EQ(Found("$(Platform)\\$(Config)", kPlatforms, kConfigurations), Ids({"P/WIN32/debug"}));
  EXPECT_EQ(Found("$(Platform)", kPlatforms, kConfigurations), Ids({"P/WIN32", "P/Win64"}));
  EXPECT_EQ(Found("win32\\DEBUG", kPlatforms, kConfigurations), Ids({"P/WIN32/debug"}));
}

TEST_F(Resolution, NeverThroughWhatTheWalkDoesNotEnter) {
  fs_.AddDirectory("w/P/Win32", kHidden);
  fs_.AddDirectory("w/P/Win32/Debug");
  fs_.AddLink("w/P/Win64", kDirectory);
  fs_.AddDirectory("w/P/Win64/Debug");
  fs_.AddDirectory("w/P/.Linux/Debug");
  EXPECT_EQ(Found("$(Platform)\\$(Config)", {"Win32", "Win64", ".Linux"}, kConfigurations),
            Ids({}));
}

// A description's size never multiplies: 20,000 platforms and as many
// configurations resolve in time of the listings and the choices.
TEST_F(Resolution, ManyChoicesFindTheOneFolderThatExists) {
  std::vector<std::string> platforms, configurations;
  for (int i = 0; i < 20000; ++i) {
    platforms.push_back("P" + std::to_string(i));
    configurations.push_back("C" + std::to_string(i));
  }
  fs_.AddDirectory("w/P/P19999/C7");
  fs_.AddDirectory("w/P/Other/C7");
  EXPECT_EQ(Found("$(Platform)\\$(Config)", platforms, configurations), Ids({"P/P19999/C7"}));
}

}  // namespace
}  // namespace kolvaxen
