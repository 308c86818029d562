// ASCII-only case handling: the system upper-cases and compares only the
// letters a to z, whatever the code page.
#ifndef KOLVAXEN_ASCII_H_
#define KOLVAXEN_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvaxen {

inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperCase(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace kolvaxen

#endif  // KOLVAXEN_ASCII_H_
