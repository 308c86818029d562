#include "cleaning/wildcard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "ascii.h"
#include "platform/name_case.h"

namespace kolvaxen {
namespace {

// What follows the last "*" of a pattern, when it holds no "?", can only
// match the very end of the name. Checking that first turns most names down
// in a few comparisons ("*.DCU" against "Unit1.pas"). It is a quick check
// for ASCII tails only, and it answers "no" only where it is sure: a name
// ending in other characters is left to the full match, since upper-casing
// may make one of them an ASCII letter.
bool MayEndWithLiteralTail(std::string_view pattern, std::string_view name) {
  std::size_t star = pattern.rfind('*');
  if (star == std::string_view::npos) return true;
  std::string_view tail = pattern.substr(star + 1);
  for (char c : tail) {
    if (c == '?' || static_cast<unsigned char>(c) >= 0x80) return true;
  }
  // Each ASCII character of the tail needs a character, of one byte at
  // least, of the name.
  if (tail.size() > name.size()) return false;
  std::string_view end = name.substr(name.size() - tail.size());
  for (std::size_t i = tail.size(); i-- > 0;) {
    if (static_cast<unsigned char>(end[i]) >= 0x80) return true;
    if (AsciiUpper(tail[i]) != AsciiUpper(end[i])) return false;
  }
  return true;
}

// Eight bytes at a time: every name that a pattern of one ASCII run turns
// down is looked at whole.
bool IsAscii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & kHighBits) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// Greedy matching that backtracks only to the most recent "*": an earlier
// "*" never needs to take more, because whatever the later one would then
// have matched, it can match on its own. That holds because every step, in
// the pattern and in the name alike, moves by whole characters: "?" never
// sees half of one, and neither does a "*" that starts after a literal.
bool MatchesPlain(std::string_view pattern, std::string_view name) {
  if (!MayEndWithLiteralTail(pattern, name)) return false;
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos;  // position after the last "*"
  std::size_t resume = 0;                     // where the last "*" stopped taking
  std::size_t pattern_length, name_length;    // of the characters just compared
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharacterLength(name, n);
    } else if (p < pattern.size() &&
               SameCharacterIgnoringCase(pattern, p, &pattern_length, name, n, &name_length)) {
      p += pattern_length;
      n += name_length;
    } else if (star != std::string_view::npos) {
      p = star;
      resume += CharacterLength(name, resume);
      n = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

Wildcard::Wildcard(std::string_view pattern) : pattern_(pattern) {
  // The walk's own search for subdirectories: every name.
  if (pattern == "*" || pattern == "*.*") {
    shape_ = kEverything;
    return;
  }
  constexpr std::string_view kAnyExtension = ".*";
  if (pattern.size() >= kAnyExtension.size() &&
      pattern.substr(pattern.size() - kAnyExtension.size()) == kAnyExtension) {
    without_any_extension_ = pattern.substr(0, pattern.size() - kAnyExtension.size());
  }
  std::string_view run = pattern;
  bool any_before = !run.empty() && run.front() == '*';
  if (any_before) run.remove_prefix(1);
  bool any_after = !run.empty() && run.back() == '*';
  if (any_after) run.remove_suffix(1);
  for (char c : run) {
    if (c == '*' || c == '?' || static_cast<unsigned char>(c) >= 0x80) return;
  }
  run_ = UpperCase(std::string(run));
  shape_ = any_before ? (any_after ? kRunAnywhere : kRunAtTheEnd)
                      : (any_after ? kRunAtTheStart : kRunAlone);
}

bool Wildcard::SameAsUpperRun(const char* text) const {
  for (std::size_t i = 0; i < run_.size(); ++i) {
    if (AsciiUpper(text[i]) != run_[i]) return false;
  }
  return true;
}

std::optional<bool> Wildcard::MatchesRun(std::string_view name) const {
  if (run_.size() > name.size()) return false;
  std::size_t room = name.size() - run_.size();
  // The bytes compared name whole characters only where they are ASCII:
  // a character beyond ASCII may be upper-cased to an ASCII letter.
  switch (shape_) {
    case kRunAtTheEnd: {
      // From the end: most names differ in their last byte.
      const char* end = name.data() + room;
      for (std::size_t i = run_.size(); i-- > 0;) {
        if (static_cast<unsigned char>(end[i]) >= 0x80) return std::nullopt;
        if (AsciiUpper(end[i]) != run_[i]) return false;
      }
      return true;
    }
    case kRunAtTheStart: {
      const char* start = name.data();
      for (std::size_t i = 0; i < run_.size(); ++i) {
        if (static_cast<unsigned char>(start[i]) >= 0x80) return std::nullopt;
        if (AsciiUpper(start[i]) != run_[i]) return false;
      }
      return true;
    }
    case kRunAlone:
      if (!IsAscii(name)) return std::nullopt;
      return room == 0 && SameAsUpperRun(name.data());
    case kRunAnywhere: {
      // A run found between ASCII bytes is found whatever stands around it.
      // Where its first character is no letter, it can only start at that
      // very byte ("*.~*" at a "."), which memchr finds fastest.
      if (run_.empty()) return true;
      const char* data = name.data();
      char first = run_.front();  // upper-cased already
      if (first < 'A' || first > 'Z') {
        for (const void* at = std::memchr(data, first, room + 1); at;) {
          const char* start = static_cast<const char*>(at);
          if (SameAsUpperRun(start)) return true;
          std::size_t next = start - data + 1;
          at = next <= room ? std::memchr(data + next, first, room + 1 - next) : nullptr;
        }
      } else {
        for (std::size_t at = 0; at <= room; ++at) {
          if (SameAsUpperRun(data + at)) return true;
        }
      }
      if (!IsAscii(name)) return std::nullopt;
      return false;
    }
    case kEverything:
    case kGeneral:
      break;
  }
  return std::nullopt;
}

bool Wildcard::MatchesHere(std::string_view name) const {
  if (shape_ == kEverything) return true;
  std::optional<bool> run = shape_ == kGeneral ? std::nullopt : MatchesRun(name);
  if (run ? *run : MatchesPlain(pattern_, name)) return true;
  // A last ".*" may stand for nothing: the pattern without it matches too.
  return without_any_extension_ && MatchesPlain(*without_any_extension_, name);
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  return Wildcard(pattern).Matches(name);
}

Wildcards::Wildcards(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  prepared_.reserve(patterns_.size());
  for (const std::string& pattern : patterns_) prepared_.emplace_back(pattern);
}

bool Wildcards::AnyMatches(std::string_view name) const {
  for (const Wildcard& pattern : prepared_) {
    if (pattern.Matches(name)) return true;
  }
  return false;
}

}  // namespace kolvaxen
