// Reading a .dof, the INI file of Delphi 5 to 7. Only its [Directories]
// section counts, so this small reader of one section serves both systems
// alike; Windows' own profile reader (GetPrivateProfileString) opens the
// file by its path, not through the handle of the directory being walked.
#include <algorithm>

#include "ascii.h"
#include "platform/project_description/project_options.h"

namespace kolvaxen {
namespace {

std::string_view Trimmed(std::string_view text) {
  const char* const kBlanks = " \t\r";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string_view();
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Where the value of `key` in [Directories] goes; nullptr when nowhere.
std::vector<std::string>* OutputsOf(std::string_view key, ProjectDescription* d) {
  if (EqualsIgnoringAsciiCase(key, "UnitOutputDir")) return &d->dcu_outputs;
  if (EqualsIgnoringAsciiCase(key, "OutputDir")) return &d->exe_outputs;
  if (EqualsIgnoringAsciiCase(key, "PackageDLLOutputDir")) return &d->bpl_outputs;
  if (EqualsIgnoringAsciiCase(key, "PackageDCPOutputDir")) return &d->dcp_outputs;
  return nullptr;
}

}  // namespace

bool ReadDof(std::string_view bytes, ProjectDescription* description) {
  *description = ProjectDescription();
  if (bytes.find('\0') != std::string_view::npos) return false;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  enum { kBefore, kInside, kAfter } section = kBefore;
  std::vector<std::vector<std::string>*> taken;
  while (!bytes.empty() && section != kAfter) {
    std::size_t end = bytes.find('\n');
    std::string_view line = Trimmed(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      std::string_view name =
          Trimmed(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      if (section == kInside) {
        section = kAfter;
      } else if (EqualsIgnoringAsciiCase(name, "Directories")) {
        section = kInside;
      }
      continue;
    }
    std::size_t equals = line.find('=');
    if (section != kInside || equals == std::string_view::npos) continue;
    std::vector<std::string>* outputs = OutputsOf(Trimmed(line.substr(0, equals)), description);
    // The first of each key counts, as the system's profile reader finds it.
    if (!outputs || std::find(taken.begin(), taken.end(), outputs) != taken.end()) continue;
    taken.push_back(outputs);
    if (std::optional<std::string> value =
            platform::AnsiTextAsUtf8(Unquoted(Trimmed(line.substr(equals + 1))))) {
      outputs->push_back(std::move(*value));
    }
  }
  return true;
}

}  // namespace kolvaxen
