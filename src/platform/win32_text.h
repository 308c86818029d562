// UTF-8 and UTF-16, as every Windows source converts them: the tool keeps
// its text as UTF-8, the system's wide API takes UTF-16.
#ifndef KOLVAXEN_PLATFORM_WIN32_TEXT_H_
#define KOLVAXEN_PLATFORM_WIN32_TEXT_H_

#include <string>
#include <string_view>

namespace kolvaxen::platform {

// UTF-16 to UTF-8 and back. Invalid units (a lone surrogate, which a name
// may hold) become U+FFFD; Narrow reports them through *exact.
std::string Narrow(std::wstring_view text, bool* exact = nullptr);
std::wstring Wide(std::string_view text);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_WIN32_TEXT_H_
