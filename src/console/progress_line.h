// The progress line of a long run: one line on standard error, when that is
// a terminal and the listing is off, telling which pattern is being walked
// and how far that walk has got. It appears once the cleaning has lasted
// about half a second, is redrawn in place at most about ten times a second,
// and is cleared before anything else is written and at the end, so that
// the screen ends as it would without it. Failures to write it are ignored:
// it is no output of the run.
#ifndef KOLVAXEN_CONSOLE_PROGRESS_LINE_H_
#define KOLVAXEN_CONSOLE_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console/standard_streams.h"

namespace kolvaxen {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Where the line goes and how time is told: standard error and the steady
  // clock, unless a test says otherwise.
  struct Terminal {
    std::size_t (*width)();  // columns; 0 when unknown
    void (*write)(std::string_view text);
    Clock::time_point (*now)();
  };
  static Terminal StandardError();

  static constexpr std::chrono::milliseconds kFirstAfter{500};
  static constexpr std::chrono::milliseconds kRedrawAfter{100};

  // Whether a run shows the line: standard error is a terminal, the listing
  // (V) is off, and no question of this run is left open on the screen (it
  // is when its answer came from elsewhere than a terminal, which would have
  // echoed the line end), as the line is drawn from the start of a line.
  static bool Wanted(bool asked);

  // From now on the line may appear; it is the one line the console clears
  // before it writes anything.
  ProgressLine(Terminal terminal, platform::Charset charset, bool dry_run);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The walk for pattern number `place` (from 1) of `count` begins.
  void BeginPattern(std::size_t place, std::size_t count, const std::string& pattern);
  // The walk has reached another directory.
  void DirectoryReached() {
    ++directories_;
    Tick();
  }
  // The walk has handed over another file for deletion (in a dry run, one
  // that would go). The clock is asked now and then, for a directory of
  // many files.
  void FileDeleted() {
    if ((++files_ & 1023) == 0) Tick();
  }

  // Takes the line off the screen, if it is there.
  void Clear();
  // After an interruption: takes the line off the screen, if it is there,
  // and with it what the terminal echoed after it for the key (Ctrl-C
  // shows as "^C"): the whole width is cleared.
  void ClearInterrupted();

  // Clears the line of the run, if any: the console calls it before it
  // writes.
  static void ClearCurrent() {
    if (current_) current_->Clear();
  }

 private:
  void Tick();
  void Draw();
  // Blanks over `columns` columns from the start of the line, and back.
  void Blank(std::size_t columns);
  std::size_t Width() const;
  std::string Text() const;

  static ProgressLine* current_;

  Terminal terminal_;
  platform::Charset charset_;
  bool dry_run_;
  Clock::time_point next_draw_;
  std::size_t place_ = 0;
  std::size_t count_ = 0;
  std::string pattern_;  // as shown
  std::uint64_t directories_ = 0;
  std::uint64_t files_ = 0;
  std::string drawn_;  // what stands on the screen now
  std::size_t drawn_columns_ = 0;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CONSOLE_PROGRESS_LINE_H_
