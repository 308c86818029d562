// The reparse tags that the Windows file system meets, each with whether an
// entry carrying it is a link. Only name surrogates are: the other tags are
// filters' marks on ordinary folders and files (OneDrive and the other
// cloud providers, Projected File System, deduplication, app aliases).
#ifndef KOLVAXEN_TESTS_SUPPORT_REPARSE_TAG_CASES_H_
#define KOLVAXEN_TESTS_SUPPORT_REPARSE_TAG_CASES_H_

#include <cstdint>
#include <string>

namespace kolvaxen::testing {

struct ReparseTagCase {
  const char* name;
  std::uint32_t tag;  // 0: the system told none
  bool is_link;
};

inline constexpr ReparseTagCase kReparseTagCases[] = {
    {"SymbolicLink", 0xA000000C, true},
    {"Junction", 0xA0000003, true},
    {"LinuxSubsystemSymbolicLink", 0xA000001D, true},
    {"OneDrive", 0x9000701A, false},
    {"CloudFiles", 0x9000001A, false},
    {"ProjectedFileSystem", 0x9000001C, false},
    {"Deduplication", 0x80000013, false},
    {"AppExecutionAlias", 0x8000001B, false},
    {"UnknownNotASurrogate", 0x0000F00D, false},
    {"TagNotTold", 0, true},
};

inline std::string ReparseTagCaseName(const ReparseTagCase& c) { return c.name; }

}  // namespace kolvaxen::testing

#endif  // KOLVAXEN_TESTS_SUPPORT_REPARSE_TAG_CASES_H_
