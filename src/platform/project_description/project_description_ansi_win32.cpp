// A .dof's text on Windows: in the system's ANSI code page, as the IDE that
// wrote it kept it, turned into the UTF-8 that names are kept in here.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <limits>

#include "platform/project_description/project_description.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

std::optional<std::string> AnsiTextAsUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  int size = static_cast<int>(bytes.size());
  int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), units);
  bool exact = true;
  std::string text = Narrow(wide, &exact);
  if (!exact) return std::nullopt;
  return text;
}

}  // namespace kolvaxen::platform
