// The POSIX file system layer in this process, step by step: a directory
// exchanged between two steps of the walk, at the very step where only one
// safeguard stands between the walk and the outside; listings whose records
// leave the entry type open; the size of a link.
#include "platform/file_system/linux/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cleaning/tree_cleaning.h"
#include "flags.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"
#include "run_tool.h"
#include "safety_support.h"

namespace kolvaxen::testing {
namespace {

std::size_t IndexOf(const Listing& listing, const char* name) {
  std::optional<std::size_t> index = listing.Find(name);
  EXPECT_TRUE(index.has_value()) << name;
  return index.value_or(0);
}

std::vector<std::string> Names(const Listing* listing) {
  std::vector<std::string> names;
  if (!listing) return names;
  for (std::size_t i = 0; i < listing->size(); ++i) names.emplace_back(listing->at(i).name);
  return names;
}

void Rename(const std::string& from, const std::string& to) {
  ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

// How T/S is exchanged, and when: before its first opening, only
// O_NOFOLLOW keeps a link out; once its handle has been closed again (a
// budget of one handle, spent on its sibling), the reopening must find the
// directory first seen there.
enum class Swap { kLinkBeforeFirstOpen, kDirectoryAfterHandleClosed, kLinkAfterHandleClosed };

struct SwapCase {
  const char* name;
  Swap swap;
};

// Inside T: the project S and its sibling B. Outside, in O: a project of
// the same names as S (what a link to it, or a directory moved in, would
// offer the walk), and the place S is moved away to.
class SwappedDirectory : public ::testing::TestWithParam<SwapCase> {
 protected:
  void SetUp() override {
    ClearFlags();
    for (const char* path : {"T/S/p.dpr", "T/S/a.dcu", "T/B/b.dpr", "T/B/b.dcu", "O/Twin/p.dpr",
                             "O/Twin/a.dcu", "O/Twin/outside.dcu"}) {
      dir_.Add(path);
    }
  }

  std::string Path(const std::string& relative) const { return dir_.path() + "/" + relative; }

  // S moved away, and in its place a link to the twin or the twin itself.
  void Exchange(bool link) {
    Rename(Path("T/S"), Path("O/S.away"));
    if (link) {
      Link(Path("O/Twin"), Path("T/S"));
    } else {
      Rename(Path("O/Twin"), Path("T/S"));
    }
  }

  TempDir dir_;
};

TEST_P(SwappedDirectory, IsNeitherListedNorCleaned) {
  const Swap swap = GetParam().swap;
  const bool link = swap != Swap::kDirectoryAfterHandleClosed;
  std::unique_ptr<FileSystem> fs = platform::NewPosixFileSystem(1);
  const std::string top = Path("T/");
  DirectoryId root = *fs->OpenRoot(top);
  const Listing* top_listing = fs->ListDirectory(root);
  ASSERT_NE(top_listing, nullptr);
  DirectoryId s = *fs->OpenChild(root, IndexOf(*top_listing, "S"));

  if (swap != Swap::kLinkBeforeFirstOpen) {
    // S is read while it is still itself; then its sibling takes the one
    // handle, and S's is closed.
    ASSERT_EQ(Names(fs->ListDirectory(s)), (std::vector<std::string>{".", "..", "a.dcu", "p.dpr"}));
    DirectoryId b = *fs->OpenChild(root, IndexOf(*top_listing, "B"));
    ASSERT_NE(fs->ListDirectory(b), nullptr);
  }
  std::vector<std::string> before = dir_.Tree();
  Exchange(link);
  std::vector<std::string> exchanged = dir_.Tree();

  if (swap == Swap::kLinkBeforeFirstOpen) {
    EXPECT_EQ(fs->ListDirectory(s), nullptr) << "listed through the link";
  }
  const std::string prefix = top + "S/";
  CleanDirectory(*fs, Directory{prefix, s}, "*.DCU",
                 [&](const Directory& d, std::size_t index, std::string_view name) {
                   DeleteEntry(*fs, d, index, name);
                 });
  EXPECT_EQ(dir_.Tree(), exchanged) << "something was deleted after the exchange";
  ASSERT_NE(before, exchanged);
}

// The same exchange once S's handle was closed, where deletions go to
// workers and a worker reopens S itself from the directory above it: the
// reopening checks what it finds as the walk's does.
TEST_P(SwappedDirectory, IsNotCleanedWhereAWorkerReopensIt) {
  const Swap swap = GetParam().swap;
  if (swap == Swap::kLinkBeforeFirstOpen) GTEST_SKIP() << "S is opened before the exchange";
  constexpr int kSiblings = 12;
  for (int i = 0; i < kSiblings; ++i) dir_.Add("T/B" + std::to_string(i) + "/x.txt");
  platform::ConcurrencyChoice every_deletion_by_a_worker = platform::DefaultConcurrency();
  every_deletion_by_a_worker.every_root_remote = true;
  std::unique_ptr<FileSystem> fs = platform::NewPosixFileSystem(8, every_deletion_by_a_worker);
  const std::string top = Path("T/");
  DirectoryId root = *fs->OpenRoot(top);
  const Listing* top_listing = fs->ListDirectory(root);
  ASSERT_NE(top_listing, nullptr);
  DirectoryId s = *fs->OpenChild(root, IndexOf(*top_listing, "S"));
  ASSERT_NE(fs->ListDirectory(s), nullptr);
  // More siblings than handles: S's is closed.
  for (int i = 0; i < kSiblings; ++i) {
    std::string name = "B" + std::to_string(i);
    ASSERT_NE(fs->ListDirectory(*fs->OpenChild(root, IndexOf(*top_listing, name.c_str()))),
              nullptr);
  }
  Exchange(swap != Swap::kDirectoryAfterHandleClosed);
  std::vector<std::string> exchanged = dir_.Tree();
  CleanDirectory(*fs, Directory{top + "S/", s}, "*.DCU",
                 [&](const Directory& d, std::size_t index, std::string_view name) {
                   DeleteEntry(*fs, d, index, name);
                 });
  fs->SettleAll();
  EXPECT_EQ(dir_.Tree(), exchanged) << "something was deleted after the exchange";
  EXPECT_NE(fs->DeletionError(s, IndexOf(*fs->ListDirectory(s), "a.dcu")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwappedDirectory,
    ::testing::Values(SwapCase{"LinkBeforeFirstOpen", Swap::kLinkBeforeFirstOpen},
                      SwapCase{"DirectoryAfterHandleClosed", Swap::kDirectoryAfterHandleClosed},
                      SwapCase{"LinkAfterHandleClosed", Swap::kLinkAfterHandleClosed}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

// The listing of a directory as the parsing of the kernel's records builds
// it: each name with its directory bit and link mark.
std::vector<std::string> Parsed(int fd, bool type_left_open) {
  alignas(8) char buffer[32768];
  Listing::Builder builder;
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) break;
    if (type_left_open) {
      // What some file systems report: every d_type DT_UNKNOWN.
      for (long offset = 0; offset < got;) {
        auto* record = reinterpret_cast<struct dirent64*>(buffer + offset);
        record->d_type = DT_UNKNOWN;
        offset += record->d_reclen;
      }
    }
    platform::AddDirectoryRecords(fd, buffer, static_cast<std::size_t>(got), &builder);
  }
  Listing listing = builder.Build();
  std::vector<std::string> described;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    Entry entry = listing.at(i);
    described.push_back(std::string(entry.name) + (entry.attributes & kDirectory ? " dir" : "") +
                        (entry.is_link ? " link" : ""));
  }
  return described;
}

TEST(DirectoryRecords, EntryTypeLeftOpenIsAskedWithoutFollowingLinks) {
  TempDir dir;
  dir.Add("W/file.dcu");
  dir.Add("W/Sub/");
  Link(dir.path() + "/W/Sub", dir.path() + "/W/dirlink");
  Link(dir.path() + "/W/file.dcu", dir.path() + "/W/filelink");
  DirectoryHandle w(AT_FDCWD, dir.path() + "/W");
  const std::vector<std::string> expected = {". dir",        ".. dir",   "Sub dir",
                                             "dirlink link", "file.dcu", "filelink link"};
  EXPECT_EQ(Parsed(w.fd(), false), expected);
  EXPECT_EQ(Parsed(w.fd(), true), expected);
}

TEST(PosixEntrySize, IsTheLinksOwnSize) {
  TempDir dir;
  dir.Add("W/p.dpr");
  dir.Add("W/big.pas", std::string(5000, 'x'));
  Link(dir.path() + "/W/big.pas", dir.path() + "/W/l.dcu");
  struct stat status;
  ASSERT_EQ(::lstat((dir.path() + "/W/l.dcu").c_str(), &status), 0);
  ASSERT_LT(status.st_size, 5000);
  std::unique_ptr<FileSystem> fs = platform::NewRealFileSystem();
  DirectoryId root = *fs->OpenRoot(dir.path() + "/W/");
  const Listing* listing = fs->ListDirectory(root);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(fs->EntrySize(root, IndexOf(*listing, "l.dcu")),
            std::optional<std::uint64_t>(status.st_size));
  EXPECT_EQ(fs->EntrySize(root, IndexOf(*listing, "big.pas")), std::optional<std::uint64_t>(5000));
}

}  // namespace
}  // namespace kolvaxen::testing
