// The paths of the Windows file system: literal "\\?\" paths, compared as
// the system compares names.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_PATHS_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_PATHS_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace kolvaxen::platform {

// Two UTF-16 paths compared as the file system compares names: unit by
// unit, case ignored by FoldCase (one unit to one unit).
bool SamePathIgnoringCase(std::wstring_view a, std::wstring_view b);
bool EndsWithIgnoringCase(std::wstring_view text, std::wstring_view end);

// The "\\?\" path of an open root, without a final separator: the final
// path where the system tells it, else the full path of what the user
// typed. *final tells which.
std::wstring LiteralPath(HANDLE handle, const std::wstring& typed, bool* final);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_PATHS_H_
