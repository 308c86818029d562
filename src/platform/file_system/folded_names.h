// The index of a listing's names once case is ignored by the platform's rule
// (platform::EqualNamesIgnoringCase): the entries are grouped by their
// folded name, each group in listing order, so that a name is found
// without a scan whatever the size of the directory. Made once per listing,
// on the first lookup that needs it, on the thread that decides, or before
// it by the worker that read the listing ahead (Listing::FoldNames).
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_FOLDED_NAMES_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_FOLDED_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

namespace kolvaxen {

class Listing;

class FoldedNames {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  explicit FoldedNames(const Listing& listing);

  // The first entry of the group of names equal to `name` ignoring case
  // (the lowest index), or kNone. The first entry names its group.
  std::uint32_t First(const Listing& listing, std::string_view name) const;
  // The entry after `index` in its group, or kNone.
  std::uint32_t Next(std::uint32_t index) const { return next_[index]; }

  // The first entry of the group that `first` names that is neither
  // deleted nor a directory, or kNone. Entries passed over once are never
  // looked at again (deletion is for good), so the lookups of a run cost
  // the size of the group once, not once for each lookup.
  std::uint32_t FirstLiveFile(const Listing& listing, std::uint32_t first);

 private:
  std::size_t mask_ = 0;
  // Open addressing, linear probing: the first entry of each group; kNone
  // where empty. At most three quarters full.
  std::unique_ptr<std::uint32_t[]> slots_;
  std::unique_ptr<std::uint32_t[]> next_;
  // For the first entry of each group: where FirstLiveFile goes on.
  std::unique_ptr<std::uint32_t[]> live_from_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_FOLDED_NAMES_H_
