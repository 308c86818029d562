// The target the user named, looked at on Windows before the run: it must
// be a directory that the walk can search.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/file_system/real_file_system.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

namespace {

// Errors that say there is nothing at the path: no such file or directory,
// drive, server or share.
bool SaysMissing(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

TargetLook LookAtTargetPath(const std::string& path) {
  std::wstring prefix = Wide(path);
  DWORD attributes = GetFileAttributesW(prefix.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    // A file named with a final separator is not found as one; named
    // without it, it is (a drive's root keeps its separator).
    std::wstring named = prefix;
    while (named.size() > 1 && (named.back() == L'\\' || named.back() == L'/') &&
           named[named.size() - 2] != L':') {
      named.pop_back();
    }
    if (named != prefix && IsFile(named)) return TargetLook{TargetLook::kNotADirectory, 0};
    if (SaysMissing(error)) return TargetLook{TargetLook::kMissing, static_cast<ErrorCode>(error)};
    return TargetLook{TargetLook::kUnsearchable, static_cast<ErrorCode>(error)};
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return TargetLook{TargetLook::kNotADirectory, 0};
  // Searched as the walk searches it.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((prefix + L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // The root of an empty drive lists nothing at all, not even ".".
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return TargetLook{};
    return TargetLook{TargetLook::kUnsearchable, static_cast<ErrorCode>(error)};
  }
  FindClose(search);
  return TargetLook{};
}

}  // namespace kolvaxen::platform
