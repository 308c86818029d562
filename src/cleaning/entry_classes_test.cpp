/*
 * Checks the classes against listings built in memory, comparing the indexes that Matching and
 * ProjectFiles return. Expected numbers are positions in the sorted listing, not in the order the
 * names were given to Made. The directory numbers are plain keys, which must differ between
 * listings used with one EntryClasses.
 */
#include "cleaning/entry_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvaxen {
namespace {

Listing Made(const std::vector<std::string>& names) {
  Listing::Builder builder;
  for (const std::string& name : names) builder.Add(name, 0, false);
  return builder.Build();
}

std::vector<std::uint32_t> Indexes(ClassIndexes indexes) {
  return std::vector<std::uint32_t>(indexes.begin(), indexes.end());
}

TEST(EntryClasses, EachPatternsEntriesInListingOrder) {
  // Sorted: A.DCU a.dcu b.pas c.~pas p.dpr unit.dCu
  Listing listing = Made({"unit.dCu", "b.pas", "a.dcu", "A.DCU", "c.~pas", "p.dpr"});
  EntryClasses classes({"*.DCU", "*.~*", "*.EXE"});
  EXPECT_EQ(Indexes(classes.Matching(7, listing, 0)), (std::vector<std::uint32_t>{0, 1, 5}));
  EXPECT_EQ(Indexes(classes.Matching(7, listing, 1)), (std::vector<std::uint32_t>{3}));
  // A class without entries ends where the one before it ends, which makes its range empty.
  EXPECT_TRUE(classes.Matching(7, listing, 2).empty());
  EXPECT_EQ(Indexes(classes.ProjectFiles(7, listing, EntryClasses::kProgram)),
            (std::vector<std::uint32_t>{4}));
  EXPECT_TRUE(classes.Matching(7, listing, 0).Holds(5));
  EXPECT_FALSE(classes.Matching(7, listing, 0).Holds(2));
}

TEST(EntryClasses, ProjectFilesByKind) {
  Listing listing =
      Made({"App.DPR", "Kasse.bpr", "Pkg.dpk", "Tool.cbproj", "Lib.BPK", "x.dproj", "y.bpl"});
  // Sorted: App.DPR Kasse.bpr Lib.BPK Pkg.dpk Tool.cbproj x.dproj y.bpl
  EntryClasses classes({});
  // In the order of the kinds: kPackage, the third, finds Pkg.dpk at 3, and the last kind finds
  // Lib.BPK at 2. Entries 5 and 6 belong to no kind.
  const std::vector<std::vector<std::uint32_t>> expected = {{0}, {1}, {3}, {4}, {2}};
  for (int kind = 0; kind < EntryClasses::kProjectKinds; ++kind) {
    EXPECT_EQ(
        Indexes(classes.ProjectFiles(1, listing, static_cast<EntryClasses::ProjectKind>(kind))),
        expected[kind])
        << kind;
  }
}

// Found once: what a listing's entries are stays for the run, deleted ones
// included; each listing has its own.
TEST(EntryClasses, KeptPerListingDeletedEntriesIncluded) {
  Listing first = Made({"a.dcu", "b.dcu"});
  Listing second = Made({"c.pas", "d.dcu"});
  EntryClasses classes({"*.DCU"});
  ClassIndexes before = classes.Matching(1, first, 0);
  first.MarkDeleted(0);
  EXPECT_EQ(Indexes(classes.Matching(1, first, 0)), (std::vector<std::uint32_t>{0, 1}));
  // The same address shows that the kept group answered; equal indexes alone could also come from
  // matching again.
  EXPECT_EQ(classes.Matching(1, first, 0).begin(), before.begin());
  EXPECT_EQ(Indexes(classes.Matching(2, second, 0)), (std::vector<std::uint32_t>{1}));
}

}  // namespace
}  // namespace kolvaxen
