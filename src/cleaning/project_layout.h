// Where a project's compiler writes, from the values its project description
// (X.dproj) holds: the macros expanded for every platform and configuration
// the project names, and the paths taken apart into the names below the
// project directory. Nothing here touches a file system.
#ifndef KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_
#define KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/project_description/project_description.h"

namespace kolvaxen {

// A directory below the project directory: the names from it down, at
// least one.
using RelativePath = std::vector<std::string>;

struct ProjectLayout {
  std::vector<RelativePath> unit_directories;        // DCC_DcuOutput
  std::vector<RelativePath> executable_directories;  // DCC_ExeOutput
  std::vector<RelativePath> package_directories;     // DCC_BplOutput, DCC_DcpOutput
};

// The output directories of project `project` (X of X.dproj), each once.
// A value holding a macro other than $(Platform), $(Config), $(ProjectName)
// and $(MSBuildProjectName), or naming a place that is not below the
// project directory, adds nothing.
ProjectLayout LayoutOf(const ProjectDescription& description, std::string_view project);

// The platforms a project names: its Platforms entries and those its
// conditions compare $(Platform) with, each once, in that order.
std::vector<std::string> PlatformsOf(const ProjectDescription& description);

// The path below the project directory that `path` names, "\" and "/" both
// separating; nullopt when it is absolute, names a drive, climbs ("..")
// or names the project directory itself.
std::optional<RelativePath> BelowProject(std::string_view path);

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_
