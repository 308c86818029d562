// Where a project's compiler writes, from the values its option files hold:
// each value taken apart into the steps from the project directory, its
// $(Platform) and $(Config) left as choices among the platforms and
// configurations the project names. Nothing here touches a file system:
// what a step with a macro stands for is decided against the directories
// that are there (project_layout_resolution.h), so that a description's
// size never multiplies into paths.
#ifndef KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_
#define KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/project_description/project_description.h"

namespace kolvaxen {

// A part of a step's name: text, or a macro standing for one of the
// platforms or configurations.
struct NamePiece {
  enum Kind { kText, kPlatform, kConfig } kind;
  std::string text;  // of kText
  bool operator==(const NamePiece& other) const { return kind == other.kind && text == other.text; }
};

// One step from a directory: up to its parent (".."), or down to the
// subdirectory of a name made of pieces.
struct PathStep {
  bool up = false;
  std::vector<NamePiece> pieces;
  bool operator==(const PathStep& other) const { return up == other.up && pieces == other.pieces; }
};

// A directory relative to the project directory: the steps from it, none
// for the project directory itself.
using OutputPath = std::vector<PathStep>;

// The step down to the subdirectory named `name` exactly as it stands.
PathStep StepDown(std::string name);

struct ProjectLayout {
  // DCC_DcuOutput (a .dof's and a .bdsproj's UnitOutputDir); with C++
  // output also DCC_HppOutput and DCC_ObjOutput.
  std::vector<OutputPath> unit_directories;
  // DCC_ExeOutput (OutputDir).
  std::vector<OutputPath> executable_directories;
  // A package's: DCC_BplOutput and DCC_DcpOutput (PackageDLLOutputDir and
  // PackageDCPOutputDir); with C++ output also DCC_BpiOutput.
  std::vector<OutputPath> package_directories;
  // What $(Platform) and $(Config) stand for, each once, in the order
  // named: only names of one step.
  std::vector<std::string> platforms;
  std::vector<std::string> configurations;
};

// The output directories of a description whose project is `project`
// ($(ProjectName), $(MSBuildProjectName)), each once per kind. A value
// holding a macro other than $(Platform), $(Config) and those two, or
// naming a place that is not relative to the project directory, adds
// nothing.
ProjectLayout LayoutOf(const ProjectDescription& description, std::string_view project);

// Whether the description has the compiler write C++ output: a
// DCC_CBuilderOutput that is neither empty nor "None" (or "False").
bool MakesCppOutput(const ProjectDescription& description);

// The platforms a project names: its Platforms entries and Platform
// properties, and those its conditions compare $(Platform) with, each once,
// in that order.
std::vector<std::string> PlatformsOf(const ProjectDescription& description);

// The steps from the project directory that `value` names, "\" and "/"
// both separating, "." and empty names dropped, `project` put for the
// project-name macros, no steps for the project directory itself ("." or
// ".\"); nullopt when it is empty, holds another macro, is absolute, or
// names a drive (or a UNC path).
std::optional<OutputPath> OutputPathOf(std::string_view value, std::string_view project);

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_
