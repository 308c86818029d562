/*
 * Feeds small XML documents written inline to ReadProjectDescription, through whichever reader the
 * system builds in, and compares the fields it fills. Accepted documents show where a value has to
 * stand to count, how it is trimmed and which of several is kept. Refused ones show two outcomes:
 * input that is not accepted as XML returns false with an empty description, while elements nested
 * too deep throw DescriptionTooLarge.
 */
#include "platform/project_description/project_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/project_description/project_description_collector.h"

namespace kolvaxen {
namespace {

using Strings = std::vector<std::string>;

TEST(ProjectDescription, ValuesFromEveryPlaceTheyStand) {
  ProjectDescription d;
  ASSERT_TRUE(platform::ReadProjectDescription(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
      "  <PropertyGroup Condition=\"'$(Base)'!=''\">\r\n"
      "    <DCC_DcuOutput> .\\$(Platform)\\$(Config)\r\n</DCC_DcuOutput>\r\n"
      "    <DCC_ExeOutput/>\r\n"
      "    <DCC_ExeOutput>Bin&amp;<![CDATA[Out]]>\xC3\xA4</DCC_ExeOutput>\r\n"
      "    <DCC_BplOutput>$(BDSCOMMONDIR)\\Bpl</DCC_BplOutput>\r\n"
      "    <DCC_DcpOutput>Dcp</DCC_DcpOutput><DCC_DcpOutput>$(Platform)</DCC_DcpOutput>\r\n"
      "  </PropertyGroup>\r\n"
      "  <DCC_DcuOutput>NotInAGroup</DCC_DcuOutput><DCC_BplOutput>Nor</DCC_BplOutput>\r\n"
      "  <ItemGroup><BuildConfiguration Include=\"Base\"/>"
      "<BuildConfiguration Include=\"Debug\"><Key>Cfg_1</Key></BuildConfiguration></ItemGroup>\r\n"
      "  <ProjectExtensions><BorlandProject><Platforms>\r\n"
      "    <Platform value=\"Win32\">True</Platform><Platform value=\"Win64\">False</Platform>\r\n"
      "  </Platforms></BorlandProject></ProjectExtensions>\r\n"
      "  <Import Condition=\"Exists('x')\" Project=\"x\"/>\r\n"
      "</Project>\r\n",
      &d));
  // The blank before the value and the line break after it are trimmed; NotInAGroup is missing
  // since its parent is Project.
  EXPECT_EQ(d.dcu_outputs, (Strings{".\\$(Platform)\\$(Config)"}));
  // The empty element counts as an empty value, and the entity, the CDATA section and the two
  // UTF-8 bytes come out joined as one.
  EXPECT_EQ(d.exe_outputs, (Strings{"", "Bin&Out\xC3\xA4"}));
  EXPECT_EQ(d.bpl_outputs, (Strings{"$(BDSCOMMONDIR)\\Bpl"}));
  EXPECT_EQ(d.dcp_outputs, (Strings{"Dcp", "$(Platform)"}));
  EXPECT_EQ(d.configurations, (Strings{"Debug"}));
  // The names come from the value attributes; the True and False texts are ignored, so Win64 is
  // listed although marked False.
  EXPECT_EQ(d.platforms, (Strings{"Win32", "Win64"}));
  EXPECT_EQ(d.conditions, (Strings{"'$(Base)'!=''", "Exists('x')"}));
}

// A reader holds the elements open: a file nested deeper than any
// description is given up rather than held, whatever its size.
TEST(ProjectDescription, NestedDeeperThanAnyDescriptionIsGivenUp) {
  // Project is the first level and depth - 1 elements named a follow, so the deepest stands at
  // depth; the PropertyGroup is closed before them and adds nothing.
  auto nested = [](std::size_t depth) {
    std::string text = "<Project><PropertyGroup><DCC_DcuOutput>Dcu</DCC_DcuOutput></PropertyGroup>";
    for (std::size_t i = 1; i < depth; ++i) text += "<a>";
    for (std::size_t i = 1; i < depth; ++i) text += "</a>";
    return text + "</Project>";
  };
  ProjectDescription d;
  ASSERT_TRUE(
      platform::ReadProjectDescription(nested(platform::DescriptionCollector::kMaxDepth), &d));
  EXPECT_EQ(d.dcu_outputs, (Strings{"Dcu"}));
  EXPECT_THROW(
      platform::ReadProjectDescription(nested(platform::DescriptionCollector::kMaxDepth + 1), &d),
      DescriptionTooLarge);
  EXPECT_THROW(platform::ReadProjectDescription(nested(1000000), &d), DescriptionTooLarge);
}

// What today's IDEs add: the main source, the C++ outputs, the default
// platform, and configurations told by their keys.
TEST(ProjectDescription, MainSourceCppOutputsDefaultPlatformAndKeys) {
  ProjectDescription d;
  ASSERT_TRUE(platform::ReadProjectDescription(
      "<Project>\r\n"
      "  <PropertyGroup>\r\n"
      "    <MainSource>app_1_Hello.dpr</MainSource><MainSource>Second.dpr</MainSource>\r\n"
      "    <ProjectName Condition=\"'$(ProjectName)'==''\">Hello</ProjectName>\r\n"
      "    <Platform Condition=\"'$(Platform)'==''\"> Win32 </Platform>\r\n"
      "    <DCC_CBuilderOutput>All</DCC_CBuilderOutput>\r\n"
      "    <DCC_HppOutput>..\\..\\Source</DCC_HppOutput>\r\n"
      "    <DCC_ObjOutput>..\\..\\Source</DCC_ObjOutput>\r\n"
      "    <DCC_BpiOutput>..\\cpp\\$(Platform)\\$(Config)</DCC_BpiOutput>\r\n"
      "  </PropertyGroup>\r\n"
      "  <ItemGroup><Platform>NotAProperty</Platform>\r\n"
      "    <BuildConfiguration Include=\"Basis\"><Key>Base</Key></BuildConfiguration>\r\n"
      "    <BuildConfiguration Include=\"Base\"><Key>Cfg_1</Key></BuildConfiguration>\r\n"
      "    <BuildConfiguration Include=\"Release\"/>\r\n"
      "    <BuildConfiguration Include=\"base\"/>\r\n"
      "  </ItemGroup>\r\n"
      "  <ProjectExtensions><BorlandProject><Delphi.Personality><Source>"
      "<Source Name=\"MainSource\">Other.dpr</Source></Source></Delphi.Personality>"
      "</BorlandProject></ProjectExtensions>\r\n"
      "</Project>\r\n",
      &d));
  // Second.dpr and the Other.dpr of the extensions come later, when main_source is no longer
  // empty, and are dropped.
  EXPECT_EQ(d.main_source, "app_1_Hello.dpr");
  EXPECT_EQ(d.project_name, "Hello");
  EXPECT_EQ(d.platforms, (Strings{"Win32"}));
  EXPECT_EQ(d.cbuilder_outputs, (Strings{"All"}));
  EXPECT_EQ(d.hpp_outputs, (Strings{"..\\..\\Source"}));
  EXPECT_EQ(d.obj_outputs, (Strings{"..\\..\\Source"}));
  EXPECT_EQ(d.bpi_outputs, (Strings{"..\\cpp\\$(Platform)\\$(Config)"}));
  // Basis is the base by its Key, and the lower-case base by its name, compared without case; Base
  // has the Key Cfg_1 and stays, as does Release without one.
  EXPECT_EQ(d.configurations, (Strings{"Base", "Release"}));
}

TEST(ProjectDescription, AnythingNotWellFormedGivesNothing) {
  // In order: no root, a root left open, a second root, an undeclared entity (not on Windows), a
  // document type declaration and an unquoted attribute value.
  const char* const kBroken[] = {
      "",
      "<Project><PropertyGroup><DCC_DcuOutput>a</DCC_DcuOutput></PropertyGroup>",
      "<Project><PropertyGroup><DCC_DcuOutput>a</DCC_DcuOutput></PropertyGroup></Project><x/>",
#ifndef _WIN32
      // Wine's XmlLite lets an undeclared entity through.
      "<Project><PropertyGroup><DCC_DcuOutput>a&unknown;</DCC_DcuOutput></PropertyGroup></Project>",
#endif
      ("<!DOCTYPE Project [<!ENTITY e \"a\">]><Project><PropertyGroup>"
       "<DCC_DcuOutput>&e;</DCC_DcuOutput></PropertyGroup></Project>"),
      "<Project Condition=unquoted/>",
  };
  for (const char* bytes : kBroken) {
    ProjectDescription d;
    // A value already there has to be gone afterwards, as the reader resets the description even
    // when it fails.
    d.platforms = {"left over"};
    EXPECT_FALSE(platform::ReadProjectDescription(bytes, &d)) << bytes;
    // Several of the inputs hold a complete DCC_DcuOutput before the error, so this also checks
    // that values collected up to then are discarded.
    EXPECT_TRUE(d.dcu_outputs.empty() && d.platforms.empty() && d.conditions.empty()) << bytes;
  }
}

}  // namespace
}  // namespace kolvaxen
