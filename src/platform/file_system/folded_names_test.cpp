#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system/file_system.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

// What the index must answer, found by a scan of the whole listing.
std::optional<std::size_t> ScanForFile(const Listing& listing, std::string_view name) {
  for (std::size_t i = 0; i < listing.size(); ++i) {
    Entry entry = listing.at(i);
    if (!entry.deleted && !(entry.attributes & kDirectory) &&
        platform::EqualNamesIgnoringCase(entry.name, name)) {
      return i;
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> ScanForAll(const Listing& listing, std::string_view name) {
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (platform::EqualNamesIgnoringCase(listing.at(i).name, name)) all.push_back(i);
  }
  return all;
}

std::vector<std::size_t> IndexedAll(const Listing& listing, std::string_view name) {
  std::vector<std::size_t> all;
  for (auto i = listing.FirstIgnoringCase(name); i; i = listing.NextIgnoringCase(*i)) {
    all.push_back(*i);
  }
  return all;
}

// Names that fold together in many ways (on Linux "Foo.dpr" and "FOO.dpr"
// are two entries of one group), directories among them, entries deleted
// while the lookups go on: the index answers as the scan does.
TEST(FoldedNames, AnswersAsAScanOfTheListing) {
  const std::vector<std::string> pieces = {"a",        "A",    "b",    "\xC3\xBC",
                                           "\xC3\x9C", "\xFC", ".dpr", ".DPR"};
  std::mt19937 random(7);
  auto random_name = [&] {
    std::string name;
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
      name += pieces[random() % pieces.size()];
    }
    return name;
  };
  for (int round = 0; round < 20; ++round) {
    Listing::Builder builder;
    std::vector<std::string> added;
    for (int i = 0; i < 300; ++i) {
      std::string name = random_name();
      if (std::find(added.begin(), added.end(), name) != added.end()) continue;
      added.push_back(name);
      builder.Add(name, random() % 5 == 0 ? std::uint32_t{kDirectory} : 0u, false);
    }
    Listing listing = builder.Build();
    for (int step = 0; step < 2000; ++step) {
      std::string name = random_name();
      ASSERT_EQ(listing.FindFileIgnoringCase(name), ScanForFile(listing, name)) << name;
      ASSERT_EQ(IndexedAll(listing, name), ScanForAll(listing, name)) << name;
      std::size_t index = random() % listing.size();
      if (random() % 3 == 0) {
        listing.MarkDeleted(index);
      } else if (random() % 3 == 0 && !listing.at(index).deleted) {
        listing.MarkPending(index, !listing.at(index).pending);
      }
    }
  }
}

// A directory of 100,000 files, in which every name is looked up (an
// executable guard asking for each project file): each is found by
// itself, and names in other cases find it too.
TEST(FoldedNames, FindsEveryNameOfALargeDirectory) {
  constexpr int kFiles = 100000;
  Listing::Builder builder;
  for (int i = 0; i < kFiles; ++i) builder.Add("Prog" + std::to_string(i) + ".dpr", 0, false);
  builder.Add("prog7.DPR", 0, false);
  Listing listing = builder.Build();
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "PROG" + std::to_string(i) + ".Dpr";
    std::optional<std::size_t> found = listing.FindFileIgnoringCase(name);
    ASSERT_TRUE(found) << name;
    ASSERT_TRUE(platform::EqualNamesIgnoringCase(listing.at(*found).name, name));
  }
  EXPECT_FALSE(listing.FindFileIgnoringCase("Prog100000.dpr"));
  // Two entries of one folded name: the first, and once it is gone the
  // other.
  std::size_t upper = *listing.Find("Prog7.dpr"), lower = *listing.Find("prog7.DPR");
  ASSERT_LT(upper, lower);
  EXPECT_EQ(listing.FindFileIgnoringCase("PROG7.DPR"), upper);
  listing.MarkDeleted(upper);
  EXPECT_EQ(listing.FindFileIgnoringCase("PROG7.DPR"), lower);
  EXPECT_EQ(IndexedAll(listing, "prog7.dpr"), (std::vector<std::size_t>{upper, lower}));
  listing.MarkDeleted(lower);
  EXPECT_FALSE(listing.FindFileIgnoringCase("PROG7.DPR"));
}

TEST(FoldedNames, EmptyListingFindsNothing) {
  Listing::Builder builder;
  Listing empty = builder.Build();
  EXPECT_FALSE(empty.FindFileIgnoringCase("x.dpr"));
  EXPECT_FALSE(empty.FirstIgnoringCase(""));
}

}  // namespace
}  // namespace kolvaxen
