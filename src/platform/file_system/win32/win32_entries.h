// What the Windows file system takes from the system about its entries: the
// entry a directory search's record makes in a listing, and the facts of a
// directory opened below a root. Kept apart from the file system so that
// its tests can feed records and facts that no test machine makes (Wine
// sets no reparse point but those of links).
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_ENTRIES_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_ENTRIES_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

#include "platform/file_system/file_system.h"

namespace kolvaxen::platform {

// Adds the entry of one record of a directory search to `builder`: its
// name, its attribute bits, and whether it is a link (a reparse point whose
// tag, in dwReserved0, is a name surrogate or not told). A name that UTF-8
// cannot hold (a lone surrogate) could not be named again exactly: it is
// passed over, as if it were not there.
void AddFindRecord(const WIN32_FIND_DATAW& record, Listing::Builder* builder);

// What the system tells of an open directory.
struct OpenedDirectoryFacts {
  bool known = false;  // the attributes and the identity were told
  DWORD attributes = 0;
  DWORD volume = 0;
  std::uint64_t file_index = 0;
  DWORD reparse_tag = 0;  // of a reparse point; 0 when the system told none
};

// The facts of the directory open on `handle`. Only a reparse point is
// asked for its tag.
OpenedDirectoryFacts FactsOfOpenedDirectory(HANDLE handle);

// Whether a directory opened below a root, without following a reparse
// point, may be entered: the system told what it is, and it is a directory
// and no link. A cloud folder is entered; a junction is not.
bool IsDirectoryToEnter(const OpenedDirectoryFacts& facts);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_ENTRIES_H_
