// The option files of every IDE generation, each turned into the same
// ProjectDescription: X.dproj (MSBuild XML, from Delphi 2007 on), X.bdsproj
// (XML, Delphi 2005 and 2006) and X.dof (INI text, Delphi 5 to 7); and the
// C++Builder projects, which are their own option files: X.cbproj (MSBuild
// XML, from C++Builder 2007 on), X.bpr and X.bpk (C++Builder 5 and 6, XML
// or, as the older IDEs wrote them, a make file). Which project file each
// belongs to is decided here too. Free of the system but for the XML
// readers and the ANSI text of a .dof.
#ifndef KOLVAXEN_PLATFORM_PROJECT_OPTIONS_H_
#define KOLVAXEN_PLATFORM_PROJECT_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/project_description/project_description.h"

namespace kolvaxen {

enum class OptionFileKind { kDproj, kBdsproj, kDof, kCbproj, kBpr, kBpk };

// Which option file a file named `name` is, by its extension (ASCII case
// ignored); nullopt when it is none.
std::optional<OptionFileKind> OptionFileKindOf(std::string_view name);

// Whether an option file of `kind` is a project file itself (X.cbproj,
// X.bpr, X.bpk), describing the project it is rather than one beside it.
bool IsProjectFileItself(OptionFileKind kind);

// Reads the bytes of an option file of `kind`. False, with *description
// left empty, when they are not what such a file holds: the file adds
// nothing.
bool ReadOptionFile(OptionFileKind kind, std::string_view bytes, ProjectDescription* description);

// A .dof: the values of its first [Directories] section (section and keys
// found ignoring ASCII case, the first of each key; blanks around a value
// and a pair of quotes around it dropped, as the system's profile reader
// does), each turned into UTF-8 by platform::AnsiTextAsUtf8 and left out
// where it cannot be. False for bytes that are no text (a NUL among them).
bool ReadDof(std::string_view bytes, ProjectDescription* description);

// A .bpr or .bpk in the make form: the first assignment each of PROJECT
// and OBJFILES ("NAME = value", a line ending in "\" continued on the
// next), as a make file of C++Builder's IDE holds them; comment lines
// ("#"), directives ("!if") and rules count for nothing. False for bytes
// that are no text (a NUL among them).
bool ReadMakeFormProject(std::string_view bytes, ProjectDescription* description);

// The project file in the same directory that a description of `kind`
// names as its own (a .dproj's or a .bdsproj's main source, when it names
// a file there: no path in it); nullopt when it names none, for a .dof,
// which belongs to the project file of its own base name, and for a
// project file itself.
std::optional<std::string_view> NamedProjectFile(OptionFileKind kind,
                                                 const ProjectDescription& description);

// What a project file itself (IsProjectFileItself) named `file_name`
// builds, by its description.
struct OwnProject {
  // A package (X.bpk, a .cbproj whose ProjectType is one): its package
  // folders count.
  bool package = false;
  // The base name of the executable it builds: X of an application's
  // X.cbproj (its ProjectType ends in "Application"), the name a .bpr's
  // PROJECT value gives when it ends in ".exe"; empty when it builds none
  // (a package, a library, a DLL, or a type unknown).
  std::string executable;
};
OwnProject OwnProjectOf(OptionFileKind kind, std::string_view file_name,
                        const ProjectDescription& description);

}  // namespace kolvaxen

#endif  // KOLVAXEN_PLATFORM_PROJECT_OPTIONS_H_
