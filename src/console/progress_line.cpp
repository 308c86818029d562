/*
 * Keeps a count of directories and files on a single terminal row by returning to its start and
 * overwriting it. Counting calls end in Tick, which asks the clock and lets Draw build, cut and
 * write the text only once the next drawing time is reached. Draw and Blank share the record of
 * what stands on the row and how wide it is, which decides what must be padded or erased.
 * Construction registers the object as the current one, through which the static clearing call
 * reaches it.
 */
#include "console/progress_line.h"

#include <algorithm>

#include "console/console.h"
#include "flags.h"
#include "messages.h"

namespace kolvaxen {
namespace {

// Without a width from the terminal, the classic one.
constexpr std::size_t kUsualWidth = 80;

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The start of `text` that takes at most `columns` columns on a terminal of
// `charset`, cut between characters, and how many it takes. Under UTF-8
// each character takes one; elsewhere each byte does.
std::string_view Fitting(std::string_view text, platform::Charset charset, std::size_t columns,
                         std::size_t* taken) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (charset == platform::Charset::kUtf8 && IsContinuation(text[i])) continue;
    // Tested only at the first byte of a character, so the cut never splits one: with one column,
    // "üb" gives both bytes of "ü" and stops at "b".
    if (used == columns) {
      *taken = used;
      return text.substr(0, i);
    }
    ++used;
  }
  *taken = used;
  return text;
}

// A count as German writes it: "1.234.567".
std::string Grouped(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in where the digits left are a multiple of three: for 1234567 before index 1 (six
    // left) and index 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back('.');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string Message(const char* utf8) { return platform::MessageText(utf8); }

}  // namespace

ProgressLine* ProgressLine::current_ = nullptr;

ProgressLine::Terminal ProgressLine::StandardError() {
  return Terminal{&platform::ErrorTerminalWidth, &platform::WriteStandardErrorText, &Clock::now};
}

bool ProgressLine::Wanted(bool asked) {
  if (!platform::ErrorTerminal() || Verbose) return false;
  return !(asked && platform::OutputTerminal() && !platform::InputIsTerminal());
}

ProgressLine::ProgressLine(Terminal terminal, platform::Charset charset, bool dry_run)
    : terminal_(terminal),
      charset_(charset),
      dry_run_(dry_run),
      next_draw_(terminal.now() + kFirstAfter) {
  current_ = this;
}

ProgressLine::~ProgressLine() {
  Clear();
  // Another line may have registered since; its entry must stay.
  if (current_ == this) current_ = nullptr;
}

void ProgressLine::BeginPattern(std::size_t place, std::size_t count, const std::string& pattern) {
  place_ = place;
  count_ = count;
  pattern_ = ShownOnTerminal(pattern, charset_);
  directories_ = 0;
  files_ = 0;
  Tick();
}

void ProgressLine::Clear() {
  if (!drawn_.empty()) Blank(drawn_columns_);
}

void ProgressLine::ClearInterrupted() {
  if (!drawn_.empty()) Blank(std::max(drawn_columns_, Width() - 1));
}

void ProgressLine::Blank(std::size_t columns) {
  terminal_.write("\r" + std::string(columns, ' ') + "\r");
  // Empty text marks the row as blank, so a second Clear writes nothing and the next Draw writes
  // even an unchanged text.
  drawn_.clear();
  drawn_columns_ = 0;
}

// Never 0, so callers can subtract one without wrapping round.
std::size_t ProgressLine::Width() const {
  std::size_t width = terminal_.width();
  return width == 0 ? kUsualWidth : width;
}

void ProgressLine::Tick() {
  Clock::time_point now = terminal_.now();
  if (now < next_draw_) return;
  // Counted from now, not from the missed time, so a long pause brings one redraw and no burst.
  next_draw_ = now + kRedrawAfter;
  Draw();
}

void ProgressLine::Draw() {
  // Standard output goes first: the line stands below it.
  if (OutputHeld()) FlushOutput();
  // One column short of the width: a line that fills it would wrap.
  std::size_t columns = 0;
  std::string text(Fitting(Text(), charset_, Width() - 1, &columns));
  if (text == drawn_) return;
  std::string bytes = "\r" + text;
  // Spaces cover the old tail: 51 columns over 53 need two.
  if (drawn_columns_ > columns) bytes.append(drawn_columns_ - columns, ' ');
  terminal_.write(bytes);
  drawn_ = std::move(text);
  // The widest extent is kept until Blank, so clearing also covers the padding.
  drawn_columns_ = std::max(drawn_columns_, columns);
}

std::string ProgressLine::Text() const {
  const char* files;
  if (dry_run_) {
    files = files_ == 1 ? messages::kProgressFileWouldGo : messages::kProgressFilesWouldGo;
  } else {
    files = files_ == 1 ? messages::kProgressFileGone : messages::kProgressFilesGone;
  }
  return Message(messages::kProgressPattern) + std::to_string(place_) + "/" +
         std::to_string(count_) + " " + pattern_ + ": " + Grouped(directories_) +
         Message(directories_ == 1 ? messages::kProgressDirectory
                                   : messages::kProgressDirectories) +
         Grouped(files_) + Message(files);
}

}  // namespace kolvaxen
