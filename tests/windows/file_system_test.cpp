// The Windows file system layer in this process: what it holds open, and
// what it refuses to act on once a directory has changed under it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/tree_cleaning.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"
#include "run_tool.h"

namespace kolvaxen {
namespace {

using testing::TempDir;

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the temporary paths are ASCII
}

std::size_t IndexOf(const Listing& listing, const char* name) {
  std::optional<std::size_t> index = listing.Find(name);
  EXPECT_TRUE(index.has_value()) << name;
  return index.value_or(0);
}

class Win32FileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Add("W\\A\\a.dcu");
    dir_.Add("W\\B\\b.dcu");
    root_ = *fs_->OpenRoot(dir_.path() + "\\W\\");
    a_ = Child("A");
  }
  DirectoryId Child(const char* name) {
    return *fs_->OpenChild(root_, IndexOf(*fs_->ListDirectory(root_), name));
  }
  bool Move(const std::string& from, const std::string& to) {
    return MoveFileW(Wide(dir_.path() + "\\" + from).c_str(),
                     Wide(dir_.path() + "\\" + to).c_str());
  }

  TempDir dir_;
  std::unique_ptr<FileSystem> fs_ = platform::NewRealFileSystem();
  DirectoryId root_ = 0;
  DirectoryId a_ = 0;
};

TEST_F(Win32FileSystem, DirectoriesInUseCannotBeMovedAway) {
  ASSERT_NE(fs_->ListDirectory(a_), nullptr);
  EXPECT_FALSE(Move("W\\A", "W\\A2"));
  EXPECT_FALSE(Move("W", "W2"));
  // Once the walk has gone on to B, A is free again.
  ASSERT_NE(fs_->ListDirectory(Child("B")), nullptr);
  EXPECT_TRUE(Move("W\\A", "W\\A2"));
  EXPECT_FALSE(Move("W", "W2"));
}

TEST_F(Win32FileSystem, DirectorySwappedLaterInTheRunIsNotActedOn) {
  const Listing* listing = fs_->ListDirectory(a_);
  ASSERT_NE(listing, nullptr);
  std::size_t a_dcu = IndexOf(*listing, "a.dcu");
  ASSERT_NE(fs_->ListDirectory(Child("B")), nullptr);
  ASSERT_TRUE(Move("W\\A", "W\\Old"));
  dir_.Add("W\\A\\a.dcu");
  fs_->DeleteEntry(a_, a_dcu);
  EXPECT_NE(fs_->DeletionError(a_, a_dcu), 0);
  EXPECT_EQ(dir_.Tree(), (std::vector<std::string>{"W\\", "W\\A\\", "W\\A\\a.dcu", "W\\B\\",
                                                   "W\\B\\b.dcu", "W\\Old\\", "W\\Old\\a.dcu"}));
}

// Step by step, the swap that the attributes of the opened handle do not
// show under Wine: the directory above is listed, then its subdirectory B is
// replaced by a link to a directory outside holding a project file and
// matching files, then B is opened and cleaned. It is not entered: nothing
// outside is listed or deleted.
class Win32FileSystemSwap : public Win32FileSystem {
 protected:
  // B below W\`above` (empty, or names ending in "\").
  void SwapAndClean(const std::string& above) {
    dir_.Add("W\\" + above + "B\\b.dcu");
    // The directory outside lies as deep, so that its final path is as long.
    const std::string outside = "Outside\\" + above;
    dir_.Add(outside + "O.dpr");
    dir_.Add(outside + "o.dcu");
    // A run of its own, which sees the tree as made here.
    fs_ = platform::NewRealFileSystem();
    DirectoryId parent = *fs_->OpenRoot(dir_.path() + "\\W\\");
    for (std::size_t start = 0, end; (end = above.find('\\', start)) != std::string::npos;
         start = end + 1) {
      parent = *fs_->OpenChild(
          parent, IndexOf(*fs_->ListDirectory(parent), above.substr(start, end - start).c_str()));
    }
    std::size_t b_index = IndexOf(*fs_->ListDirectory(parent), "B");
    ASSERT_TRUE(Move("W\\" + above + "B", "Old"));
    if (!dir_.AddDirectoryLink("W\\" + above + "B", outside.substr(0, outside.size() - 1))) {
      GTEST_SKIP() << "no directory link can be made here";
    }

    std::optional<DirectoryId> b = fs_->OpenChild(parent, b_index);
    ASSERT_TRUE(b.has_value());  // the listing still says B is a directory
    std::vector<std::string> handed_over;
    const std::string prefix = "W\\" + above + "B\\";
    CleanDirectory(*fs_, Directory{prefix, *b}, "*.DCU",
                   [&](const Directory& dir, std::size_t index, std::string_view name) {
                     handed_over.emplace_back(name);
                     DeleteEntry(*fs_, dir, index, name);
                   });
    EXPECT_EQ(fs_->ListDirectory(*b), nullptr);
    EXPECT_EQ(handed_over, std::vector<std::string>{});
    std::vector<std::string> tree = dir_.Tree();
    for (const std::string& kept :
         {outside + "O.dpr", outside + "o.dcu", std::string("Old\\b.dcu")}) {
      EXPECT_NE(std::find(tree.begin(), tree.end(), kept), tree.end()) << kept;
    }
  }
};

TEST_F(Win32FileSystemSwap, DirectorySwappedForALinkAfterItsListingIsNotEntered) {
  SwapAndClean("");
}

// Wine tells no final path longer than MAX_PATH; the path within the volume
// decides there.
TEST_F(Win32FileSystemSwap, DeepDirectorySwappedForALinkIsNotEntered) {
  std::string above;
  while (above.size() < MAX_PATH) above += std::string(40, 'd') + "\\";
  SwapAndClean(above);
}

TEST_F(Win32FileSystem, DeletionMarksTheEntryGone) {
  const Listing* listing = fs_->ListDirectory(a_);
  ASSERT_NE(listing, nullptr);
  std::size_t a_dcu = IndexOf(*listing, "a.dcu");
  EXPECT_EQ(fs_->EntrySize(a_, a_dcu), std::optional<std::uint64_t>(1));
  EXPECT_EQ(fs_->PredictDeletion(a_, a_dcu), 0);
  fs_->DeleteEntry(a_, a_dcu);
  EXPECT_EQ(fs_->DeletionError(a_, a_dcu), 0);
  EXPECT_TRUE(listing->at(a_dcu).deleted);
}

TEST_F(Win32FileSystem, ReadsAFileThroughItsDirectoryWithinTheCap) {
  dir_.Add("W\\A\\K.dproj", 0, "<Project/>");
  std::unique_ptr<FileSystem> fs = platform::NewRealFileSystem();
  DirectoryId root = *fs->OpenRoot(dir_.path() + "\\W\\");
  DirectoryId a = *fs->OpenChild(root, IndexOf(*fs->ListDirectory(root), "A"));
  const Listing* listing = fs->ListDirectory(a);
  ASSERT_NE(listing, nullptr);
  std::size_t dproj = IndexOf(*listing, "K.dproj");
  EXPECT_EQ(fs->ReadEntry(a, dproj, 100), std::optional<std::string>("<Project/>"));
  EXPECT_EQ(fs->ReadEntry(a, dproj, 9), std::nullopt);
  EXPECT_EQ(fs->ReadEntry(a, IndexOf(*listing, "."), 100), std::nullopt);
}

// The file system as on a network share: listings read by workers ahead of
// the walk, and a counting run's questions asked ahead.
std::unique_ptr<FileSystem> ShareFileSystem() {
  platform::ConcurrencyChoice concurrency = platform::DefaultConcurrency();
  concurrency.every_root_remote = true;
  return platform::NewRealFileSystem(concurrency);
}

bool EveryDirectory(const Entry& entry) { return entry.name != "." && entry.name != ".."; }

TEST(Win32FileSystemAhead, AnswersWhatTheWalkWouldBeTold) {
  TempDir dir;
  dir.Add("W\\A\\a.dcu", 0, "abc");
  dir.Add("W\\A\\fixed.dcu", FILE_ATTRIBUTE_READONLY);
  dir.Add("W\\A\\open.dcu");
  dir.Add("W\\A\\Deep\\d.dcu", 0, "de");
  // Held open without sharing its deletion while the questions are asked.
  HANDLE open = CreateFileW(Wide(dir.path() + "\\W\\A\\open.dcu").c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  std::unique_ptr<FileSystem> fs = ShareFileSystem();
  fs->AskAhead([](std::string_view name) { return name.size() > 4; });
  DirectoryId root = *fs->OpenRoot(dir.path() + "\\W\\");
  ASSERT_NE(fs->ListDirectory(root), nullptr);
  fs->ReadAhead(root, &EveryDirectory);
  DirectoryId a = *fs->OpenChild(root, IndexOf(*fs->ListDirectory(root), "A"));
  const Listing* listing = fs->ListDirectory(a);
  ASSERT_NE(listing, nullptr);
  DirectoryId deep = *fs->OpenChild(a, IndexOf(*listing, "Deep"));
  const Listing* deep_listing = fs->ListDirectory(deep);
  ASSERT_NE(deep_listing, nullptr);

  EXPECT_EQ(fs->PredictDeletion(a, IndexOf(*listing, "a.dcu")), 0);
  EXPECT_EQ(fs->EntrySize(a, IndexOf(*listing, "a.dcu")), std::optional<std::uint64_t>(3));
  EXPECT_EQ(fs->PredictDeletion(a, IndexOf(*listing, "fixed.dcu")),
            static_cast<ErrorCode>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(fs->PredictDeletion(a, IndexOf(*listing, "open.dcu")),
            static_cast<ErrorCode>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(fs->EntrySize(deep, IndexOf(*deep_listing, "d.dcu")), std::optional<std::uint64_t>(2));
  CloseHandle(open);
  SetFileAttributesW(Wide(dir.path() + "\\W\\A\\fixed.dcu").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A directory read ahead stays where it is until the walk has passed it,
// whatever is listed ahead of the walk meanwhile.
TEST(Win32FileSystemAhead, DirectoriesReadAheadCannotBeMovedAway) {
  TempDir dir;
  dir.Add("W\\B\\b.dcu");
  dir.Add("W\\C\\c.dcu");
  auto move = [&](const char* from, const char* to) {
    return MoveFileW(Wide(dir.path() + "\\" + from).c_str(), Wide(dir.path() + "\\" + to).c_str());
  };
  std::unique_ptr<FileSystem> fs = ShareFileSystem();
  DirectoryId root = *fs->OpenRoot(dir.path() + "\\W\\");
  fs->WalkReached(root);
  const Listing& listing = *fs->ListDirectory(root);
  fs->ReadAhead(root, &EveryDirectory);
  DirectoryId b = *fs->OpenChild(root, IndexOf(listing, "B"));
  DirectoryId c = *fs->OpenChild(root, IndexOf(listing, "C"));
  fs->WalkReached(b);
  ASSERT_NE(fs->ListDirectory(b), nullptr);
  EXPECT_FALSE(move("W\\B", "B2"));
  // C listed ahead of the walk, as letter "A" looks up an output directory.
  ASSERT_NE(fs->ListDirectory(c), nullptr);
  EXPECT_FALSE(move("W\\B", "B2"));
  fs->WalkReached(c);
  EXPECT_TRUE(move("W\\B", "B2"));
  EXPECT_FALSE(move("W\\C", "C2"));
}

// A directory swapped for a link to a directory outside before the workers
// read it: neither they nor the walk take a listing there, and nothing
// outside is deleted.
TEST(Win32FileSystemAhead, DirectorySwappedForALinkIsNotRead) {
  TempDir dir;
  dir.Add("W\\B\\b.dcu");
  dir.Add("Outside\\O.dpr");
  dir.Add("Outside\\o.dcu");
  std::unique_ptr<FileSystem> fs = ShareFileSystem();
  DirectoryId root = *fs->OpenRoot(dir.path() + "\\W\\");
  std::size_t b_index = IndexOf(*fs->ListDirectory(root), "B");
  ASSERT_TRUE(MoveFileW(Wide(dir.path() + "\\W\\B").c_str(), Wide(dir.path() + "\\Old").c_str()));
  if (!dir.AddDirectoryLink("W\\B", "Outside"))
    GTEST_SKIP() << "no directory link can be made here";
  fs->ReadAhead(root, &EveryDirectory);

  DirectoryId b = *fs->OpenChild(root, b_index);
  EXPECT_EQ(fs->ListDirectory(b), nullptr);
  std::vector<std::string> tree = dir.Tree();
  for (const char* kept : {"Outside\\O.dpr", "Outside\\o.dcu", "Old\\b.dcu"}) {
    EXPECT_NE(std::find(tree.begin(), tree.end(), kept), tree.end()) << kept;
  }
}

}  // namespace
}  // namespace kolvaxen
