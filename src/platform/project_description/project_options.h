// The option files of every IDE generation, each turned into the same
// ProjectDescription: X.dproj (MSBuild XML, from Delphi 2007 on), X.bdsproj
// (XML, Delphi 2005 and 2006) and X.dof (INI text, Delphi 5 to 7). Which
// project file each belongs to is decided here too. Free of the system but
// for the XML readers and the ANSI text of a .dof.
#ifndef KOLVAXEN_PLATFORM_PROJECT_OPTIONS_H_
#define KOLVAXEN_PLATFORM_PROJECT_OPTIONS_H_

#include <optional>
#include <string_view>

#include "platform/project_description/project_description.h"

namespace kolvaxen {

enum class OptionFileKind { kDproj, kBdsproj, kDof };

// Which option file a file named `name` is, by its extension (ASCII case
// ignored); nullopt when it is none.
std::optional<OptionFileKind> OptionFileKindOf(std::string_view name);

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

// The project file in the same directory that a description of `kind`
// names as its own (a .dproj's or a .bdsproj's main source, when it names
// a file there: no path in it); nullopt when it names none, and for a .dof,
// which belongs to the project file of its own base name.
std::optional<std::string_view> NamedProjectFile(OptionFileKind kind,
                                                 const ProjectDescription& description);

}  // namespace kolvaxen

#endif  // KOLVAXEN_PLATFORM_PROJECT_OPTIONS_H_
