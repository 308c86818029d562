// The split of a raw command line into arguments, as the tool has always
// done it on Windows (not the C runtime's rules: a backslash before a double
// quote is an ordinary character, so "C:\My Work\" names C:\My Work\).
#ifndef KOLVAXEN_PLATFORM_COMMAND_LINE_H_
#define KOLVAXEN_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace kolvaxen::platform {

// The arguments of `command_line`, the program's own name (the first one)
// not counted:
// - every byte up to the blank (blank, tab, other control characters)
//   separates arguments;
// - a double quote anywhere in an argument begins a quoted run that ends at
//   the next double quote or at the end; its blanks belong to the argument,
//   the quotes are dropped;
// - two double quotes at the start of an argument are passed over like a
//   blank.
// An argument left empty (a lone double quote at the end) is not counted.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_COMMAND_LINE_H_
