// What a project's option file says about where the compiler writes: the
// values found, unexpanded, the same for every IDE generation. X.dproj and
// X.cbproj (MSBuild files), X.bdsproj and the XML form of X.bpr and X.bpk
// are XML, read by the platform (an XML library on POSIX, XmlLite on
// Windows); X.dof is INI text and the older X.bpr and X.bpk are make files
// (project_options.h). What the values mean is decided in
// cleaning/project_layout.
#ifndef KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_H_
#define KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_H_

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvaxen {

struct ProjectDescription {
  // The project file the description belongs to, as it names it (a .dproj's
  // MainSource, a .bdsproj's Source named MainSource); empty when it names
  // none.
  std::string main_source;
  // A .dproj's ProjectName property, the first one given; empty when none.
  std::string project_name;
  // The text of every output value, whatever its group's condition, in file
  // order: in a .dproj DCC_DcuOutput, DCC_ExeOutput, DCC_BplOutput,
  // DCC_DcpOutput, DCC_HppOutput, DCC_ObjOutput and DCC_BpiOutput of a
  // PropertyGroup; in a .bdsproj and a .dof UnitOutputDir, OutputDir,
  // PackageDLLOutputDir and PackageDCPOutputDir.
  std::vector<std::string> dcu_outputs;
  std::vector<std::string> exe_outputs;
  std::vector<std::string> bpl_outputs;
  std::vector<std::string> dcp_outputs;
  std::vector<std::string> hpp_outputs;
  std::vector<std::string> obj_outputs;
  std::vector<std::string> bpi_outputs;
  // Every DCC_CBuilderOutput of a PropertyGroup: whether C++ output is made.
  std::vector<std::string> cbuilder_outputs;
  // Of a C++ project (X.cbproj; X.bpr and X.bpk of C++Builder 5 and 6),
  // whose Delphi units make C++ output whatever DCC_CBuilderOutput says:
  bool cpp_project = false;
  // in a .cbproj IntermediateOutputDir, ILINK_IntermediateOutputPath,
  // BCC_OutputDir and BRCC_OutputDir, FinalOutputDir and BPILibOutputDir
  // of a PropertyGroup; in a .bpr and a .bpk the folders of its objects
  // and of its output (project_options.h).
  std::vector<std::string> intermediate_outputs;
  std::vector<std::string> final_outputs;
  std::vector<std::string> bpilib_outputs;
  // A .cbproj's ProjectType (in a PropertyGroup, else the
  // Borland.ProjectType of its extensions), the first one given.
  std::string project_type;
  // A .bpr's or .bpk's PROJECT value, the first one given, and every
  // OBJFILES value, as they stand (in the XML form the value attributes
  // of those elements in MACROS).
  std::string project_output;
  std::vector<std::string> object_files;
  // The value attribute of each Platform in a Platforms section, and the
  // text of each Platform property of a PropertyGroup (the default one,
  // <Platform Condition="'$(Platform)'==''">Win32</Platform>).
  std::vector<std::string> platforms;
  // Every Condition attribute, on any element.
  std::vector<std::string> conditions;
  // The Include attribute of each BuildConfiguration but the base one, the
  // one whose Key is "Base" whatever its name (a German IDE's "Basis"), or
  // without a Key the one named "Base".
  std::vector<std::string> configurations;
};

// Thrown by a reader for an option file that asks more of it than any
// description does (elements nested deeper than any IDE writes them): it
// is given up, as one that cannot be held in memory.
class DescriptionTooLarge : public std::exception {
 public:
  const char* what() const noexcept override { return "option file too large"; }
};

namespace platform {

// Parses the bytes of an XML option file (UTF-8, with or without a byte
// order mark, or as their XML declaration says). False, with *description
// left empty, when they are not well-formed XML or hold a document type
// declaration, which no project description has. Throws
// DescriptionTooLarge for elements nested deeper than
// DescriptionCollector::kMaxDepth.
bool ReadProjectDescription(std::string_view bytes, ProjectDescription* description);

// The text of a .dof, written in the system's ANSI code page, as UTF-8, the
// form of the names the file system lists: on Windows converted from the
// ANSI code page; on POSIX, where no such code page is known, the bytes as
// they are when they are UTF-8 already (ASCII among them); nullopt else.
std::optional<std::string> AnsiTextAsUtf8(std::string_view bytes);

}  // namespace platform
}  // namespace kolvaxen

#endif  // KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_H_
