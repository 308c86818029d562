/*
 * Exercises listings made by the Builder: byte order, exact lookups, lookups ignoring case, and
 * the effect of a deletion on both. One test expects a different answer on Windows, where the case
 * of letters beyond ASCII is ignored too. The last one reuses a single builder to show that
 * nothing leaks from one listing into the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/file_system/file_system.h"

namespace kolvaxen {
namespace {

// The order follows the first bytes, 0x41, 0x4C, 0x62 and 0xC3, so capitals precede small letters
// and the umlaut comes last.
TEST(Listing, SortsByBytesAndFindsLiveEntries) {
  Listing::Builder builder;
  builder.Add("b.dcu", 0, false);
  builder.Add("\xC3\xA4.dcu", 0, false);
  builder.Add("A.dpr", 0, false);
  builder.Add("Lib", kDirectory, false);
  Listing listing = builder.Build();
  ASSERT_EQ(listing.size(), 4u);
  EXPECT_EQ(listing.at(0).name, "A.dpr");
  EXPECT_EQ(listing.at(1).name, "Lib");
  EXPECT_EQ(listing.at(2).name, "b.dcu");
  EXPECT_EQ(listing.at(3).name, "\xC3\xA4.dcu");
  EXPECT_EQ(listing.Find("b.dcu"), 2u);
  EXPECT_FALSE(listing.Find("B.dcu"));
  listing.MarkDeleted(2);
  EXPECT_FALSE(listing.Find("b.dcu"));
  EXPECT_TRUE(listing.at(2).deleted);
}

TEST(Listing, FileExistsIgnoresAsciiCaseButNotDirectories) {
  Listing::Builder builder;
  builder.Add("Proj.DPR", 0, false);
  builder.Add("Old.dpr", kDirectory, false);
  // A link without the directory bit counts as a file here.
  builder.Add("Link.dpr", 0, true);
  Listing listing = builder.Build();
  EXPECT_TRUE(listing.HasFileIgnoringCase("proj.dpr"));
  EXPECT_FALSE(listing.HasFileIgnoringCase("Old.dpr"));
  EXPECT_TRUE(listing.HasFileIgnoringCase("link.dpr"));
  // The lookups above have already made the index, so this shows that it notices a later deletion.
  listing.MarkDeleted(*listing.Find("Proj.DPR"));
  EXPECT_FALSE(listing.HasFileIgnoringCase("proj.dpr"));
}

TEST(Listing, FileExistsByThePlatformsCaseRule) {
  Listing::Builder builder;
  builder.Add("M\xC3\x96HRE.dpr", 0, false);
  Listing listing = builder.Build();
  // "M\xC3\xB6hre.exe" (o-umlaut) beside "M\xC3\x96HRE.dpr" is that project's
  // executable where the system ignores the case of every letter.
#ifdef _WIN32
  EXPECT_TRUE(listing.HasFileIgnoringCase("M\xC3\xB6hre.dpr"));
#else
  EXPECT_FALSE(listing.HasFileIgnoringCase("M\xC3\xB6hre.dpr"));
#endif
  EXPECT_TRUE(listing.HasFileIgnoringCase("M\xC3\x96hre.DPR"));
}

TEST(Listing, BuilderIsReusableAndEmptyListingsWork) {
  Listing::Builder builder;
  Listing empty = builder.Build();
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.Find("x"));
  std::string long_name(300, 'n');
  // A thousand entries outgrow the first 64 slots and force four doublings, to 1024.
  for (int i = 0; i < 1000; ++i) builder.Add(long_name + std::to_string(i), 0, false);
  Listing big = builder.Build();
  EXPECT_EQ(big.size(), 1000u);
  builder.Add("only", 0, false);
  Listing small = builder.Build();
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small.at(0).name, "only");
}

}  // namespace
}  // namespace kolvaxen
