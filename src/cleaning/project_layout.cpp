/*
 * Turns a project's option values into a ProjectLayout. LayoutOf collects the names that may fill
 * a macro, then sends each list of output values through AddPaths, which parses a value with
 * OutputPathOf and keeps the path if its Key is new. OutputPathOf cuts the value at its macros and
 * feeds the pieces to a StepsBuilder, which forms the steps. The AddPaths calls for one kind of
 * directory share a set of keys, so a path stays where it was first named and the order of the
 * calls shows in the result.
 */
#include "cleaning/project_layout.h"

#include <algorithm>
#include <unordered_set>

#include "ascii.h"

namespace kolvaxen {
namespace {

constexpr std::string_view kPlatformMacro = "$(Platform)";

// Names in order, each once: the set keeps the lookups linear.
class OrderedNames {
 public:
  void Add(std::string name) {
    // insert copies the name into the set, which leaves it intact to be moved into the vector.
    if (seen_.insert(name).second) names_.push_back(std::move(name));
  }
  // Leaves seen_ filled, so a name handed over here would not be added again: call it last.
  std::vector<std::string> Take() { return std::move(names_); }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> seen_;
};

// A condition taken apart into what comparisons are made of: quoted
// strings, "==" and "!=", and everything else as single characters.
struct Token {
  enum Kind { kQuoted, kComparison, kOther } kind;
  // Points into the condition given to Tokens, which must outlive it; a quoted string's text is
  // without its quotes.
  std::string_view text;
};

std::vector<Token> Tokens(std::string_view condition) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < condition.size();) {
    char c = condition[i];
    if (c == '\'') {
      std::size_t end = condition.find('\'', i + 1);
      // An unclosed quote ends the scan; the tokens before it still count.
      if (end == std::string_view::npos) break;
      tokens.push_back({Token::kQuoted, condition.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else if ((c == '=' || c == '!') && i + 1 < condition.size() && condition[i + 1] == '=') {
      tokens.push_back({Token::kComparison, condition.substr(i, 2)});
      i += 2;
    } else {
      // Blanks are dropped so that a comparison with spaces around its operator still gives three
      // tokens in a row. Other characters are kept, so that two strings with something else
      // between them do not pass for a comparison.
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        tokens.push_back({Token::kOther, condition.substr(i, 1)});
      }
      ++i;
    }
  }
  return tokens;
}

// What '$(Platform)'=='Win64' (either way round, or with "!=") compares the
// platform with.
void AddComparedPlatforms(std::string_view condition, OrderedNames* platforms) {
  std::vector<Token> tokens = Tokens(condition);
  // Written as a sum because size() - 2 would wrap around for fewer than two tokens.
  for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
    const Token &left = tokens[i], &middle = tokens[i + 1], &right = tokens[i + 2];
    if (left.kind != Token::kQuoted || middle.kind != Token::kComparison ||
        right.kind != Token::kQuoted) {
      continue;
    }
    std::string_view other;
    // The whole quoted string must be the macro. With the macro on both sides, `other` ends up as
    // the macro itself and the "$(" test below drops it.
    if (EqualsIgnoringAsciiCase(left.text, kPlatformMacro)) other = right.text;
    if (EqualsIgnoringAsciiCase(right.text, kPlatformMacro)) other = left.text;
    if (!other.empty() && other.find("$(") == std::string_view::npos) {
      platforms->Add(std::string(other));
    }
  }
}

// What a macro may stand for: a name of one step, never "." or "..".
bool IsChoice(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos && name.find("$(") == name.npos;
}

// Builds a path's steps from its text, piece by piece.
class StepsBuilder {
 public:
  // Text, split at "\\" and "/"; what it holds is never read as a macro.
  void AddText(std::string_view text) {
    for (char c : text) {
      if (c == '\\' || c == '/') {
        EndStep();
        continue;
      }
      // Text goes on in the piece before it, even across AddText calls, so "lib$(ProjectName)" for
      // project "P" gives the same single piece as "libP", and the same Key.
      if (current_.empty() || current_.back().kind != NamePiece::kText) {
        current_.push_back({NamePiece::kText, {}});
      }
      current_.back().text.push_back(c);
    }
  }
  // Does not end the step: "$(Platform)_$(Config)" is one step of three pieces.
  void AddMacro(NamePiece::Kind kind) { current_.push_back({kind, {}}); }
  OutputPath Take() {
    EndStep();
    return std::move(steps_);
  }

 private:
  // Only a step that is one text piece can be "." or "..". An empty one, as a doubled or trailing
  // separator leaves, adds nothing.
  void EndStep() {
    bool text = current_.size() == 1 && current_.front().kind == NamePiece::kText;
    if (text && current_.front().text == "..") {
      steps_.push_back(PathStep{true, {}});
    } else if (!current_.empty() && !(text && current_.front().text == ".")) {
      steps_.push_back(PathStep{false, std::move(current_)});
    }
    current_.clear();
  }

  OutputPath steps_;
  std::vector<NamePiece> current_;
};

// A path's steps as one text, to tell the same path again.
std::string Key(const OutputPath& path) {
  std::string key;
  for (const PathStep& step : path) {
    key.push_back(step.up ? 'u' : 'd');
    for (const NamePiece& piece : step.pieces) {
      key.push_back(static_cast<char>('0' + piece.kind));
      key.append(std::to_string(piece.text.size())).push_back(':');
      key.append(piece.text);
    }
    key.push_back('/');
  }
  return key;
}

// The paths of `values`, each once.
void AddPaths(const std::vector<std::string>& values, std::string_view project,
              std::vector<OutputPath>* paths, std::unordered_set<std::string>* known) {
  for (const std::string& value : values) {
    std::optional<OutputPath> path = OutputPathOf(value, project);
    // The key is made before the path is moved away.
    if (path && known->insert(Key(*path)).second) paths->push_back(std::move(*path));
  }
}

}  // namespace

// The name is not parsed, so ".." here would be a subdirectory's name and not a step up.
PathStep StepDown(std::string name) {
  return PathStep{false, {NamePiece{NamePiece::kText, std::move(name)}}};
}

std::vector<std::string> PlatformsOf(const ProjectDescription& description) {
  OrderedNames platforms;
  for (const std::string& platform : description.platforms) {
    if (!platform.empty() && platform.find("$(") == std::string::npos) platforms.Add(platform);
  }
  for (const std::string& condition : description.conditions) {
    AddComparedPlatforms(condition, &platforms);
  }
  return platforms.Take();
}

std::optional<OutputPath> OutputPathOf(std::string_view value, std::string_view project) {
  // A colon anywhere refuses the value, so "C:dcu" is out as well as "C:\dcu".
  if (value.empty() || value.front() == '\\' || value.front() == '/' ||
      value.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  StepsBuilder steps;
  while (!value.empty()) {
    std::size_t start = value.find("$(");
    // Without a further macro `start` is npos, and substr takes all the rest before the loop ends.
    steps.AddText(value.substr(0, start));
    if (start == std::string_view::npos) break;
    value.remove_prefix(start);
    // `value` now begins with "$(". For "$(Config)\dcu" `end` is 8, the name is the 6 characters
    // from 2, and "\dcu" is left for the next round.
    std::size_t end = value.find(')');
    if (end == std::string_view::npos) return std::nullopt;
    // Property names are not case-sensitive in a project file.
    std::string_view name = value.substr(2, end - 2);
    if (EqualsIgnoringAsciiCase(name, "Platform")) {
      steps.AddMacro(NamePiece::kPlatform);
    } else if (EqualsIgnoringAsciiCase(name, "Config")) {
      steps.AddMacro(NamePiece::kConfig);
    } else if (EqualsIgnoringAsciiCase(name, "ProjectName") ||
               EqualsIgnoringAsciiCase(name, "MSBuildProjectName")) {
      // The project's name comes in after the check of `value` for a colon, so it needs its own.
      if (project.find(':') != std::string_view::npos) return std::nullopt;
      steps.AddText(project);
    } else {
      return std::nullopt;
    }
    value.remove_prefix(end + 1);
  }
  // No steps: the project directory itself (".").
  return steps.Take();
}

bool MakesCppOutput(const ProjectDescription& description) {
  if (description.cpp_project) return true;
  for (const std::string& value : description.cbuilder_outputs) {
    // One value that asks for output is enough; a "None" beside it does not cancel it.
    if (!value.empty() && !EqualsIgnoringAsciiCase(value, "None") &&
        !EqualsIgnoringAsciiCase(value, "False")) {
      return true;
    }
  }
  return false;
}

ProjectLayout LayoutOf(const ProjectDescription& description, std::string_view project) {
  ProjectLayout layout;
  // The platforms are each once already.
  layout.platforms = PlatformsOf(description);
  // PlatformsOf also returns names that cannot be one step, such as "a\b"; they go here, and the
  // others keep their order.
  layout.platforms.erase(std::remove_if(layout.platforms.begin(), layout.platforms.end(),
                                        [](const std::string& name) { return !IsChoice(name); }),
                         layout.platforms.end());
  OrderedNames configurations;
  for (const std::string& configuration : description.configurations) {
    if (IsChoice(configuration)) configurations.Add(configuration);
  }
  layout.configurations = configurations.Take();
  bool cpp = MakesCppOutput(description);
  // One set per kind: a directory may be listed under several kinds, but once in each.
  std::unordered_set<std::string> units, executables, packages;
  AddPaths(description.dcu_outputs, project, &layout.unit_directories, &units);
  if (cpp) {
    AddPaths(description.hpp_outputs, project, &layout.unit_directories, &units);
    AddPaths(description.obj_outputs, project, &layout.unit_directories, &units);
  }
  AddPaths(description.exe_outputs, project, &layout.executable_directories, &executables);
  AddPaths(description.bpl_outputs, project, &layout.package_directories, &packages);
  AddPaths(description.dcp_outputs, project, &layout.package_directories, &packages);
  if (cpp) AddPaths(description.bpi_outputs, project, &layout.package_directories, &packages);
  // A C++ project's own folders; ".", the project directory, there too.
  if (description.cpp_project) {
    AddPaths(description.intermediate_outputs, project, &layout.unit_directories, &units);
    AddPaths(description.final_outputs, project, &layout.executable_directories, &executables);
    AddPaths(description.bpilib_outputs, project, &layout.package_directories, &packages);
  }
  return layout;
}

}  // namespace kolvaxen
