/*
 * Tells an option file's kind from its extension, sends a .dof to ReadDof and both XML kinds to
 * platform::ReadProjectDescription, and takes the project file's name from what was read.
 */
#include "platform/project_description/project_options.h"

#include "ascii.h"

namespace kolvaxen {

std::optional<OptionFileKind> OptionFileKindOf(std::string_view name) {
  // The last dot counts: a.b.DPROJ gives .DPROJ, while A.dproj.local gives .local and so no kind.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view extension = name.substr(dot);
  if (EqualsIgnoringAsciiCase(extension, ".dproj")) return OptionFileKind::kDproj;
  if (EqualsIgnoringAsciiCase(extension, ".bdsproj")) return OptionFileKind::kBdsproj;
  if (EqualsIgnoringAsciiCase(extension, ".dof")) return OptionFileKind::kDof;
  return std::nullopt;
}

bool ReadOptionFile(OptionFileKind kind, std::string_view bytes, ProjectDescription* description) {
  if (kind == OptionFileKind::kDof) return ReadDof(bytes, description);
  return platform::ReadProjectDescription(bytes, description);
}

std::optional<std::string_view> NamedProjectFile(OptionFileKind kind,
                                                 const ProjectDescription& description) {
  std::string_view main_source = description.main_source;
  // The colon also rules out a drive, as in C:App.dpr.
  if (kind == OptionFileKind::kDof || main_source.empty() ||
      main_source.find_first_of("\\/:") != std::string_view::npos || main_source == "." ||
      main_source == "..") {
    return std::nullopt;
  }
  // A view into description.main_source, so it holds only while the description lives unchanged.
  return main_source;
}

}  // namespace kolvaxen
