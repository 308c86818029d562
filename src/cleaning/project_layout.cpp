#include "cleaning/project_layout.h"

#include <algorithm>

#include "ascii.h"

namespace kolvaxen {
namespace {

constexpr std::string_view kPlatformMacro = "$(Platform)";

void AddOnce(std::vector<std::string>* list, std::string item) {
  if (std::find(list->begin(), list->end(), item) == list->end()) list->push_back(std::move(item));
}

// A condition taken apart into what comparisons are made of: quoted
// strings, "==" and "!=", and everything else as single characters.
struct Token {
  enum Kind { kQuoted, kComparison, kOther } kind;
  std::string_view text;
};

std::vector<Token> Tokens(std::string_view condition) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < condition.size();) {
    char c = condition[i];
    if (c == '\'') {
      std::size_t end = condition.find('\'', i + 1);
      if (end == std::string_view::npos) break;
      tokens.push_back({Token::kQuoted, condition.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else if ((c == '=' || c == '!') && i + 1 < condition.size() && condition[i + 1] == '=') {
      tokens.push_back({Token::kComparison, condition.substr(i, 2)});
      i += 2;
    } else {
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
void AddComparedPlatforms(std::string_view condition, std::vector<std::string>* platforms) {
  std::vector<Token> tokens = Tokens(condition);
  for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
    const Token &left = tokens[i], &middle = tokens[i + 1], &right = tokens[i + 2];
    if (left.kind != Token::kQuoted || middle.kind != Token::kComparison ||
        right.kind != Token::kQuoted) {
      continue;
    }
    std::string_view other;
    if (EqualsIgnoringAsciiCase(left.text, kPlatformMacro)) other = right.text;
    if (EqualsIgnoringAsciiCase(right.text, kPlatformMacro)) other = left.text;
    if (!other.empty() && other.find("$(") == std::string_view::npos) {
      AddOnce(platforms, std::string(other));
    }
  }
}

// A value taken apart at its macros. Empty when a macro is unknown or has
// no end.
struct Piece {
  enum Kind { kText, kPlatform, kConfig, kProject } kind;
  std::string_view text;
};

std::optional<std::vector<Piece>> Pieces(std::string_view value) {
  std::vector<Piece> pieces;
  while (!value.empty()) {
    std::size_t start = value.find("$(");
    if (start != 0) {
      pieces.push_back({Piece::kText, value.substr(0, start)});
      if (start == std::string_view::npos) break;
      value.remove_prefix(start);
    }
    std::size_t end = value.find(')');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view name = value.substr(2, end - 2);
    // Property names are not case-sensitive in a project file.
    if (EqualsIgnoringAsciiCase(name, "Platform")) {
      pieces.push_back({Piece::kPlatform, {}});
    } else if (EqualsIgnoringAsciiCase(name, "Config")) {
      pieces.push_back({Piece::kConfig, {}});
    } else if (EqualsIgnoringAsciiCase(name, "ProjectName") ||
               EqualsIgnoringAsciiCase(name, "MSBuildProjectName")) {
      pieces.push_back({Piece::kProject, {}});
    } else {
      return std::nullopt;
    }
    value.remove_prefix(end + 1);
  }
  return pieces;
}

bool Uses(const std::vector<Piece>& pieces, Piece::Kind kind) {
  return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.kind == kind; });
}

// Every value `value` takes: one per platform if it names $(Platform), one
// per configuration if it names $(Config), each macro standing for the same
// thing wherever it occurs in the value.
std::vector<std::string> Expansions(std::string_view value,
                                    const std::vector<std::string>& platforms,
                                    const std::vector<std::string>& configurations,
                                    std::string_view project) {
  std::optional<std::vector<Piece>> pieces = Pieces(value);
  if (!pieces) return {};
  const std::vector<std::string> once{std::string()};
  const auto& platform_values = Uses(*pieces, Piece::kPlatform) ? platforms : once;
  const auto& config_values = Uses(*pieces, Piece::kConfig) ? configurations : once;
  std::vector<std::string> expansions;
  for (const std::string& platform : platform_values) {
    for (const std::string& config : config_values) {
      std::string expanded;
      for (const Piece& piece : *pieces) {
        switch (piece.kind) {
          case Piece::kText:
            expanded.append(piece.text);
            break;
          case Piece::kPlatform:
            expanded.append(platform);
            break;
          case Piece::kConfig:
            expanded.append(config);
            break;
          case Piece::kProject:
            expanded.append(project);
            break;
        }
      }
      expansions.push_back(std::move(expanded));
    }
  }
  return expansions;
}

std::vector<RelativePath> Directories(const std::vector<std::string>& values,
                                      const std::vector<std::string>& platforms,
                                      const std::vector<std::string>& configurations,
                                      std::string_view project) {
  std::vector<RelativePath> directories;
  for (const std::string& value : values) {
    for (const std::string& expanded : Expansions(value, platforms, configurations, project)) {
      std::optional<RelativePath> path = RelativeToProject(expanded);
      if (path && std::find(directories.begin(), directories.end(), *path) == directories.end()) {
        directories.push_back(std::move(*path));
      }
    }
  }
  return directories;
}

}  // namespace

std::vector<std::string> PlatformsOf(const ProjectDescription& description) {
  std::vector<std::string> platforms;
  for (const std::string& platform : description.platforms) {
    if (!platform.empty()) AddOnce(&platforms, platform);
  }
  for (const std::string& condition : description.conditions) {
    AddComparedPlatforms(condition, &platforms);
  }
  return platforms;
}

std::optional<RelativePath> RelativeToProject(std::string_view path) {
  if (path.empty() || path.front() == '\\' || path.front() == '/' ||
      path.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  RelativePath names;
  while (!path.empty()) {
    std::size_t separator = path.find_first_of("\\/");
    std::string_view name = path.substr(0, separator);
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

ProjectLayout LayoutOf(const ProjectDescription& description, std::string_view project) {
  std::vector<std::string> platforms = PlatformsOf(description);
  std::vector<std::string> configurations;
  for (const std::string& configuration : description.configurations) {
    if (!configuration.empty() && !EqualsIgnoringAsciiCase(configuration, "Base")) {
      AddOnce(&configurations, configuration);
    }
  }
  std::vector<std::string> package_outputs = description.bpl_outputs;
  package_outputs.insert(package_outputs.end(), description.dcp_outputs.begin(),
                         description.dcp_outputs.end());
  return ProjectLayout{Directories(description.dcu_outputs, platforms, configurations, project),
                       Directories(description.exe_outputs, platforms, configurations, project),
                       Directories(package_outputs, platforms, configurations, project)};
}

}  // namespace kolvaxen
