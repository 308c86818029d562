/*
 * Derives a literal path from an open directory handle, falling back on the typed text when the
 * handle yields none, and compares paths by length first, then unit by unit.
 */
#include "platform/file_system/win32_paths.h"

#include "platform/platform.h"

namespace kolvaxen::platform {

namespace {

// The full path of what the user typed, in the "\\?\" form.
std::wstring FullPath(const std::wstring& typed) {
  // Called without a buffer, this counts the terminating null; the second call does not, so the
  // resize drops it.
  DWORD length = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::wstring();
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(typed.c_str(), length, full.data(), nullptr);
  full.resize(length);
  // Tested first, since such a path also begins with the two backslashes of a share:
  // "\\server\share" becomes "\\?\UNC\server\share".
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

bool SamePathIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoringCase(std::wstring_view text, std::wstring_view end) {
  return text.size() >= end.size() &&
         SamePathIgnoringCase(text.substr(text.size() - end.size()), end);
}

std::wstring LiteralPath(HANDLE handle, const std::wstring& typed, bool* final) {
  std::wstring path(MAX_PATH, L'\0');
  *final = true;
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      path = FullPath(typed);
      *final = false;
      break;
    }
    // A length that fits excludes the null; one too large includes it, so the retry has room.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  // Empty if both lookups failed; a drive's root ends as "\\?\C:".
  return path;
}

}  // namespace kolvaxen::platform
