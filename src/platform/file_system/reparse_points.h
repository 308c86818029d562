// Which reparse points of the Windows file systems are links. A reparse
// point is a hook for a file-system filter, and most of them are not links:
// OneDrive and the other cloud providers mark every folder and placeholder
// with one, and so do Projected File System, deduplication and container
// layers. A reparse point names another file only when its tag says it is a
// name surrogate: symbolic links, junctions and mount points, and the
// symbolic links of the Linux subsystem. Kept free of the system's headers,
// so that the rule is tested on every platform.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_REPARSE_POINTS_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_REPARSE_POINTS_H_

#include <cstdint>

namespace kolvaxen::platform {

constexpr std::uint32_t kReparsePointAttribute = 0x400;     // FILE_ATTRIBUTE_REPARSE_POINT
constexpr std::uint32_t kNameSurrogateTagBit = 0x20000000;  // IsReparseTagNameSurrogate

// Whether an entry with the system's `attributes` and the reparse tag `tag`
// is a link, never entered. `tag` is 0 when the system told none; no
// reparse point has that tag, so a reparse point whose tag is not known
// counts as a link: nothing unknown is followed. (Wine lists a host's
// symbolic link so: a reparse point without a tag.)
constexpr bool IsLink(std::uint32_t attributes, std::uint32_t tag) {
  return (attributes & kReparsePointAttribute) && (tag == 0 || (tag & kNameSurrogateTagBit));
}

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_REPARSE_POINTS_H_
