/*
 * Runs every tag of a shared table through IsLink, with the reparse point attribute and without
 * it.
 */
#include "platform/file_system/reparse_points.h"

#include <gtest/gtest.h>

#include "platform/file_system/file_system.h"
#include "reparse_tag_cases.h"

namespace kolvaxen {
namespace {

using platform::IsLink;
using platform::kReparsePointAttribute;
using testing::ReparseTagCase;

class ReparseTag : public ::testing::TestWithParam<ReparseTagCase> {};

TEST_P(ReparseTag, MakesALinkOnlyWhenANameSurrogateOrNotTold) {
  const ReparseTagCase& c = GetParam();
  // With the attribute set the tag alone decides: 0, or any tag with bit 0x20000000, makes a link,
  // whatever other attribute stands beside it.
  EXPECT_EQ(IsLink(kReparsePointAttribute | kDirectory, c.tag), c.is_link);
  EXPECT_EQ(IsLink(kReparsePointAttribute | kArchive, c.tag), c.is_link);
  // Without the attribute the entry is no reparse point, whatever stands
  // where a tag would.
  EXPECT_FALSE(IsLink(kDirectory, c.tag));
  EXPECT_FALSE(IsLink(kArchive, c.tag));
}

// Each case needs a name of its own, as googletest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Tags, ReparseTag, ::testing::ValuesIn(testing::kReparseTagCases),
                         [](const auto& info) { return testing::ReparseTagCaseName(info.param); });

}  // namespace
}  // namespace kolvaxen
