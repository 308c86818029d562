// Output paths resolved on the in-memory file system: the macro steps
// matched against what is there.
#include "cleaning/project_layout_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ascii.h"
#include "cleaning/tree_cleaning.h"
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

  // What `value` names from w/P, with these platforms and configurations;
  // nullopt when it asks for more than `budget` units of work.
  std::optional<std::vector<DirectoryId>> FoundWithin(
      std::size_t budget, const std::string& value, const std::vector<std::string>& platforms,
      const std::vector<std::string>& configurations) {
    LayoutResolution resolution(fs_);
    DirectorySet found;
    MacroChoices platform_choices(platforms), config_choices(configurations);
    WorkBudget work(budget);
    if (!resolution.Resolve(At("P"), *OutputPathOf(value, "P"), platform_choices, config_choices,
                            &found, &work)) {
      EXPECT_TRUE(found.ids().empty());
      return std::nullopt;
    }
    return found.ids();
  }
  std::vector<DirectoryId> Found(const std::string& value,
                                 const std::vector<std::string>& platforms,
                                 const std::vector<std::string>& configurations) {
    return FoundWithin(static_cast<std::size_t>(-1), value, platforms, configurations).value();
  }

  // The same, choice by choice: every platform and configuration put into
  // the path and each name looked up, as the rule reads.
  std::set<DirectoryId> FoundOneByOne(const std::string& value,
                                      const std::vector<std::string>& platforms,
                                      const std::vector<std::string>& configurations) {
    OutputPath path = *OutputPathOf(value, "P");
    std::set<DirectoryId> found;
    for (const std::string& platform : platforms) {
      for (const std::string& config : configurations) {
        std::optional<DirectoryId> at = At("P");
        for (const PathStep& step : path) {
          if (step.up) {
            at = fs_.Parent(*at);
          } else {
            std::string name;
            for (const NamePiece& piece : step.pieces) {
              name += piece.kind == NamePiece::kText       ? piece.text
                      : piece.kind == NamePiece::kPlatform ? platform
                                                           : config;
            }
            DirectoryId here = *at;
            at.reset();
            const Listing* listing = fs_.ListDirectory(here);
            std::optional<std::size_t> index = LayoutResolution::Lookup(*listing, name);
            if (index && IsEnteredByTheWalk(listing->at(*index))) {
              at = fs_.OpenChild(here, *index);
              if (at && !fs_.ListDirectory(*at)) at.reset();
            }
          }
          if (!at) break;
        }
        if (at) found.insert(*at);
      }
    }
    return found;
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

namespace kolvaxen {
namespace {

// Trees of names that differ in case only, as a file system that keeps case
// has them, and values that bind, meet again and join macros: the groups of
// choices find exactly what the choices one by one find.
TEST_F(Resolution, GroupsOfChoicesFindWhatEachChoiceFinds) {
  const std::vector<std::string> names = {"a", "A", "b", "B", "ab", "aB", "Ab", "AB", "x"};
  const std::vector<std::string> values = {"$(Platform)",
                                           "$(Platform)\\$(Config)",
                                           "$(Platform)\\..\\$(Config)\\$(Platform)",
                                           "$(Platform)$(Config)",
                                           "$(Platform)\\$(Platform)",
                                           "x\\..\\$(Config)\\$(Platform)$(Platform)",
                                           "$(Config)\\..\\$(Platform)\\..\\$(Config)\\$(Platform)",
                                           "$(Platform)\\x\\$(Config)\\..\\..\\$(Config)"};
  std::mt19937 random(40);
  for (int round = 0; round < 300; ++round) {
    fs_ = MemoryFileSystem();
    fs_.AddDirectory("w/P");
    std::vector<std::string> level{"w/P"};
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<std::string> below;
      for (const std::string& dir : level) {
        for (const std::string& name : names) {
          if (random() % 3 != 0) continue;
          below.push_back(dir + "/" + name);
          if (random() % 8 == 0) {
            fs_.AddFile(below.back());
            below.pop_back();
          } else {
            fs_.AddDirectory(below.back());
          }
        }
      }
      level = below;
    }
    auto some = [&] {
      std::vector<std::string> chosen;
      for (const std::string& name : names) {
        if (random() % 2 == 0) chosen.push_back(name);
      }
      return chosen;
    };
    std::vector<std::string> platforms = some(), configurations = some();
    const std::string& value = values[random() % values.size()];
    std::vector<DirectoryId> found = Found(value, platforms, configurations);
    EXPECT_EQ(std::set<DirectoryId>(found.begin(), found.end()),
              FoundOneByOne(value, platforms, configurations))
        << "round " << round << ", " << value;
  }
}

std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

std::vector<std::string> Spellings(const std::string& word) {
  std::vector<std::string> spellings;
  for (int bits = 0; bits < (1 << word.size()); ++bits) {
    std::string spelling = word;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (bits >> i & 1) spelling[i] = AsciiUpper(spelling[i]);
    }
    spellings.push_back(spelling);
  }
  return spellings;
}

// A hostile shape of option file: the tree below w/P, a value, its choices,
// and what it finds (none: it is given up).
struct HostileShape {
  const char* name;
  std::vector<std::string> directories, files;
  std::vector<std::string> values, platforms, configurations;
  std::optional<std::vector<std::string>> found;
};

std::vector<HostileShape> AllHostileShapes() {
  std::vector<std::string> platforms = Numbered("P", 2000), configurations = Numbered("C", 2000);
  std::vector<std::string> folders = platforms;
  folders.insert(folders.end(), configurations.begin(), configurations.end());
  std::vector<std::string> spellings = Spellings("abcdefghijklm");
  std::vector<std::string> values;
  for (int i = 0; i < 10000; ++i) values.push_back("$(Platform)\\d" + std::to_string(i));
  std::vector<std::string> files = Numbered("f", 20000);
  return {
      // Paths that meet again after "..".
      {"MeetAgain",
       folders,
       {},
       {"$(Platform)\\..\\$(Config)\\..\\$(Platform)"},
       platforms,
       configurations,
       platforms},
      // A binding held while the other macro goes through 2,000 folders,
      // each looked up in each: a product, given up.
      {"HeldThroughAnother",
       folders,
       {},
       {"$(Platform)\\..\\$(Config)\\$(Platform)"},
       platforms,
       configurations,
       std::nullopt},
      // The 8,192 spellings of one name, as platforms and as configurations.
      {"CaseVariants",
       {"abcdefghijklm/ABCDEFGHIJKLM/abcdefghijklmABCDEFGHIJKLM"},
       {},
       {"$(Platform)\\$(Config)\\$(Platform)$(Config)"},
       spellings,
       spellings,
       {{"abcdefghijklm/ABCDEFGHIJKLM/abcdefghijklmABCDEFGHIJKLM"}}},
      // Many values beside many entries: each looked up, the listing never
      // scanned for a value.
      {"ManyValues", {"Win32/d7"}, files, values, {"Win32"}, {"Debug"}, {{"Win32/d7"}}},
  };
}

class HostileShapes : public Resolution, public testing::WithParamInterface<HostileShape> {};

// Each within a fixed budget of work, far below the product of its
// choices, or given up where it would ask for more.
TEST_P(HostileShapes, StayWithinAFixedBudget) {
  const HostileShape& shape = GetParam();
  fs_.AddDirectory("w/P");
  for (const std::string& dir : shape.directories) fs_.AddDirectory("w/P/" + dir);
  for (const std::string& file : shape.files) fs_.AddFile("w/P/" + file);
  LayoutResolution resolution(fs_);
  MacroChoices platforms(shape.platforms), configurations(shape.configurations);
  WorkBudget budget(100000);
  DirectorySet found;
  bool resolved = true;
  for (const std::string& value : shape.values) {
    resolved = resolved && resolution.Resolve(At("P"), *OutputPathOf(value, "P"), platforms,
                                              configurations, &found, &budget);
  }
  ASSERT_EQ(resolved, shape.found.has_value());
  if (!resolved) return;
  std::vector<std::string> paths;
  for (const std::string& path : *shape.found) paths.push_back("P/" + path);
  EXPECT_EQ(found.ids(), Ids(paths));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileShapes, testing::ValuesIn(AllHostileShapes()),
                         [](const testing::TestParamInfo<HostileShape>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kolvaxen
