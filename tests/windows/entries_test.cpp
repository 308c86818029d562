// The Windows file system fed what a directory search and an opened handle
// tell, as no test machine makes it: reparse points that Wine cannot set (it
// sets no tag but those of links), such as cloud folders and placeholders,
// Projected File System and deduplication, and names beyond UTF-8. Which
// directories the walk enters, and which are links it never follows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>

#include "cleaning/tree_cleaning.h"
#include "platform/file_system/win32/win32_entries.h"
#include "reparse_tag_cases.h"

namespace kolvaxen {
namespace {

using platform::OpenedDirectoryFacts;
using testing::ReparseTagCase;

// Files of a cloud provider carry more than the bits a listing keeps.
constexpr DWORD kPinned = 0x80000;               // FILE_ATTRIBUTE_PINNED
constexpr DWORD kRecallOnDataAccess = 0x400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS

WIN32_FIND_DATAW Record(const wchar_t* name, DWORD attributes, DWORD tag) {
  WIN32_FIND_DATAW record{};
  std::wcscpy(record.cFileName, name);
  record.dwFileAttributes = attributes;
  record.dwReserved0 = tag;
  return record;
}

class FedReparseTag : public ::testing::TestWithParam<ReparseTagCase> {};

TEST_P(FedReparseTag, DirectoryIsEnteredUnlessALink) {
  const ReparseTagCase& c = GetParam();
  Listing::Builder builder;
  platform::AddFindRecord(
      Record(L"Projekte", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, c.tag),
      &builder);
  platform::AddFindRecord(
      Record(L"Versteckt",
             FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT,
             c.tag),
      &builder);
  platform::AddFindRecord(
      Record(L".git", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, c.tag), &builder);
  Listing listing = builder.Build();
  ASSERT_EQ(listing.size(), 3u);
  Entry dir = listing.at(*listing.Find("Projekte"));
  EXPECT_EQ(dir.attributes, kDirectory);
  EXPECT_EQ(dir.is_link, c.is_link);
  EXPECT_EQ(IsEnteredByTheWalk(dir), !c.is_link);
  // The rules on hidden directories and leading dots hold for them all.
  EXPECT_EQ(listing.at(*listing.Find("Versteckt")).attributes, kDirectory | kHidden);
  EXPECT_FALSE(IsEnteredByTheWalk(listing.at(*listing.Find("Versteckt"))));
  EXPECT_FALSE(IsEnteredByTheWalk(listing.at(*listing.Find(".git"))));

  // Opened, the directory is taken by the same rule.
  OpenedDirectoryFacts facts;
  facts.known = true;
  facts.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  facts.reparse_tag = c.tag;
  EXPECT_EQ(platform::IsDirectoryToEnter(facts), !c.is_link);
}

TEST_P(FedReparseTag, FileIsAFileUnlessALink) {
  const ReparseTagCase& c = GetParam();
  Listing::Builder builder;
  platform::AddFindRecord(
      Record(L"Main.dcu",
             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT | kPinned | kRecallOnDataAccess,
             c.tag),
      &builder);
  Listing listing = builder.Build();
  ASSERT_EQ(listing.size(), 1u);
  Entry file = listing.at(0);
  EXPECT_EQ(file.attributes, kArchive);
  EXPECT_EQ(file.is_link, c.is_link);
  // Found by the project gate and the executable guard either way; read as
  // a description only when no link.
  EXPECT_TRUE(listing.HasFileIgnoringCase("main.DCU"));
  EXPECT_EQ(IsRegularFile(file), !c.is_link);
}

INSTANTIATE_TEST_SUITE_P(Tags, FedReparseTag, ::testing::ValuesIn(testing::kReparseTagCases),
                         [](const auto& info) { return testing::ReparseTagCaseName(info.param); });

TEST(FedOpenedDirectory, IsEnteredOnlyAsADirectoryTheSystemToldOf) {
  OpenedDirectoryFacts plain;
  plain.known = true;
  plain.attributes = FILE_ATTRIBUTE_DIRECTORY;
  EXPECT_TRUE(platform::IsDirectoryToEnter(plain));
  OpenedDirectoryFacts untold = plain;
  untold.known = false;
  EXPECT_FALSE(platform::IsDirectoryToEnter(untold));
  OpenedDirectoryFacts file = plain;
  file.attributes = FILE_ATTRIBUTE_ARCHIVE;
  EXPECT_FALSE(platform::IsDirectoryToEnter(file));
}

// A device in a listing is an entry like any other, but never opened to be
// read.
TEST(FedFindRecord, DeviceIsNoRegularFile) {
  Listing::Builder builder;
  platform::AddFindRecord(Record(L"K.dproj", FILE_ATTRIBUTE_DEVICE, 0), &builder);
  platform::AddFindRecord(Record(L"L.dproj", FILE_ATTRIBUTE_ARCHIVE, 0), &builder);
  Listing listing = builder.Build();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing.at(0).attributes, kDevice);
  EXPECT_FALSE(IsRegularFile(listing.at(0)));
  EXPECT_TRUE(IsRegularFile(listing.at(1)));
  EXPECT_TRUE(listing.HasFileIgnoringCase("k.DPROJ"));
}

// Where a name is not in UTF-8's reach, the record is passed over.
TEST(FedFindRecord, NameWithALoneSurrogateIsPassedOver) {
  Listing::Builder builder;
  wchar_t name[] = {L'a', static_cast<wchar_t>(0xD800), L'.', L'd', L'c', L'u', 0};
  platform::AddFindRecord(Record(name, FILE_ATTRIBUTE_ARCHIVE, 0), &builder);
  EXPECT_EQ(builder.Build().size(), 0u);
}

}  // namespace
}  // namespace kolvaxen
