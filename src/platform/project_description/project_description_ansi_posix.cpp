// A .dof's text on POSIX. Its bytes are in the ANSI code page of the Windows
// that wrote it, which nothing here can tell (a Western 1252, a Cyrillic
// 1251, a Japanese 932 ...), while the names listed here are UTF-8. A guess
// could name another folder than the one meant; so a value is taken only
// when its bytes are UTF-8 already, as every ASCII value is.
#include "platform/name_case.h"
#include "platform/project_description/project_description.h"

namespace kolvaxen::platform {

std::optional<std::string> AnsiTextAsUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = CharacterLength(bytes, at);
    if (length == 1 && static_cast<unsigned char>(bytes[at]) >= 0x80) return std::nullopt;
    at += length;
  }
  return std::string(bytes);
}

}  // namespace kolvaxen::platform
