/*
 * Builds paths in the "\\?\" form and checks that a directory opened by such a path lies where the
 * path says. LiteralPath settles the root's path and PlaceOfRoot records how it relates to its
 * volume; PathBelow adds a name to a directory's path, and OpenedWhereNamed compares an opened
 * handle with the path expected. It compares final paths when the root's own path is final, and
 * otherwise, or when the system tells none, the volume and the path within it.
 */
#include "platform/file_system/win32/win32_paths.h"

#include <vector>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

namespace {

// The full path of what the user typed, in the "\\?\" form.
std::wstring FullPath(const std::wstring& typed) {
  // Without a buffer the length counts the terminating null; the second call's length does not, so
  // the resize drops it.
  DWORD length = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::wstring();
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(typed.c_str(), length, full.data(), nullptr);
  full.resize(length);
  // Tested before the plain "\\" prefix, which such a path also begins with. "\\server\share"
  // becomes "\\?\UNC\server\share".
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The path of the file open on `handle` within its volume ("\Work\App"),
// without a final separator. False when the system does not tell it, or
// when it is longer than `longest` units.
bool PathInVolume(HANDLE handle, std::size_t longest, std::wstring* path) {
  std::size_t units = longest + 1;
  // DWORDs rather than bytes give FILE_NAME_INFO its alignment; the size is rounded up to whole
  // ones.
  std::vector<DWORD> name_info(
      (sizeof(FILE_NAME_INFO) + units * sizeof(wchar_t) + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(name_info.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                    static_cast<DWORD>(name_info.size() * sizeof(DWORD)))) {
    return false;
  }
  path->assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
  while (!path->empty() && path->back() == L'\\') path->pop_back();
  return true;
}

}  // namespace

std::wstring PathBelow(std::wstring_view dir, std::string_view name) {
  std::wstring path(dir);
  path += L'\\';
  path += Wide(name);
  return path;
}

bool SamePathIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoringCase(std::wstring_view text, std::wstring_view end) {
  // The size test comes first, since the subtraction would otherwise wrap.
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
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // When the buffer is too small, the length returned is the size needed, null included, so the
    // next call has room.
    path.resize(length);
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

RootPlace PlaceOfRoot(HANDLE handle, const std::wstring& root_path, bool path_is_final,
                      DWORD volume) {
  RootPlace place;
  place.path_is_final = path_is_final;
  place.volume = volume;
  std::wstring in_volume;
  if (PathInVolume(handle, root_path.size(), &in_volume) &&
      EndsWithIgnoringCase(root_path, in_volume)) {
    // For "\\?\C:\Work\App" and "\Work\App" this is 15 - 9 = 6: from unit 6 on, a path below the
    // root is its path within the volume.
    place.volume_path_start = root_path.size() - in_volume.size();
  }
  return place;
}

bool OpenedWhereNamed(HANDLE handle, const std::wstring& path, const RootPlace& root,
                      DWORD volume) {
  std::wstring told;
  if (root.path_is_final) {
    // Room for exactly the expected path: a longer final path is a mismatch
    // already, so one call answers.
    told.resize(path.size() + 1);
    DWORD length = GetFinalPathNameByHandleW(handle, told.data(), static_cast<DWORD>(told.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length != 0) {
      return length == path.size() &&
             SamePathIgnoringCase(std::wstring_view(told.data(), length), path);
    }
  }
  if (root.volume_path_start == std::wstring::npos) return !root.path_is_final;
  // The path within a volume does not tell which volume it is, so the serial numbers must match
  // too.
  return volume == root.volume && PathInVolume(handle, path.size(), &told) &&
         SamePathIgnoringCase(told, std::wstring_view(path).substr(root.volume_path_start));
}

}  // namespace kolvaxen::platform
