// Where a project's compiler writes, from the values its project description
// (X.dproj) holds: the macros expanded for every platform and configuration
// the project names, and the paths taken apart into the steps from the
// project directory. Nothing here touches a file system.
#ifndef KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_
#define KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/project_description/project_description.h"

namespace kolvaxen {

// A directory relative to the project directory: the steps from it, at
// least one, each a name to go down to or ".." to go up.
using RelativePath = std::vector<std::string>;

struct ProjectLayout {
  std::vector<RelativePath> unit_directories;        // DCC_DcuOutput
  std::vector<RelativePath> executable_directories;  // DCC_ExeOutput
  std::vector<RelativePath> package_directories;     // DCC_BplOutput, DCC_DcpOutput
};

// The output directories of project `project` (X of X.dproj), each once.
// A value holding a macro other than $(Platform), $(Config), $(ProjectName)
// and $(MSBuildProjectName), or naming a place that is not relative to the
// project directory, adds nothing.
ProjectLayout LayoutOf(const ProjectDescription& description, std::string_view project);

// The platforms a project names: its Platforms entries and those its
// conditions compare $(Platform) with, each once, in that order.
std::vector<std::string> PlatformsOf(const ProjectDescription& description);

// The steps from the project directory that `path` names, "\" and "/" both
// separating, "." and empty names dropped; nullopt when it is absolute,
// names a drive (or a UNC path) or is the project directory itself.
std::optional<RelativePath> RelativeToProject(std::string_view path);

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PROJECT_LAYOUT_H_
