// What a project description (X.dproj, an MSBuild file) says about where the
// compiler writes: the values found, unexpanded. Reading it is the
// platform's (an XML library on POSIX, XmlLite on Windows); what the values
// mean is decided in cleaning/project_layout.
#ifndef KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_H_
#define KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_H_

#include <string>
#include <string_view>
#include <vector>

namespace kolvaxen {

struct ProjectDescription {
  // The text of every DCC_DcuOutput, DCC_ExeOutput, DCC_BplOutput and
  // DCC_DcpOutput of a PropertyGroup, whatever the group's condition, in
  // file order. The last two only a package's description names.
  std::vector<std::string> dcu_outputs;
  std::vector<std::string> exe_outputs;
  std::vector<std::string> bpl_outputs;
  std::vector<std::string> dcp_outputs;
  // The value attribute of each Platform in a Platforms section.
  std::vector<std::string> platforms;
  // Every Condition attribute, on any element.
  std::vector<std::string> conditions;
  // The Include attribute of each BuildConfiguration ("Base", "Debug", ...).
  std::vector<std::string> configurations;
};

namespace platform {

// Parses the bytes of a project description (UTF-8, with or without a byte
// order mark). False, with *description left empty, when they are not
// well-formed XML or hold a document type declaration, which no project
// description has.
bool ReadProjectDescription(std::string_view bytes, ProjectDescription* description);

}  // namespace platform
}  // namespace kolvaxen

#endif  // KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_H_
