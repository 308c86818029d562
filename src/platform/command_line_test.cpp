#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace kolvaxen::platform {
namespace {

struct Split {
  const char* line;
  std::vector<std::string> arguments;
};

class CommandLineSplit : public ::testing::TestWithParam<Split> {};

TEST_P(CommandLineSplit, Arguments) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().arguments) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSplit,
    ::testing::Values(Split{"", {}}, Split{"kolvaxen", {}},
                      Split{"kolvaxen C:\\Work *.DCU /VW", {"C:\\Work", "*.DCU", "/VW"}},
                      // Every byte up to the blank separates, runs of them too.
                      Split{"k\ta\x01\x1f  b\r\n", {"a", "b"}},
                      // A backslash is an ordinary character, also before a quote.
                      Split{"k \"C:\\My Work\\\" *.DCU", {"C:\\My Work\\", "*.DCU"}},
                      Split{"k a\\\\\"b c\"", {"a\\\\b c"}},
                      // Quoted runs anywhere in an argument; an unclosed one runs to the end.
                      Split{"k My\" \"Work \"*.d\"cu /s\"\"v", {"My Work", "*.dcu", "/sv"}},
                      Split{"k \"open  end", {"open  end"}},
                      // Two quotes at the start of an argument count as a blank.
                      Split{"k \"\" \"\"a \"\"\"\"", {"a"}}, Split{"k \"\"\"x y\"", {"x y"}},
                      // An argument left empty is not counted.
                      Split{"k a \"", {"a"}},
                      // The program's name follows the same rules.
                      Split{"\"C:\\Program Files\\k.exe\" a", {"a"}}, Split{"\"\"k a", {"a"}},
                      // Bytes from 0x80 up belong to arguments.
                      Split{"k \xC3\xBC\xE2\x80\x83x", {"\xC3\xBC\xE2\x80\x83x"}}));

}  // namespace
}  // namespace kolvaxen::platform
