// The one matcher of patterns against entry names, on every platform.
#ifndef KOLVAXEN_CLEANING_WILDCARD_H_
#define KOLVAXEN_CLEANING_WILDCARD_H_

#include <string_view>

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

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_WILDCARD_H_
