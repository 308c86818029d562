// Lines from a byte stream such as standard input, read ahead in blocks:
// standard input belongs to this process alone, so what was read beyond one
// line is simply kept for the next.
#ifndef KOLVAXEN_PLATFORM_LINE_READER_H_
#define KOLVAXEN_PLATFORM_LINE_READER_H_

#include <cstddef>
#include <string>

#include "platform/console/standard_streams.h"

namespace kolvaxen::platform {

class LineReader {
 public:
  // Reads up to `size` bytes into `buffer`: how many it read, 0 at the end of
  // input, or -1 on failure with the reason in *error.
  using Source = long (*)(char* buffer, std::size_t size, std::string* error);

  explicit LineReader(Source source) : source_(source) {}

  // One line without its line end (LF, or CR LF). Keeps at most `max_kept`
  // bytes of a longer line and discards the rest of it. A last line without
  // a line end still counts as a line.
  ReadResult ReadLine(std::string* line, std::size_t max_kept, std::string* error);

 private:
  Source source_;
  char buffer_[4096];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_LINE_READER_H_
