/*
 * Runs LineReader over text in memory: a test sets the text with Feed, then calls Read, which
 * pulls it through FromInput. The text lives in globals because the reader takes a plain function
 * pointer, which carries no state.
 */
#include "platform/console/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kolvaxen::platform {
namespace {

// Standard input as a test gives it: the text in pieces of at most three
// bytes, so that lines and CR LF pairs straddle reads; or a failure.
std::string input;
std::size_t position;
bool fail_after_input;

long FromInput(char* buffer, std::size_t size, std::string* error) {
  // The failure comes only once the whole text is handed out; without the flag, count is 0 there,
  // the end of input.
  if (position == input.size() && fail_after_input) {
    *error = "broken";
    return -1;
  }
  std::size_t count = std::min({size, input.size() - position, std::size_t{3}});
  std::copy_n(input.data() + position, count, buffer);
  position += count;
  return static_cast<long>(count);
}

class LineReaderTest : public ::testing::Test {
 protected:
  void Feed(std::string text, bool fail = false) {
    input = std::move(text);
    position = 0;
    fail_after_input = fail;
  }
  ReadResult Read(std::size_t max_kept = 100) {
    return reader_.ReadLine(&line_, max_kept, &error_);
  }

  LineReader reader_{&FromInput};
  std::string line_, error_;
};

TEST_F(LineReaderTest, LinesEndWithLfOrCrLfAndALastLineNeedsNoEnd) {
  // In pieces of three, the CR LF after "x\ry" is split between two reads.
  Feed("J\r\n\r\nja\nx\ry\r\nlast");
  for (const char* expected : {"J", "", "ja", "x\ry", "last"}) {
    ASSERT_EQ(Read(), ReadResult::kLine);
    EXPECT_EQ(line_, expected);
  }
  EXPECT_EQ(Read(), ReadResult::kEndOfInput);
  EXPECT_EQ(line_, "");
}

TEST_F(LineReaderTest, KeepsTheStartOfALongLineAndDiscardsTheRest) {
  // The last line has no LF, so the end-of-input branch has to cut the five bytes held to four.
  Feed("abcdefgh\r\nnext\nabcdefgh");
  ASSERT_EQ(Read(4), ReadResult::kLine);
  EXPECT_EQ(line_, "abcd");
  ASSERT_EQ(Read(4), ReadResult::kLine);
  EXPECT_EQ(line_, "next");
  ASSERT_EQ(Read(4), ReadResult::kLine);
  EXPECT_EQ(line_, "abcd");
}

TEST_F(LineReaderTest, FailureIsReportedWithItsReason) {
  Feed("J\npartial", true);
  ASSERT_EQ(Read(), ReadResult::kLine);
  // "partial" has been read by now, but the failure is reported instead of a line.
  EXPECT_EQ(Read(), ReadResult::kError);
  EXPECT_EQ(error_, "broken");
}

}  // namespace
}  // namespace kolvaxen::platform
