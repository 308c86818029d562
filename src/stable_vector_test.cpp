#include "stable_vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace kolvaxen {
namespace {

// What the run relies on: an element made stays where it is, whatever is
// made after it, and indexes and iteration agree across chunks.
TEST(StableVector, KeepsItsElementsWhereTheyAreAsItGrows) {
  StableVector<int, 4> vector;
  int& first = vector.emplace_back();
  first = 7;
  std::vector<int*> made{&first};
  for (int i = 1; i < 10; ++i) {
    int& element = vector.emplace_back();
    element = i;
    made.push_back(&element);
  }
  vector.resize(13);
  ASSERT_EQ(vector.size(), 13u);
  EXPECT_EQ(vector[0], 7);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(made[i], &vector[i]);
  EXPECT_EQ(vector[12], 0);  // grown by resize: default-constructed

  std::vector<int> iterated;
  for (int element : vector) iterated.push_back(element);
  EXPECT_EQ(iterated, (std::vector<int>{7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
}

}  // namespace
}  // namespace kolvaxen
