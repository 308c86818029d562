/*
 * Pins down which output directories a project description yields and which values are refused.
 * The parameterised cases go the whole way: Dproj and its helpers build the file's text, the
 * platform reader fills a ProjectDescription, LayoutOf turns that into lists of OutputPath, and
 * Written expands their macros into plain names for comparison. The later tests fill a
 * ProjectDescription by hand or call OutputPathOf and PlatformsOf directly, so they do not depend
 * on the XML reader. Lists are compared as ordered vectors, so order and repeats matter when a
 * case is changed.
 */
#include "cleaning/project_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/project_description/project_description.h"

namespace kolvaxen {
namespace {

// The UTF-8 byte order mark, which Dproj puts before the root element so that the reader has to
// get past it.
const char kBom[] = "\xEF\xBB\xBF";

// A project description as the IDE writes it, around `groups` (the
// PropertyGroups that name output directories) and `platforms` (the
// entries of its Platforms section).
std::string Dproj(const std::string& groups, const std::string& platforms) {
  // The conversion comes first because + cannot join two character arrays. The fixed text already
  // supplies the default platform Win32 and three configurations, of which the one with the key
  // Base is expected in no layout; Debug and Release remain.
  return std::string(kBom) +
         "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
         "  <PropertyGroup>\r\n"
         "    <Config Condition=\"'$(Config)'==''\">Debug</Config>\r\n"
         "    <Platform Condition=\"'$(Platform)'==''\">Win32</Platform>\r\n"
         "  </PropertyGroup>\r\n"
         "  <PropertyGroup Condition=\"'$(Config)'=='Release' or '$(Cfg_2)'!=''\">\r\n"
         "    <Cfg_2>true</Cfg_2>\r\n"
         "  </PropertyGroup>\r\n" +
         groups +
         "  <ItemGroup>\r\n"
         "    <BuildConfiguration Include=\"Base\"><Key>Base</Key></BuildConfiguration>\r\n"
         "    <BuildConfiguration Include=\"Debug\"><Key>Cfg_1</Key></BuildConfiguration>\r\n"
         "    <BuildConfiguration Include=\"Release\"><Key>Cfg_2</Key></BuildConfiguration>\r\n"
         "  </ItemGroup>\r\n"
         "  <ProjectExtensions><BorlandProject><Platforms>" +
         platforms +
         "</Platforms></BorlandProject></ProjectExtensions>\r\n"
         "</Project>\r\n";
}

// The order Win32, Win64 carries through to the expected paths, where it is the outer order.
const char kBothPlatforms[] =
    "<Platform value=\"Win32\">True</Platform><Platform value=\"Win64\">True</Platform>";

// `outputs` has to hold complete elements, as the helpers below make them. The condition does not
// name $(Platform), so the group itself brings in no further platform.
std::string BaseGroup(const std::string& outputs) {
  return "  <PropertyGroup Condition=\"'$(Base)'!=''\">\r\n" + outputs + "  </PropertyGroup>\r\n";
}

// The value goes in unescaped, here and in the three helpers below: macros and backslashes are
// fine, but a "<" or "&" would make the whole file malformed.
std::string Dcu(const std::string& value) {
  return "    <DCC_DcuOutput>" + value + "</DCC_DcuOutput>\r\n";
}
std::string Exe(const std::string& value) {
  return "    <DCC_ExeOutput>" + value + "</DCC_ExeOutput>\r\n";
}
// Expected among the package directories, together with the .dcp folder, and not among the
// executables.
std::string Bpl(const std::string& value) {
  return "    <DCC_BplOutput>" + value + "</DCC_BplOutput>\r\n";
}
std::string Dcp(const std::string& value) {
  return "    <DCC_DcpOutput>" + value + "</DCC_DcpOutput>\r\n";
}

// A path as its steps' names, "." for a step up.
using RelativePath = std::vector<std::string>;
using Paths = std::vector<RelativePath>;

// Every path `path` stands for with the layout's platforms and
// configurations, each macro one choice wherever it occurs: what the
// resolution may find, written out.
Paths Written(const OutputPath& path, const ProjectLayout& layout) {
  Paths written;
  // One empty name lets a loop run once for a macro the path does not use. Otherwise "dcu" would
  // be written four times with two platforms and two configurations.
  const std::vector<std::string> none{""};
  auto uses = [&](NamePiece::Kind kind) {
    for (const PathStep& step : path) {
      for (const NamePiece& piece : step.pieces) {
        if (piece.kind == kind) return true;
      }
    }
    return false;
  };
  // A macro that is used but has no values leaves its loop without a round, so the path gives
  // nothing at all.
  const auto& platforms = uses(NamePiece::kPlatform) ? layout.platforms : none;
  const auto& configurations = uses(NamePiece::kConfig) ? layout.configurations : none;
  // Platforms are the outer loop, which gives Win32\Debug, Win32\Release, Win64\Debug,
  // Win64\Release, the order of kDefaultLayout.
  for (const std::string& platform : platforms) {
    for (const std::string& configuration : configurations) {
      RelativePath steps;
      for (const PathStep& step : path) {
        // Pieces are joined within one step: "lib_" followed by the platform P becomes the single
        // name "lib_P".
        std::string name = step.up ? ".." : "";
        for (const NamePiece& piece : step.pieces) {
          name += piece.kind == NamePiece::kText       ? piece.text
                  : piece.kind == NamePiece::kPlatform ? platform
                                                       : configuration;
        }
        steps.push_back(name);
      }
      // A path without steps still gets here and adds one empty list, which is how the project
      // directory itself differs from no path.
      written.push_back(steps);
    }
  }
  return written;
}

// Keeps the order of the paths and does not merge equal results: Bpl\$(Platform) and Bpl\Win32
// both contribute Bpl\Win32.
Paths Written(const std::vector<OutputPath>& paths, const ProjectLayout& layout) {
  Paths written;
  for (const OutputPath& path : paths) {
    Paths more = Written(path, layout);
    written.insert(written.end(), more.begin(), more.end());
  }
  return written;
}

const Paths kDefaultLayout = {
    {"Win32", "Debug"}, {"Win32", "Release"}, {"Win64", "Debug"}, {"Win64", "Release"}};

struct Shape {
  // Becomes part of the test's name, so GoogleTest wants letters, digits and underscores only, and
  // no name twice.
  const char* name;
  std::string dproj;
  Paths units;
  Paths executables;
  // A shape that leaves this out still asserts something: that no package directory is found.
  Paths packages = {};
};

class ProjectShapes : public ::testing::TestWithParam<Shape> {};

// Malformed input runs through the same checks as good input and has to end in three empty lists.
// "Kunden" is the text $(ProjectName) stands for, as in Release64\Kunden.
TEST_P(ProjectShapes, GiveTheirOutputDirectories) {
  const Shape& shape = GetParam();
  ProjectDescription description;
  platform::ReadProjectDescription(shape.dproj, &description);
  ProjectLayout layout = LayoutOf(description, "Kunden");
  EXPECT_EQ(Written(layout.unit_directories, layout), shape.units);
  EXPECT_EQ(Written(layout.executable_directories, layout), shape.executables);
  EXPECT_EQ(Written(layout.package_directories, layout), shape.packages);
}

// Refused values simply vanish from the lists. In MalformedFile the mismatched closing tag also
// costs the well-formed unit directory before it, so nothing is taken from a file that is broken
// further on. In BaseConfigurationByItsKeyAndTheDefaultPlatform "Basis" is left out for its key,
// while a configuration merely called "Base" stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectShapes,
    ::testing::Values(
        Shape{"IdeDefault",
              Dproj(BaseGroup(Dcu(".\\$(Platform)\\$(Config)") + Exe(".\\$(Platform)\\$(Config)")),
                    kBothPlatforms),
              kDefaultLayout, kDefaultLayout},
        Shape{"UnitsInTheirOwnDirectoryExecutableBesideTheProject",
              Dproj(BaseGroup(Dcu("$(Platform)\\$(Config)\\dcu") + Exe(".\\")), kBothPlatforms),
              {{"Win32", "Debug", "dcu"},
               {"Win32", "Release", "dcu"},
               {"Win64", "Debug", "dcu"},
               {"Win64", "Release", "dcu"}},
              // The project directory itself: no steps.
              Paths{RelativePath{}}},
        Shape{"ExecutableOutsideTheProjectDirectory",
              Dproj(BaseGroup(Dcu("dcu") + Exe("..\\Bin")), kBothPlatforms),
              {{"dcu"}},
              {{"..", "Bin"}}},
        // A library's package, as shared folders two levels up take its
        // output.
        Shape{"LibraryPackageIntoSharedFolders",
              Dproj(BaseGroup(Dcu("..\\..\\Lib\\D11\\$(Platform)\\$(Config)") + Exe("..\\..\\Bin") +
                              Bpl("..\\..\\Bin") + Dcp("..\\..\\Lib\\D11")),
                    kBothPlatforms),
              {{"..", "..", "Lib", "D11", "Win32", "Debug"},
               {"..", "..", "Lib", "D11", "Win32", "Release"},
               {"..", "..", "Lib", "D11", "Win64", "Debug"},
               {"..", "..", "Lib", "D11", "Win64", "Release"}},
              {{"..", "..", "Bin"}},
              {{"..", "..", "Bin"}, {"..", "..", "Lib", "D11"}}},
        Shape{"AbsolutePath",
              Dproj(BaseGroup(Dcu("C:\\Out") + Exe("C:\\Out")), kBothPlatforms),
              {},
              {}},
        // Win64 named only by the conditions; its Release group has units
        // of its own.
        Shape{"PlatformGroupWithItsOwnUnits",
              Dproj(BaseGroup(Dcu(".\\$(Platform)\\$(Config)")) +
                        "  <PropertyGroup Condition=\"('$(Platform)'=='Win64' and "
                        "'$(Cfg_2)'=='true') or '$(Cfg_2_Win64)'!=''\">\r\n"
                        "    <Cfg_2_Win64>true</Cfg_2_Win64>\r\n" +
                        Dcu("Release64/$(ProjectName)") + "  </PropertyGroup>\r\n",
                    "<Platform value=\"Win32\">True</Platform>"),
              {{"Win32", "Debug"},
               {"Win32", "Release"},
               {"Win64", "Debug"},
               {"Win64", "Release"},
               {"Release64", "Kunden"}},
              {}},
        Shape{"UnknownMacro",
              Dproj(BaseGroup(Dcu("$(BDS)\\lib") + Exe("$(BDSCOMMONDIR)\\Bpl")), kBothPlatforms),
              {},
              {}},
        // As the IDE writes a package's: its .bpl and .dcp in shared
        // folders, which add nothing.
        Shape{"PackageIdeDefault",
              Dproj(BaseGroup(Dcu(".\\$(Platform)\\$(Config)") + Exe(".\\$(Platform)\\$(Config)") +
                              Bpl("$(BDSCOMMONDIR)\\Bpl") + Dcp("$(BDSCOMMONDIR)\\Dcp")),
                    kBothPlatforms),
              kDefaultLayout,
              kDefaultLayout,
              {}},
        Shape{"PackageOutputsBelowAndAboveTheProject",
              Dproj(BaseGroup(Bpl("Bpl\\$(Platform)") + Dcp("..\\Dcp") + Dcp(".\\Bpl\\Win32") +
                              Dcp("$(Config)")),
                    kBothPlatforms),
              {},
              {},
              // Bpl\\Win32 twice: the resolution finds the folder once.
              {{"Bpl", "Win32"},
               {"Bpl", "Win64"},
               {"..", "Dcp"},
               {"Bpl", "Win32"},
               {"Debug"},
               {"Release"}}},
        // A German IDE's base configuration, told by its key; the default
        // Platform property the only platform.
        Shape{"BaseConfigurationByItsKeyAndTheDefaultPlatform",
              "<Project><PropertyGroup>"
              "<Platform Condition=\"'$(Platform)'==''\">Win32</Platform></PropertyGroup>" +
                  BaseGroup(Dcu("$(Platform)\\$(Config)")) +
                  "<ItemGroup><BuildConfiguration Include=\"Basis\"><Key>Base</Key>"
                  "</BuildConfiguration><BuildConfiguration Include=\"Base\"><Key>Cfg_1</Key>"
                  "</BuildConfiguration><BuildConfiguration Include=\"Freigabe\"><Key>Cfg_2</Key>"
                  "</BuildConfiguration></ItemGroup></Project>",
              {{"Win32", "Base"}, {"Win32", "Freigabe"}},
              {}},
        Shape{"MalformedFile",
              Dproj(BaseGroup(Dcu("dcu") + "    <DCC_ExeOutput>bin</DCC_DcuOutput>\r\n"),
                    kBothPlatforms),
              {},
              {}},
        Shape{"NotXmlAtAll", "Kunden.dproj", {}, {}}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST(ProjectLayout, PathsRelativeToTheProjectOnly) {
  auto steps = [](const char* value) -> std::optional<RelativePath> {
    std::optional<OutputPath> path = OutputPathOf(value, "K");
    // Kept apart from an empty path: nullopt means the value is refused, no steps means the
    // project directory.
    if (!path) return std::nullopt;
    ProjectLayout layout;
    // One value for each macro makes Written return exactly one path, so front() below has an
    // element to give.
    layout.platforms = {"P"};
    layout.configurations = {"C"};
    return Written(*path, layout).front();
  };
  using Steps = std::optional<RelativePath>;
  EXPECT_EQ(steps(".\\Win32\\Debug"), (Steps{{"Win32", "Debug"}}));
  // Both slashes separate steps, and a trailing one adds no step.
  EXPECT_EQ(steps("Win32/Debug/"), (Steps{{"Win32", "Debug"}}));
  // Empty steps and "." are dropped wherever they stand, not only at the start.
  EXPECT_EQ(steps("a\\\\.\\b/./c"), (Steps{{"a", "b", "c"}}));
  // Climbing is kept step by step: where it leads is the file system's to say.
  EXPECT_EQ(steps(".."), (Steps{{".."}}));
  EXPECT_EQ(steps("..\\"), (Steps{{".."}}));
  EXPECT_EQ(steps("..\\..\\Lib\\D11"), (Steps{{"..", "..", "Lib", "D11"}}));
  // Not shortened to ..\x: if Win32 were a link, its parent would be somewhere else.
  EXPECT_EQ(steps("Win32\\..\\..\\x"), (Steps{{"Win32", "..", "..", "x"}}));
  EXPECT_EQ(steps("./../bin/"), (Steps{{"..", "bin"}}));
  // The project's name is text, whatever it holds.
  EXPECT_EQ(OutputPathOf("$(ProjectName)\\x", "$(Platform)"),
            (std::optional<OutputPath>{{StepDown("$(Platform)"), StepDown("x")}}));
  // Text and macro share one step as two pieces, and the platform piece carries no text of its
  // own.
  EXPECT_EQ(OutputPathOf("lib_$(Platform)", "K"),
            (std::optional<OutputPath>{
                {PathStep{false, {{NamePiece::kText, "lib_"}, {NamePiece::kPlatform, ""}}}}}));
  // The project directory itself.
  for (const char* here : {".", ".\\", "./.", "./"}) {
    EXPECT_EQ(OutputPathOf(here, "K"), std::optional<OutputPath>{OutputPath{}}) << here;
  }
  // Refused as a whole: the empty value, rooted and network paths, a drive letter even without a
  // slash after it or behind a step up, and unknown or unterminated macros. One bad step is
  // enough, as x\$(BDS) shows.
  for (const char* nothing :
       {"", "\\Out", "/out", "\\\\server\\share", "//server/share", "C:\\Out", "C:Out",
        "D:", "..\\C:\\x", "$(DELPHI)\\Lib", "$(Platform", "x\\$(BDS)"}) {
    EXPECT_EQ(steps(nothing), std::nullopt) << nothing;
  }
}

TEST(ProjectLayout, PlatformsFromTheSectionAndFromConditions) {
  ProjectDescription description;
  // The empty entry and the repeat have to disappear, leaving one Win32.
  description.platforms = {"Win32", "", "Win32"};
  // The macro may stand on either side, in any case, and "!=" names a platform as well as "=="
  // does. Nothing comes from a comparison with the empty string or another macro, from one about
  // $(Config), or from a literal without its closing quote.
  description.conditions = {"'$(Platform)'==''",
                            "('$(Platform)'=='Win64' and '$(Cfg_2)'=='true') or '$(X)'!=''",
                            "'Linux64' == '$(platform)'",
                            "'$(Platform)'!='OSX64'",
                            "'$(Platform)'=='$(Other)'",
                            "'$(Config)'=='Debug'",
                            "'$(Platform)'=='Unterminated"};
  // The section's platforms come first, then those of the conditions in the order they are met.
  EXPECT_EQ(PlatformsOf(description),
            (std::vector<std::string>{"Win32", "Win64", "Linux64", "OSX64"}));
}

TEST(ProjectLayout, MacrosTakeOneValueEachWithinAValue) {
  ProjectDescription description;
  description.platforms = {"Win32"};
  description.configurations = {"Debug", "Release", "Debug", "a\\b", ".."};
  // The first value uses the configuration twice, in two spellings, and both have to take the same
  // choice: Debug goes with Win32_Debug, never with Win32_Release. The unterminated and the
  // unknown macro drop their values, and the repeated project name counts once.
  description.dcu_outputs = {"$(config)\\$(Platform)_$(Config)", "$(MSBuildProjectName)",
                             "out\\$(Platform", "$(Platform)\\$(BDS)", "$(MSBuildProjectName)"};
  // Without platforms a value naming $(Platform) names nothing.
  description.exe_outputs = {"$(Platform)"};
  // Copied before clearing, so that `description` keeps its platform for the first layout.
  ProjectDescription no_platforms = description;
  no_platforms.platforms.clear();
  ProjectLayout layout = LayoutOf(description, "K");
  // A configuration that is no name of one step stands for nothing.
  EXPECT_EQ(layout.configurations, (std::vector<std::string>{"Debug", "Release"}));
  // Two paths from the first value, one for each usable configuration, and a single K from the two
  // equal ones.
  EXPECT_EQ(Written(layout.unit_directories, layout),
            (Paths{{"Debug", "Win32_Debug"}, {"Release", "Win32_Release"}, {"K"}}));
  EXPECT_EQ(Written(layout.executable_directories, layout), (Paths{{"Win32"}}));
  ProjectLayout none = LayoutOf(no_platforms, "K");
  EXPECT_EQ(Written(none.executable_directories, none), Paths{});
}

// The C++ outputs count where the description has C++ output made; the
// .bpi with a package's outputs.
TEST(ProjectLayout, CppOutputsOnlyWhereAsked) {
  ProjectDescription description;
  description.dcu_outputs = {"dcu"};
  description.hpp_outputs = {"hpp"};
  // Object files may go outside the project directory; the path is kept with both its steps up.
  description.obj_outputs = {"..\\..\\Source"};
  description.bpi_outputs = {"..\\cpp\\$(Platform)"};
  description.platforms = {"Win32"};
  // Each of these alone leaves C++ output switched off, so the .hpp, .obj and .bpi directories are
  // all ignored although they are set.
  for (const char* value : {"", "None", "false"}) {
    description.cbuilder_outputs = {value};
    ProjectLayout layout = LayoutOf(description, "K");
    EXPECT_EQ(Written(layout.unit_directories, layout), (Paths{{"dcu"}})) << value;
    EXPECT_EQ(Written(layout.package_directories, layout), Paths{}) << value;
  }
  // One value that asks for C++ output is enough, even beside a "None".
  description.cbuilder_outputs = {"None", "All"};
  ProjectLayout layout = LayoutOf(description, "K");
  // The .dcu directory comes first, then .hpp, then .obj.
  EXPECT_EQ(Written(layout.unit_directories, layout),
            (Paths{{"dcu"}, {"hpp"}, {"..", "..", "Source"}}));
  EXPECT_EQ(Written(layout.package_directories, layout), (Paths{{"..", "cpp", "Win32"}}));
}

}  // namespace
}  // namespace kolvaxen
