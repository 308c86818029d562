// How a directory below a root is opened, checked and read on Windows, by
// the walk and by the workers that read ahead of it alike; the directories
// a worker keeps open while it uses a path through them; and the questions
// about a directory's files that workers ask ahead of a run that counts.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_DIRECTORY_READING_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_DIRECTORY_READING_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system/answers_ahead.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/platform_directories.h"
#include "platform/file_system/win32/win32_entries.h"
#include "platform/file_system/win32/win32_paths.h"

namespace kolvaxen::platform {

// Opens the directory at `path` to be listed and checked, sharing neither
// its removal nor its renaming: while the handle is open the directory stays
// where it is.
HANDLE OpenDirectory(const std::wstring& path, DWORD flags);

// Opens the directory at `path`, below the root of `root`, without
// following a reparse point, and keeps it when it is a directory to enter
// lying where it was named; INVALID_HANDLE_VALUE otherwise, with *refused
// set when it was opened but is not to be entered. Its facts in *facts.
HANDLE OpenDirectoryBelow(const std::wstring& path, const RootPlace& root,
                          OpenedDirectoryFacts* facts, bool* refused);

// Reads the whole directory at `path` into the builder; safe on any thread.
// 0, or the error that ended the search before its end.
ErrorCode ReadListing(const std::wstring& path, Listing::Builder* builder);

// A directory held open, and the directories above it up to its root, for
// as long as anyone uses a path through them: none of them can be renamed,
// removed or swapped for a link meanwhile.
class HeldDirectory {
 public:
  HeldDirectory(std::shared_ptr<const HeldDirectory> parent, HANDLE handle, std::wstring path);
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  const std::wstring& path() const { return path_; }

  // How many directories are held so in this process.
  static std::size_t count() { return count_.load(std::memory_order_relaxed); }

 private:
  const std::shared_ptr<const HeldDirectory> parent_;
  const HANDLE handle_;
  const std::wstring path_;
  static std::atomic<std::size_t> count_;
};

// A subdirectory opened, checked and read on a worker, through its parent
// held open, as the walk would open and read it. Its handle is kept for the
// walk to hold the directory with.
class Win32ReadAhead : public ReadAheadJob {
 public:
  Win32ReadAhead(std::shared_ptr<const HeldDirectory> parent, std::string_view name,
                 const RootPlace& root);
  ~Win32ReadAhead() override;

  // The directory held open, once listed; taken by the caller.
  std::shared_ptr<const HeldDirectory> TakeHeld();

  OpenedDirectoryFacts facts;  // when listed

 private:
  void Read() override;

  const std::shared_ptr<const HeldDirectory> parent_;
  const std::wstring path_;
  const RootPlace root_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// What the system answers for one file in a run that counts.
struct FileAnswer {
  ErrorCode deletion = 0;             // of the file opened for deletion
  std::optional<std::uint64_t> size;  // none when the system tells none
};

// Opening the file at `path` for deletion, as deleting it would, and closing
// it again, with its size (asked through that handle when it opens); its
// size alone. Opened as itself, never through a reparse point: a link is not
// followed, and a cloud placeholder is not fetched.
FileAnswer AnswerAt(const std::wstring& path);
std::optional<std::uint64_t> SizeAt(const std::wstring& path);

// Questions about a few files of one directory held open, asked on a worker.
class Win32Questions : public AskedQuestions {
 public:
  explicit Win32Questions(std::shared_ptr<const HeldDirectory> dir) : dir_(std::move(dir)) {}

  void Add(std::size_t index, std::string_view name) override;
  void Run() override;

  // The answer for entry `index`, one of those added.
  const FileAnswer& AnswerFor(std::size_t index) const;

  // Taken on the walking thread: the directory is let go.
  void LetGo() { dir_.reset(); }

 private:
  std::shared_ptr<const HeldDirectory> dir_;
  std::vector<std::size_t> indexes_;
  std::vector<std::wstring> names_;
  std::vector<FileAnswer> answers_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_DIRECTORY_READING_H_
