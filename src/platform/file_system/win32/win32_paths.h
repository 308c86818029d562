// The paths of the Windows file system: literal "\\?\" paths, compared as
// the system compares names.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_PATHS_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_PATHS_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvaxen::platform {

// Two UTF-16 paths compared as the file system compares names: unit by
// unit, case ignored by FoldCase (one unit to one unit).
bool SamePathIgnoringCase(std::wstring_view a, std::wstring_view b);
bool EndsWithIgnoringCase(std::wstring_view text, std::wstring_view end);

// The path of the entry `name` (UTF-8, as listed) in the directory at `dir`.
std::wstring PathBelow(std::wstring_view dir, std::string_view name);

// The "\\?\" path of an open root, without a final separator: the final
// path where the system tells it, else the full path of what the user
// typed. *final tells which.
std::wstring LiteralPath(HANDLE handle, const std::wstring& typed, bool* final);

// What the paths below a root can be checked against.
struct RootPlace {
  bool path_is_final = false;  // the root's path is its final path, as the system tells it
  std::size_t volume_path_start = std::wstring::npos;  // of the root's path within its volume
  DWORD volume = 0;
};

// Where the root open on `handle` at `root_path` lies.
RootPlace PlaceOfRoot(HANDLE handle, const std::wstring& root_path, bool path_is_final,
                      DWORD volume);

// Whether the directory open on `handle` (on volume `volume`), opened by
// `path` below the root of `root`, is the one at `path` and not one that a
// link there leads to: its final path, normalized as the root's was, is
// `path` as the system compares paths (case ignored by its own rule). Both
// come from the same call in the same "\\?\" or "\\?\UNC\" form, from
// names as listed, never short names. Where the system tells no final path
// (Wine tells none longer than MAX_PATH), the path within the volume answers
// instead, on the root's volume. Below a root where neither can be compared,
// the caller's attribute and identity checks decide alone. Safe on any
// thread.
bool OpenedWhereNamed(HANDLE handle, const std::wstring& path, const RootPlace& root, DWORD volume);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_PATHS_H_
