/*
 * Turns the bytes of an option file into a ProjectDescription, and answers from a filled one which
 * project file it belongs to and what it builds. ReadOptionFile picks the reader by kind; for a
 * .bpr or .bpk it first tells XML from the make form by the first character, and adds the folders
 * only after the reader has left its output and object lists. The helpers pass views around, so
 * the text they were given must outlive what they return.
 */
#include "platform/project_description/project_options.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "ascii.h"

namespace kolvaxen {
namespace {

struct KindByExtension {
  std::string_view extension;
  OptionFileKind kind;
};

// Each extension keeps its dot, because OptionFileKindOf compares from the last dot of the name
// on.
constexpr KindByExtension kKinds[] = {
    {".dproj", OptionFileKind::kDproj}, {".bdsproj", OptionFileKind::kBdsproj},
    {".dof", OptionFileKind::kDof},     {".cbproj", OptionFileKind::kCbproj},
    {".bpr", OptionFileKind::kBpr},     {".bpk", OptionFileKind::kBpk},
};

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Text of blanks alone gives an empty view; without that check substr would be asked to start at
// npos and throw.
std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string_view();
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view WithoutByteOrderMark(std::string_view bytes) {
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  return bytes;
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view end) {
  // The length is compared first: for a shorter text the subtraction would wrap around and substr
  // would throw.
  return text.size() >= end.size() &&
         EqualsIgnoringAsciiCase(text.substr(text.size() - end.size()), end);
}

// The file names of a list as C++Builder writes it: separated by blanks
// and line breaks, a name in double quotes taken whole, without them.
std::vector<std::string_view> Names(std::string_view list) {
  std::vector<std::string_view> names;
  for (std::size_t at = list.find_first_not_of(kBlanks); at != std::string_view::npos;
       at = list.find_first_not_of(kBlanks, at)) {
    std::size_t end;
    if (list[at] == '"') {
      end = list.find('"', at + 1);
      if (end == std::string_view::npos) break;  // an unclosed quote names nothing
      // An empty pair of quotes still adds a name, an empty one, which FolderOf turns into ".".
      names.push_back(list.substr(at + 1, end - at - 1));
      ++end;
    } else {
      // The last name may have no blank after it; std::min turns that npos into the end of the
      // list.
      end = std::min(list.find_first_of(kBlanks, at), list.size());
      names.push_back(list.substr(at, end - at));
    }
    at = end;
  }
  return names;
}

// The folder of a file's path, "." when it names none; and the file.
std::string_view FolderOf(std::string_view path) {
  std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string_view::npos) return ".";
  // A separator at the very front is the root and is kept: "\top.obj" gives "\", not an empty
  // folder.
  return path.substr(0, separator == 0 ? 1 : separator);
}

std::string_view FileOf(std::string_view path) {
  std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// A PROJECT value: the path of the output, in quotes or not.
std::string_view ProjectOutput(const ProjectDescription& description) {
  std::string_view output = Trimmed(description.project_output);
  // A lone quote is front and back at once; the size check leaves it as it is.
  if (output.size() >= 2 && output.front() == '"' && output.back() == '"') {
    output = output.substr(1, output.size() - 2);
  }
  return output;
}

// A .bpr's or .bpk's folders: of its output, and of each of its objects
// (each once: a project lists hundreds in a few folders).
void AddFoldersOfFiles(ProjectDescription* description) {
  std::string_view output = ProjectOutput(*description);
  if (!output.empty()) description->final_outputs.emplace_back(FolderOf(output));
  // The set holds views into the strings of object_files, which must not change during the loop.
  // Folders are compared as spelled, so "obj" and "Obj" both stay, in the order they first appear.
  std::unordered_set<std::string_view> folders;
  for (const std::string& list : description->object_files) {
    for (std::string_view name : Names(list)) {
      std::string_view folder = FolderOf(name);
      if (folders.insert(folder).second) description->intermediate_outputs.emplace_back(folder);
    }
  }
}

bool LooksLikeXml(std::string_view bytes) {
  std::string_view text = Trimmed(WithoutByteOrderMark(bytes));
  return !text.empty() && text.front() == '<';
}

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The next logical line of a make file: its lines joined by a blank where
// one ends in "\".
std::string NextMakeLine(std::string_view* bytes) {
  std::string line;
  for (;;) {
    std::size_t end = bytes->find('\n');
    std::string_view physical = bytes->substr(0, end);
    // Takes off at least one character of any input left, so the caller's loop comes to an end.
    bytes->remove_prefix(end == std::string_view::npos ? bytes->size() : end + 1);
    // Blanks and the "\r" go before the backslash is looked for, so a blank after the backslash
    // does not stop the line from continuing.
    std::size_t last = physical.find_last_not_of(kBlanks);
    physical = last == std::string_view::npos ? std::string_view() : physical.substr(0, last + 1);
    bool continued = !physical.empty() && physical.back() == '\\';
    if (continued) physical.remove_suffix(1);
    line.append(physical);
    if (!continued || bytes->empty()) return line;
    // Keeps the last name of one line apart from the first of the next: "a.obj\" and "b.obj" would
    // otherwise become one name.
    line.push_back(' ');
  }
}

}  // namespace

std::optional<OptionFileKind> OptionFileKindOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view extension = name.substr(dot);
  for (const KindByExtension& known : kKinds) {
    if (EqualsIgnoringAsciiCase(extension, known.extension)) return known.kind;
  }
  return std::nullopt;
}

bool IsProjectFileItself(OptionFileKind kind) {
  return kind == OptionFileKind::kCbproj || kind == OptionFileKind::kBpr ||
         kind == OptionFileKind::kBpk;
}

bool ReadMakeFormProject(std::string_view bytes, ProjectDescription* description) {
  *description = ProjectDescription();
  if (bytes.find('\0') != std::string_view::npos) return false;
  bytes = WithoutByteOrderMark(bytes);
  bool project_found = false, objects_found = false;
  while (!bytes.empty() && !(project_found && objects_found)) {
    // Owns the joined text that the views below point into, so values are copied into the
    // description before the next turn.
    std::string line = NextMakeLine(&bytes);
    std::string_view text = Trimmed(line);
    std::size_t name_end = 0;
    while (name_end < text.size() && IsNameCharacter(text[name_end])) ++name_end;
    // A "#", "!" or "$" in front leaves the name empty; in "all: x" the rest starts with ":".
    std::string_view name = text.substr(0, name_end), rest = Trimmed(text.substr(name_end));
    // Comments, directives, rules and their commands are no assignments.
    if (name.empty() || rest.empty() || rest.front() != '=') continue;
    std::string_view value = Trimmed(rest.substr(1));
    if (name == "PROJECT" && !project_found) {
      // A flag, not the value, marks the assignment as seen: an empty first "PROJECT =" still
      // hides a later one.
      project_found = true;
      description->project_output = std::string(value);
    } else if (name == "OBJFILES" && !objects_found) {
      objects_found = true;
      description->object_files.emplace_back(value);
    }
  }
  return true;
}

bool ReadOptionFile(OptionFileKind kind, std::string_view bytes, ProjectDescription* description) {
  switch (kind) {
    case OptionFileKind::kDof:
      return ReadDof(bytes, description);
    case OptionFileKind::kBpr:
    case OptionFileKind::kBpk:
      if (!(LooksLikeXml(bytes) ? platform::ReadProjectDescription(bytes, description)
                                : ReadMakeFormProject(bytes, description))) {
        return false;
      }
      // Runs after the reader, since ReadMakeFormProject resets the description at its start; the
      // same holds for cpp_project below.
      AddFoldersOfFiles(description);
      description->cpp_project = true;
      return true;
    case OptionFileKind::kCbproj:
      if (!platform::ReadProjectDescription(bytes, description)) return false;
      description->cpp_project = true;
      return true;
    case OptionFileKind::kDproj:
    case OptionFileKind::kBdsproj:
      break;
  }
  return platform::ReadProjectDescription(bytes, description);
}

// The view points into description.main_source and lives no longer than that string.
std::optional<std::string_view> NamedProjectFile(OptionFileKind kind,
                                                 const ProjectDescription& description) {
  std::string_view main_source = description.main_source;
  if (kind == OptionFileKind::kDof || IsProjectFileItself(kind) || main_source.empty() ||
      main_source.find_first_of("\\/:") != std::string_view::npos || main_source == "." ||
      main_source == "..") {
    return std::nullopt;
  }
  return main_source;
}

OwnProject OwnProjectOf(OptionFileKind kind, std::string_view file_name,
                        const ProjectDescription& description) {
  OwnProject own;
  auto base_name = [](std::string_view name) { return name.substr(0, name.rfind('.')); };
  if (kind == OptionFileKind::kBpk) {
    own.package = true;
  } else if (kind == OptionFileKind::kBpr) {
    std::string_view output = FileOf(ProjectOutput(description));
    // Only the file part is searched for a macro: "$(BCB)\Kasse.exe" still gives "Kasse", while
    // "$(NAME).exe" has no known base name.
    if (EndsWithIgnoringAsciiCase(output, ".exe") && output.find("$(") == std::string_view::npos) {
      own.executable = std::string(base_name(output));
    }
  } else if (kind == OptionFileKind::kCbproj) {
    std::string_view type = Trimmed(description.project_type);
    if (EndsWithIgnoringAsciiCase(type, "Application")) {
      own.executable = std::string(base_name(file_name));
    } else if (EndsWithIgnoringAsciiCase(type, "Package")) {
      own.package = true;
    }
  }
  return own;
}

}  // namespace kolvaxen
