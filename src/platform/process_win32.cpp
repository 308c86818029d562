// The process on Windows: the command line split from the raw text, the
// order of the user's locale, the system's case rule for names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/command_line.h"
#include "platform/console/standard_streams.h"
#include "platform/platform.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

const char kDirectorySeparator = '\\';
const char kLineEnd[] = "\r\n";
const char kHelpUsageLine[] = "Aufruf:    Kolvaxen ZielPfad Wildcards [/Optionen]";
const char kHelpExampleLine[] = "           Kolvaxen C:\\Work *.~* *.DCU *.DSK *.EXE /VW";
const char kPatternPathChars[] = "\\/:";

// The system's text for an error code, with the code itself.
std::string ErrorText(ErrorCode error) {
  DWORD code = static_cast<DWORD>(error);
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", length);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  std::string result = Narrow(message);
  return (result.empty() ? "Fehler" : result) + " (" + std::to_string(code) + ")";
}

void InitProcess() {
  // A search on a drive without a medium fails quietly instead of asking the
  // user through a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  InitStandardStreams();
}

std::vector<std::string> Arguments(int, char**) {
  // The C runtime's argv follows other quoting rules; the raw line is split
  // by the tool's own.
  return SplitCommandLine(Narrow(GetCommandLineW()));
}

bool IsOptionCluster(const std::string& argument, int) {
  return !argument.empty() && argument[0] == '/';
}

int ComparePatterns(const std::string& a, const std::string& b) {
  // The order and the equality of the user's locale with case ignored, and
  // nothing else: two patterns it calls equal are one pattern.
  std::wstring wide_a = Wide(a), wide_b = Wide(b);
  int order = CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wide_a.data(),
                              static_cast<int>(wide_a.size()), wide_b.data(),
                              static_cast<int>(wide_b.size()), nullptr, nullptr, 0);
  if (order == CSTR_LESS_THAN) return -1;
  if (order == CSTR_GREATER_THAN) return 1;
  return 0;
}

namespace {

// The upper case of every UTF-16 code unit, as the system maps one
// character to one character. Surrogates stay themselves, so a character
// beyond the BMP matches only itself, as in the file systems' own tables.
class UpperCaseTable {
 public:
  UpperCaseTable() : upper_(new wchar_t[kUnits]) {
    for (std::size_t unit = 0; unit < kUnits; ++unit) {
      upper_[unit] = static_cast<wchar_t>(unit);
    }
    // All units at once; where the system will not map them so (a mapping
    // that changes the length), one by one, keeping any that do not map to
    // a single unit.
    std::unique_ptr<wchar_t[]> mapped(new wchar_t[kUnits]);
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, upper_.get() + 1, kUnits - 1,
                      mapped.get(), kUnits - 1, nullptr, nullptr, 0) == kUnits - 1) {
      for (std::size_t unit = 1; unit < kUnits; ++unit) Take(unit, mapped[unit - 1]);
    } else {
      for (std::size_t unit = 1; unit < kUnits; ++unit) {
        wchar_t from = static_cast<wchar_t>(unit), to[2];
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &from, 1, to, 2, nullptr, nullptr,
                          0) == 1) {
          Take(unit, to[0]);
        }
      }
    }
  }

  char32_t operator[](char32_t character) const {
    return character < kUnits ? upper_[character] : character;
  }

 private:
  static constexpr int kUnits = 0x10000;

  // ASCII keeps exactly the a to z rule that the matcher applies without
  // asking.
  void Take(std::size_t unit, wchar_t upper) {
    bool surrogate = (unit >= 0xD800 && unit <= 0xDFFF) || (upper >= 0xD800 && upper <= 0xDFFF);
    if (unit >= 0x80 && !surrogate) upper_[unit] = upper;
    if (unit >= 'a' && unit <= 'z') upper_[unit] = static_cast<wchar_t>(unit - 'a' + 'A');
  }

  std::unique_ptr<wchar_t[]> upper_;
};

}  // namespace

char32_t FoldCase(char32_t character) {
  // Built on the first letter beyond ASCII that needs it: the matcher
  // compares ASCII letters itself.
  static const UpperCaseTable table;
  return table[character];
}

std::size_t UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    std::size_t count = 0;
    for (; process; process &= process - 1) ++count;
    return count;
  }
  return 1;
}

}  // namespace kolvaxen::platform
