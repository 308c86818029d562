// The console's output held back and written in whole pieces: a write per
// line or per directory where someone may watch it (a terminal, a Windows
// console), blocks where no one does (a file, a pipe). What must not happen
// before its line is out (a file's deletion, listed with its name) waits for
// the bytes written before it, and is dropped when they cannot be written:
// nothing is done after a failed write.
#ifndef KOLVAXEN_CONSOLE_HELD_OUTPUT_H_
#define KOLVAXEN_CONSOLE_HELD_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvaxen {

class HeldOutput {
 public:
  // Writes `bytes` at once, all or some; false on failure, with how many
  // went in *written and the reason in *error.
  using Sink =
      std::function<bool(std::string_view bytes, std::size_t* written, std::string* error)>;

  // Where no one watches, a write goes once this much is held.
  static constexpr std::size_t kBlock = 64 * 1024;

  // `watched`: the output is a terminal, written at each directory.
  HeldOutput(Sink sink, bool watched) : sink_(std::move(sink)), watched_(watched) {}

  // Holds `bytes`; a full block goes at once. False when a write failed.
  bool Add(std::string_view bytes, std::string* error);

  // Runs `action` once every byte added so far is out; at once when none is
  // held.
  void After(std::function<void()> action);

  // Where the bytes added so far end, counted over the whole output: marks
  // for AfterEach.
  std::uint64_t Mark() const { return added_; }

  // Many things in one action, each waiting for the bytes before its mark
  // (ascending, from Mark): runs `action(n)` for all of them once they are
  // out, at once when they are; when a write fails, for the first n whose
  // bytes went, and never for the rest.
  void AfterEach(std::vector<std::uint64_t> marks, std::function<void(std::size_t)> action);

  // The walk moves to the next directory: what is held goes when someone
  // watches or something waits for it. False when a write failed.
  bool AtNextDirectory(std::string* error);

  // Everything held goes, and what waited for it runs: as far as the bytes
  // went when the write fails midway. False then.
  bool Flush(std::string* error);

  bool Waiting() const { return !waiting_.empty(); }
  bool Empty() const { return bytes_.empty() && waiting_.empty(); }

 private:
  // An action waiting for the bytes up to `end` (a mark), or, with marks,
  // its things each for the bytes up to its own.
  struct Action {
    std::uint64_t end;
    std::function<void()> run;
    std::vector<std::uint64_t> marks;
    std::function<void(std::size_t)> run_each;
  };
  // How many of `marks` are at or before `out`.
  static std::size_t OutOf(const std::vector<std::uint64_t>& marks, std::uint64_t out);

  Sink sink_;
  const bool watched_;
  std::string bytes_;
  std::uint64_t added_ = 0;    // bytes, over the whole output
  std::uint64_t written_ = 0;  // of them, those that went
  bool failed_ = false;        // a write failed: nothing more waits
  std::vector<Action> waiting_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CONSOLE_HELD_OUTPUT_H_
