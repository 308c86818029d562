// The one conversion between UTF-8 and UTF-16 of the Windows sources.
#include "platform/win32_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kolvaxen::platform {

// Asks for the length with the strict flag first: the call then fails with 0 on an invalid unit,
// which is how *exact learns of it.
std::string Narrow(std::wstring_view text, bool* exact) {
  if (exact) *exact = true;
  // The system call rejects a length of zero, and empty text counts as exact.
  if (text.empty()) return std::string();
  int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0,
                                   nullptr, nullptr);
  DWORD flags = WC_ERR_INVALID_CHARS;
  if (length == 0) {
    if (exact) *exact = false;
    // The second conversion must run with the flags the length was measured with, or it would fail
    // on the same unit again.
    flags = 0;
    length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::wstring Wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace kolvaxen::platform
