/*
 * Cuts a byte stream into lines, refilling buffer_ from source_ only when start_ has caught up
 * with end_. Bytes after a newline wait between the two for the next call, so successive lines
 * must come from the same reader.
 */
#include "platform/console/line_reader.h"

#include <algorithm>
#include <cstring>

namespace kolvaxen::platform {

ReadResult LineReader::ReadLine(std::string* line, std::size_t max_kept, std::string* error) {
  line->clear();
  bool any = false;
  for (;;) {
    if (start_ == end_) {
      long got = source_(buffer_, sizeof buffer_, error);
      if (got < 0) return ReadResult::kError;
      if (got == 0) {
        if (!any) return ReadResult::kEndOfInput;
        if (line->size() > max_kept) line->resize(max_kept);
        return ReadResult::kLine;
      }
      start_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    any = true;
    const char* newline =
        static_cast<const char*>(std::memchr(buffer_ + start_, '\n', end_ - start_));
    std::size_t stop = newline ? static_cast<std::size_t>(newline - buffer_) : end_;
    // One byte beyond max_kept is kept, so that a CR before the LF can be
    // told from the line's own bytes.
    std::size_t room = max_kept + 1 > line->size() ? max_kept + 1 - line->size() : 0;
    // With max_kept 4, "next\r" is held whole and loses its CR below, while "abcdefgh" is held as
    // "abcde" and later cut to "abcd".
    line->append(buffer_ + start_, std::min(room, stop - start_));
    start_ = newline ? stop + 1 : end_;
    if (newline) {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      if (line->size() > max_kept) line->resize(max_kept);
      return ReadResult::kLine;
    }
  }
}

}  // namespace kolvaxen::platform
