// Names taken as characters, and characters compared by the platform's case
// rule (platform::FoldCase). Shared by the matcher and every other name
// comparison, so that they never disagree.
#ifndef KOLVAXEN_PLATFORM_NAME_CASE_H_
#define KOLVAXEN_PLATFORM_NAME_CASE_H_

#include <cstddef>
#include <string_view>

#include "ascii.h"

namespace kolvaxen {

// The length of the character at `at`: a complete UTF-8 sequence, or one
// byte.
inline std::size_t CharacterLength(std::string_view text, std::size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// SameCharacterIgnoringCase for two characters that are not both ASCII.
bool SameCharacterBeyondAscii(std::string_view a, std::size_t at_a, std::size_t* length_a,
                              std::string_view b, std::size_t at_b, std::size_t* length_b);

// Whether the character of `a` at `at_a` is the one of `b` at `at_b` once
// case is ignored by the platform's rule; their lengths go to *length_a and
// *length_b, which may differ where upper-casing changes a character's
// UTF-8 length. Two ASCII characters are compared here without a call.
inline bool SameCharacterIgnoringCase(std::string_view a, std::size_t at_a, std::size_t* length_a,
                                      std::string_view b, std::size_t at_b, std::size_t* length_b) {
  unsigned char x = static_cast<unsigned char>(a[at_a]);
  unsigned char y = static_cast<unsigned char>(b[at_b]);
  if ((x | y) < 0x80) {
    *length_a = *length_b = 1;
    return AsciiUpper(static_cast<char>(x)) == AsciiUpper(static_cast<char>(y));
  }
  return SameCharacterBeyondAscii(a, at_a, length_a, b, at_b, length_b);
}

}  // namespace kolvaxen

#endif  // KOLVAXEN_PLATFORM_NAME_CASE_H_
