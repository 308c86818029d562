// A deliberately plain matcher to hold the real one against: both texts cut
// into characters first, then a table of "does the pattern from here match
// the name from there", filled in from the ends. Quadratic in time and
// space, so only for short inputs.
#ifndef KOLVAXEN_TESTS_SAFETY_REFERENCE_WILDCARD_H_
#define KOLVAXEN_TESTS_SAFETY_REFERENCE_WILDCARD_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace kolvaxen::reference {

// How many bytes of `text` from `at` make one character: a whole UTF-8
// sequence (lead byte and its continuation bytes), or else one byte.
inline std::size_t CharacterSize(std::string_view text, std::size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t size = 1;
  if (lead >= 0xC2 && lead <= 0xDF) size = 2;
  if (lead >= 0xE0 && lead <= 0xEF) size = 3;
  if (lead >= 0xF0 && lead <= 0xF4) size = 4;
  if (at + size > text.size()) return 1;
  for (std::size_t i = 1; i < size; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return size;
}

inline bool SameLetter(char a, char b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return lower(a) == lower(b);
}

// The characters of a text, in order.
inline std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = CharacterSize(text, at);
    characters.push_back(text.substr(at, size));
    at += size;
  }
  return characters;
}

inline bool SameCharacter(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameLetter(a[i], b[i])) return false;
  }
  return true;
}

// Pattern and name read as characters: "*" takes any run of them, "?"
// exactly one, every other character only the same one.
inline bool MatchesStarsAndMarks(std::string_view pattern_text, std::string_view name_text) {
  std::vector<std::string_view> pattern = Characters(pattern_text);
  std::vector<std::string_view> name = Characters(name_text);
  // rest[p][n]: the pattern from character p matches the name from n.
  std::vector<std::vector<bool>> rest(pattern.size() + 1,
                                      std::vector<bool>(name.size() + 1, false));
  rest[pattern.size()][name.size()] = true;
  for (std::size_t p = pattern.size(); p-- > 0;) {
    for (std::size_t n = name.size() + 1; n-- > 0;) {
      bool more = n < name.size();
      if (pattern[p] == "*") {
        rest[p][n] = rest[p + 1][n] || (more && rest[p][n + 1]);
      } else {
        rest[p][n] =
            more && (pattern[p] == "?" || SameCharacter(pattern[p], name[n])) && rest[p + 1][n + 1];
      }
    }
  }
  return rest[0][0];
}

// The full rule: a pattern ending in ".*" also matches what the pattern
// without that ".*" matches.
inline bool Matches(std::string_view pattern, std::string_view name) {
  if (MatchesStarsAndMarks(pattern, name)) return true;
  std::size_t size = pattern.size();
  return size >= 2 && pattern.substr(size - 2) == ".*" &&
         MatchesStarsAndMarks(pattern.substr(0, size - 2), name);
}

}  // namespace kolvaxen::reference

#endif  // KOLVAXEN_TESTS_SAFETY_REFERENCE_WILDCARD_H_
