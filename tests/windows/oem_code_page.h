// The OEM code page the Windows tests expect the console text in: 437
// unless KOLVAXEN_OEM_CODE_PAGE names another (850, for the run as a German
// Windows shows it).
#ifndef KOLVAXEN_TESTS_WINDOWS_OEM_CODE_PAGE_H_
#define KOLVAXEN_TESTS_WINDOWS_OEM_CODE_PAGE_H_

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

namespace kolvaxen::testing {

inline UINT ExpectedOemCodePage() {
  const char* named = std::getenv("KOLVAXEN_OEM_CODE_PAGE");
  return named ? static_cast<UINT>(std::atoi(named)) : 437;
}

// A test of the tool's console text: it fails at once where the system's
// OEM code page is not the one its expected bytes are written in.
class OemCodePage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GetOEMCP(), ExpectedOemCodePage()); }
};

}  // namespace kolvaxen::testing

#endif  // KOLVAXEN_TESTS_WINDOWS_OEM_CODE_PAGE_H_
