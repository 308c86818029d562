// How text reaches standard output and standard error on Windows: a console
// is written by character, so that each shows as itself whatever its code
// page; a file or a pipe gets the bytes of the OEM code page. Declared for
// the tests of console_win32.cpp, which defines them.
#ifndef KOLVAXEN_PLATFORM_WIN32_CONSOLE_H_
#define KOLVAXEN_PLATFORM_WIN32_CONSOLE_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvaxen::platform::win32 {

struct Output {
  HANDLE handle;
  bool console;  // GetConsoleMode succeeds on the handle
};

Output OutputOf(HANDLE handle);

// UTF-8 text in the form Write takes for `output`: as it is for a console,
// else one byte per character in the OEM code page (what it lacks shows as
// its default character).
std::string Encoded(const Output& output, const std::string& utf8);

// Writes all of `encoded`: WriteConsoleW to a console, WriteFile elsewhere.
// False on failure, with the reason in *error when error is not null, and
// how many bytes of `encoded` got through in *written when that is not.
bool Write(const Output& output, std::string_view encoded, std::string* error,
           std::size_t* written = nullptr);

}  // namespace kolvaxen::platform::win32

#endif  // KOLVAXEN_PLATFORM_WIN32_CONSOLE_H_
