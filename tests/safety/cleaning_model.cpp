/*
 * Simulates a cleaning run on an in-memory tree and returns what is left together with the text
 * written. Run sorts the arguments into options and patterns, asks its question unless silenced,
 * then sends a Walker through the whole tree once per pattern. All walks share one tree and one
 * output string, so what an earlier pattern deletes is gone for the later ones, and the pattern
 * order affects the result.
 */
#include "cleaning_model.h"

#include <algorithm>

#include "reference_wildcard.h"

namespace kolvaxen::model {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string Upper(std::string text) {
  for (char& c : text) c = Upper(c);
  return text;
}

// The pattern order: symbols first, then digits, then letters (upper-cased),
// then every byte from 0x80 up; a shorter pattern before a longer one that
// starts with it.
int Rank(char c) {
  // Through unsigned char, since a plain char may be negative from 0x80 up. '_' ranks 95, '1' 256
  // + 49 = 305, 'a' and 'A' 512 + 65 = 577.
  unsigned char u = static_cast<unsigned char>(Upper(c));
  int group = u >= 0x80 ? 3 : (u >= 'A' && u <= 'Z') ? 2 : (u >= '0' && u <= '9') ? 1 : 0;
  return group * 256 + u;
}

bool Before(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Rank(x) < Rank(y); });
}

std::string Extension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

struct Walker {
  Tree& tree;
  std::string& output;
  bool verbose;

  // The names in `dir` right now, "." and ".." included, in byte order.
  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> names{".", ".."};
    for (const auto& [path, kind] : tree) {
      // The "/" in the prefix keeps T/r10 out of the names of T/r1, and the search for a further
      // "/" drops deeper entries.
      if (path.size() > dir.size() + 1 && path.compare(0, dir.size() + 1, dir + "/") == 0 &&
          path.find('/', dir.size() + 1) == std::string::npos) {
        names.push_back(path.substr(dir.size() + 1));
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  bool IsDirectory(const std::string& dir, const std::string& name) const {
    if (name == "." || name == "..") return true;
    auto found = tree.find(dir + "/" + name);
    return found != tree.end() && found->second == Kind::kDirectory;
  }

  // An executable goes only when a project file of its base name stood
  // beside it when the pattern reached the directory (`names`): any entry
  // but a directory, the case of the letters aside.
  bool Guarded(const std::string& dir, const std::vector<std::string>& names,
               const std::string& name) const {
    if (Upper(Extension(name)) != ".EXE") return false;
    std::string project = Upper(name.substr(0, name.size() - 4) + ".dpr");
    // `names` may be older than the tree: when "A*" has just erased a.dpr, IsDirectory finds
    // nothing there and returns false, so a.exe still goes in the same pass.
    for (const std::string& other : names) {
      if (Upper(other) == project && !IsDirectory(dir, other)) return false;
    }
    return true;
  }

  void Walk(const std::string& dir, const std::string& pattern) {
    std::vector<std::string> names = Names(dir);
    // Only the name counts here, so a directory or link that matches opens the gate too.
    bool project = std::any_of(names.begin(), names.end(), [](const std::string& name) {
      return reference::Matches("*.dpr", name);
    });
    if (project) {
      if (verbose) output += "\n" + dir + "/" + pattern + ":";
      for (const std::string& name : names) {
        if (!reference::Matches(pattern, name) || Guarded(dir, names, name)) continue;
        if (verbose) output += " " + name;
        // A matching directory is listed but stays. Erasing is safe inside the loop because
        // `names` holds copies.
        if (!IsDirectory(dir, name)) tree.erase(dir + "/" + name);
      }
    }
    for (const std::string& name : Names(dir)) {
      // Skipping names with a leading dot also keeps "." and ".." from recursing without end.
      if (name[0] != '.' && IsDirectory(dir, name)) Walk(dir + "/" + name, pattern);
    }
  }
};

}  // namespace

Outcome Run(Tree tree, const std::vector<std::string>& arguments, const std::string& input) {
  std::string target = arguments.at(0);
  bool silent = false, verbose = false;
  std::vector<std::string> patterns;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument[0] == '-' || argument[0] == '/') {
      silent = silent || Upper(argument).find('S') != std::string::npos;
      verbose = verbose || Upper(argument).find('V') != std::string::npos;
    } else if (std::none_of(patterns.begin(), patterns.end(),
                            [&](const std::string& held) { return held == Upper(argument); })) {
      patterns.push_back(Upper(argument));
    }
  }
  std::sort(patterns.begin(), patterns.end(), Before);

  Outcome outcome{std::move(tree), ""};
  if (!silent) {
    outcome.output = "Aus " + target + "/ und allen Unterverzeichnissen\nalle Dateien mit  ";
    for (const std::string& pattern : patterns) outcome.output += pattern + "  ";
    outcome.output += "l\xC3\xB6schen???  (J/N) ";
    // Without a newline the whole input is the answer; empty input therefore declines and leaves
    // the tree untouched.
    std::string answer = input.substr(0, input.find('\n'));
    if (Upper(answer) != "J") return outcome;
  }
  Walker walker{outcome.tree, outcome.output, verbose};
  for (const std::string& pattern : patterns) walker.Walk(target, pattern);
  return outcome;
}

std::vector<std::string> Listed(const Tree& tree) {
  std::vector<std::string> listed;
  for (const auto& [path, kind] : tree) {
    listed.push_back(kind == Kind::kDirectory ? path + "/" : path);
  }
  // The added "/" can change the map's order: "s" comes before "s.x", but "s.x" before "s/".
  std::sort(listed.begin(), listed.end());
  return listed;
}

}  // namespace kolvaxen::model
