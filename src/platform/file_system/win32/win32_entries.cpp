#include "platform/file_system/win32/win32_entries.h"

#include <string>

#include "platform/file_system/reparse_points.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

static_assert(kReparsePointAttribute == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kDevice == FILE_ATTRIBUTE_DEVICE);

void AddFindRecord(const WIN32_FIND_DATAW& record, Listing::Builder* builder) {
  constexpr DWORD kKnownBits =
      kReadOnly | kHidden | kSystem | kVolumeLabel | kDirectory | kArchive | kDevice;
  bool exact;
  std::string name = Narrow(record.cFileName, &exact);
  if (!exact) return;
  // The search tells a reparse point's tag in dwReserved0, without opening
  // the entry: a cloud placeholder is not fetched for it.
  builder->Add(name, record.dwFileAttributes & kKnownBits,
               IsLink(record.dwFileAttributes, record.dwReserved0));
}

OpenedDirectoryFacts FactsOfOpenedDirectory(HANDLE handle) {
  OpenedDirectoryFacts facts;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return facts;
  facts.known = true;
  facts.attributes = info.dwFileAttributes;
  facts.volume = info.dwVolumeSerialNumber;
  facts.file_index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // A plain directory has no tag to ask for: most directories cost no
  // further call.
  FILE_ATTRIBUTE_TAG_INFO tag;
  if ((facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    facts.reparse_tag = tag.ReparseTag;
  }
  return facts;
}

bool IsDirectoryToEnter(const OpenedDirectoryFacts& facts) {
  return facts.known && (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !IsLink(facts.attributes, facts.reparse_tag);
}

}  // namespace kolvaxen::platform
