/*
 * Groups a listing's entries by case-folded name in a hash table with chains. The constructor
 * walks the listing in order, so a slot holds the lowest index of its group and next_ links the
 * rest upwards. First finds that index, which is then the handle FirstLiveFile needs. Just entry
 * numbers are stored, so calls must pass the listing the index was made from.
 */
#include "platform/file_system/folded_names.h"

#include <algorithm>

#include "platform/file_system/file_system.h"
#include "platform/platform.h"

namespace kolvaxen {

FoldedNames::FoldedNames(const Listing& listing) {
  std::size_t size = listing.size();
  // A power of two lets mask_ replace a modulo, and the free quarter ends a probe for an absent
  // name. Six entries give 8 slots (24 < 24 fails), seven give 16.
  std::size_t capacity = 4;
  while (capacity * 3 < size * 4) capacity *= 2;
  mask_ = capacity - 1;
  slots_.reset(new std::uint32_t[capacity]);
  std::fill(slots_.get(), slots_.get() + capacity, kNone);
  next_.reset(new std::uint32_t[size ? size : 1]);
  live_from_.reset(new std::uint32_t[size ? size : 1]);
  // The last entry of each group so far, while the groups are made; kept
  // in live_from_, which is set to the first entry itself at the end.
  std::uint32_t* last = live_from_.get();
  for (std::uint32_t i = 0; i < size; ++i) {
    std::string_view name = listing.at(i).name;
    next_[i] = kNone;
    std::size_t slot = platform::HashNameIgnoringCase(name) & mask_;
    for (;; slot = (slot + 1) & mask_) {
      std::uint32_t first = slots_[slot];
      if (first == kNone) {
        slots_[slot] = i;
        last[i] = i;
        break;
      }
      if (platform::EqualNamesIgnoringCase(listing.at(first).name, name)) {
        next_[last[first]] = i;
        last[first] = i;
        break;
      }
    }
  }
  for (std::size_t slot = 0; slot < capacity; ++slot) {
    if (slots_[slot] != kNone) live_from_[slots_[slot]] = slots_[slot];
  }
}

std::uint32_t FoldedNames::First(const Listing& listing, std::string_view name) const {
  for (std::size_t slot = platform::HashNameIgnoringCase(name) & mask_;;
       slot = (slot + 1) & mask_) {
    std::uint32_t first = slots_[slot];
    if (first == kNone || platform::EqualNamesIgnoringCase(listing.at(first).name, name)) {
      return first;
    }
  }
}

std::uint32_t FoldedNames::FirstLiveFile(const Listing& listing, std::uint32_t first) {
  // A reference, so stepping it below saves the progress for the next lookup.
  std::uint32_t& from = live_from_[first];
  while (from != kNone) {
    Entry entry = listing.at(from);
    if (!entry.deleted && !(entry.attributes & kDirectory)) break;
    from = next_[from];
  }
  return from;
}

}  // namespace kolvaxen
