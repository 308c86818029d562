// Listings read ahead by workers, in this process: whatever the handle
// budget, the walk sees the same directories with the same listings, and
// deletes the same files, as a walk that reads every directory itself.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cleaning/tree_cleaning.h"
#include "flags.h"
#include "platform/file_system/posix_file_system.h"
#include "platform/file_system/real_file_system.h"
#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// Each directory the walk cleaned, with the names it held when reached.
std::vector<std::string> Walked(FileSystem& fs, const std::string& root, const char* pattern) {
  std::vector<std::string> seen;
  WalkTree(fs, root, pattern, [&](const Directory& dir, std::size_t index, std::string_view name) {
    seen.push_back(dir.prefix + std::string(name));
    DeleteEntry(fs, dir, index, name);
  });
  fs.SettleAll();
  return seen;
}

platform::ConcurrencyChoice EveryRootRemote() {
  platform::ConcurrencyChoice choice = platform::DefaultConcurrency();
  choice.every_root_remote = true;
  return choice;
}

// A local disk turning to reading ahead after its first few directories,
// as where the tree is not in memory.
platform::ConcurrencyChoice EveryReadWaits() {
  platform::ConcurrencyChoice choice = platform::DefaultConcurrency();
  choice.every_read_waits = true;
  return choice;
}

class ReadAhead : public ::testing::TestWithParam<std::size_t> {
 protected:
  // Three levels of projects, four wide, with a link and a hidden-by-name
  // directory that the walk passes over.
  void Fill(const TempDir& dir) {
    for (const char* a : {"A", "B", "C", "D"}) {
      for (const char* b : {"", "/E", "/F", "/G", "/H", "/E/I", "/E/J", "/F/K"}) {
        std::string at = std::string(a) + b;
        dir.Add(at + "/p.dpr");
        dir.Add(at + "/u.dcu");
        dir.Add(at + "/.git/x.dcu");
      }
    }
  }
};

TEST_P(ReadAhead, WalksAndDeletesAsAWalkThatReadsItself) {
  ClearFlags();
  for (const platform::ConcurrencyChoice& choice : {EveryRootRemote(), EveryReadWaits()}) {
    TempDir ahead;
    TempDir itself;
    Fill(ahead);
    Fill(itself);
    std::unique_ptr<FileSystem> reading_ahead = platform::NewPosixFileSystem(GetParam(), choice);
    std::unique_ptr<FileSystem> reading_itself = platform::NewPosixFileSystem(GetParam());
    for (const char* pattern : {"*.DCU", "*.DPR"}) {
      std::vector<std::string> expected = Walked(*reading_itself, itself.path() + "/", pattern);
      std::vector<std::string> seen = Walked(*reading_ahead, ahead.path() + "/", pattern);
      for (std::string& path : seen) path.replace(0, ahead.path().size(), itself.path());
      EXPECT_EQ(seen, expected) << pattern;
      EXPECT_EQ(expected.size(), 32u) << pattern;
    }
    EXPECT_EQ(ahead.Tree().size(), itself.Tree().size());
  }
}

// From one handle, where nothing can be read ahead, to more than the tree.
INSTANTIATE_TEST_SUITE_P(HandleBudgets, ReadAhead, ::testing::Values(1, 2, 5, 16, 1000));

}  // namespace
}  // namespace kolvaxen::testing
