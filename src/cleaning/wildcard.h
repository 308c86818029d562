// The one matcher of patterns against entry names, on every platform.
#ifndef KOLVAXEN_CLEANING_WILDCARD_H_
#define KOLVAXEN_CLEANING_WILDCARD_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"

namespace kolvaxen {

// Names are taken as characters: a whole UTF-8 sequence, or a single byte
// that begins none. "*" matches any run of characters (none included), "?"
// exactly one; a character matches another that the platform's case rule
// takes for the same (platform::FoldCase: the letters a to z on POSIX, every
// letter of the BMP on Windows), and no byte ever matches part of one. A
// pattern ending in ".*" also matches what it matches without the ".*", so
// "*.*" matches every name and "*.PAS.*" matches "A.PAS".
//
// Time grows with the product of the lengths at worst and is linear in the
// common cases; there is no recursion.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// A pattern looked at once for matching many names, with the answers of
// MatchesWildcard: most patterns are one run of ASCII with a star before
// it, after it, on both sides or neither ("*.DCU", "*.~*", "UNIT1.*"), and
// against a name of ASCII such a run is compared where it can stand, byte
// for byte. The pattern's text must outlive it.
class Wildcard {
 public:
  explicit Wildcard(std::string_view pattern);
  bool Matches(std::string_view name) const {
    // Inline, for the many names that a run at the end ("*.DCU") turns down
    // by their last byte, an ASCII one.
    if (shape_ == kRunAtTheEnd && !name.empty()) {
      char last = name.back();
      if (static_cast<unsigned char>(last) < 0x80 && AsciiUpper(last) != run_.back()) {
        return false;
      }
    }
    return MatchesHere(name);
  }

 private:
  bool MatchesHere(std::string_view name) const;
  enum Shape { kEverything, kRunAtTheEnd, kRunAtTheStart, kRunAnywhere, kRunAlone, kGeneral };
  // None where the bytes of the name leave it to the full match.
  std::optional<bool> MatchesRun(std::string_view name) const;
  // Whether the bytes at `text`, as many as the run's, are the run.
  bool SameAsUpperRun(const char* text) const;

  std::string_view pattern_;
  Shape shape_ = kGeneral;
  std::string run_;  // between the stars, upper-cased
  // The pattern without a last ".*", which matches too.
  std::optional<std::string_view> without_any_extension_;
};

// Patterns kept with their prepared forms, for asking of a name whether
// any of them matches it; on any thread.
class Wildcards {
 public:
  explicit Wildcards(std::vector<std::string> patterns);
  Wildcards(const Wildcards&) = delete;  // the prepared forms see these texts
  Wildcards& operator=(const Wildcards&) = delete;

  bool AnyMatches(std::string_view name) const;

 private:
  const std::vector<std::string> patterns_;
  std::vector<Wildcard> prepared_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_WILDCARD_H_
