// Expected console text and command lines written once, in the POSIX forms,
// and turned into what this platform's build writes and reads: "\n" becomes
// the platform's line end, "/" between names its separator, "-" before an
// option cluster its option prefix, and built-in UTF-8 text is converted
// as the console shows it.
#ifndef KOLVAXEN_TESTS_SUPPORT_PLATFORM_TEXT_H_
#define KOLVAXEN_TESTS_SUPPORT_PLATFORM_TEXT_H_

#include <string>
#include <string_view>

#include "platform/console/standard_streams.h"
#include "platform/platform.h"

namespace kolvaxen {

// The one of two expectations that holds for this build's platform.
template <typename T>
T ForThisPlatform(T on_posix, T on_windows) {
#ifdef _WIN32
  (void)on_posix;
  return on_windows;
#else
  (void)on_windows;
  return on_posix;
#endif
}

// Line ends only: for text holding a "/" of its own, such as "(J/N)".
inline std::string Lines(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') {
      shown += platform::kLineEnd;
    } else {
      shown.push_back(c);
    }
  }
  return platform::ToConsole(shown);
}

// Line ends and separators.
inline std::string Shown(std::string_view text) {
  std::string separated(text);
  for (char& c : separated) {
    if (c == '/') c = platform::kDirectorySeparator;
  }
  return Lines(separated);
}

// An option cluster: "-SV" on POSIX, "/SV" on Windows.
inline std::string Option(std::string_view letters) {
  const char prefix = platform::IsOptionCluster("-", 2) ? '-' : '/';
  return prefix + std::string(letters);
}

}  // namespace kolvaxen

#endif  // KOLVAXEN_TESTS_SUPPORT_PLATFORM_TEXT_H_
