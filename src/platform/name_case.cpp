/*
 * Compares, hashes and folds UTF-8 names one character at a time. Each walk takes the next
 * sequence by CharacterLength, maps it by the platform's case rule and steps on by its length in
 * bytes; bytes that do not decode are kept as they are. The comparison, the hash and the folded
 * name have to treat a character alike, since names that compare equal must share a hash and a
 * folded form.
 */
#include "platform/name_case.h"

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace kolvaxen {
namespace {

// The code point of the complete UTF-8 sequence of `length` bytes at `at`,
// or nothing for a sequence that names no character in its shortest form
// (a stray byte, an overlong form, or beyond U+10FFFF): such bytes match
// only themselves.
bool Decode(std::string_view text, std::size_t at, std::size_t length, char32_t* character) {
  // Unsigned, because a plain char may be signed and a byte such as 0xC3 would then widen to a
  // huge code point.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  char32_t c;
  switch (length) {
    case 1:
      if (byte(0) >= 0x80) return false;
      *character = byte(0);
      return true;
    case 2:
      // Needs no range check: CharacterLength gives 2 only from lead 0xC2 up, so c is at least
      // 0x80. C3 BC gives 3 << 6 | 0x3C = 0xFC.
      c = (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
      break;
    case 3:
      c = (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
      // E0 81 81 would come out as 0x41 and so match a plain "A".
      if (c < 0x800) return false;
      break;
    default:
      c = (char32_t{byte(0)} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 |
          (char32_t{byte(2)} & 0x3F) << 6 | (byte(3) & 0x3F);
      // Lead 0xF4 can still go too far: F4 90 80 80 gives 0x110000.
      if (c < 0x10000 || c > 0x10FFFF) return false;
      break;
  }
  *character = c;
  return true;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool SameCharacterBeyondAscii(std::string_view a, std::size_t at_a, std::size_t* length_a,
                              std::string_view b, std::size_t at_b, std::size_t* length_b) {
  *length_a = CharacterLength(a, at_a);
  *length_b = CharacterLength(b, at_b);
  // Equal bytes match before any decoding; for bytes that name no character this is the only way
  // to match.
  if (*length_a == *length_b && std::memcmp(a.data() + at_a, b.data() + at_b, *length_a) == 0) {
    return true;
  }
  // The lengths are not compared: E2 B1 A5 has three bytes, its capital C8 BA two.
  char32_t x, y;
  return Decode(a, at_a, *length_a, &x) && Decode(b, at_b, *length_b, &y) &&
         platform::FoldCase(x) == platform::FoldCase(y);
}

namespace platform {

bool EqualNamesIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t length_a, length_b;
    if (!SameCharacterIgnoringCase(a, i, &length_a, b, j, &length_b)) return false;
    i += length_a;
    j += length_b;
  }
  // Both names must be used up, or "Proj.dp" would equal "Proj.dpr".
  return i == a.size() && j == b.size();
}

std::uint64_t HashNameIgnoringCase(std::string_view name) {
  // FNV-1a over one word a character: its folded code point, or for bytes
  // that name no character each byte, marked so that it is no code point.
  constexpr std::uint64_t kPrime = 0x100000001B3;
  // Lies above 0x10FFFF, so the stray byte 0xFC is hashed as 0x800000FC and not as the character
  // U+00FC.
  constexpr char32_t kRawByte = 0x80000000;
  std::uint64_t hash = 0xCBF29CE484222325;
  auto add = [&hash](char32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash = (hash ^ ((word >> shift) & 0xFF)) * kPrime;
    }
  };
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = CharacterLength(name, at);
    char32_t character;
    if (length == 1 && static_cast<unsigned char>(name[at]) < 0x80) {
      // Has to give what FoldCase gives for ASCII, because a character beyond ASCII may fold to an
      // ASCII letter.
      add(static_cast<unsigned char>(AsciiUpper(name[at])));
    } else if (Decode(name, at, length, &character)) {
      add(FoldCase(character));
    } else {
      for (std::size_t i = 0; i < length; ++i) {
        add(kRawByte | static_cast<unsigned char>(name[at + i]));
      }
    }
    at += length;
  }
  return hash;
}

std::string FoldedName(std::string_view name) {
  std::string folded;
  // Only an estimate: folding can change a character's length in bytes.
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = CharacterLength(name, at);
    char32_t c;
    if (length == 1 && static_cast<unsigned char>(name[at]) < 0x80) {
      folded.push_back(AsciiUpper(name[at]));
    } else if (Decode(name, at, length, &c)) {
      AppendUtf8(FoldCase(c), &folded);
    } else {
      folded.append(name.substr(at, length));
    }
    at += length;
  }
  return folded;
}

}  // namespace platform
}  // namespace kolvaxen
