// How a directory is opened below another and read on POSIX systems, by the
// walk and by the workers that read ahead of it alike: opened by name from
// the handle above it without following a link, and read whole with
// getdents64. And the questions about a directory's files that workers ask
// ahead of a run that counts.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_READING_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_READING_H_

#include <fcntl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system/answers_ahead.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/linux/posix_directory_facts.h"
#include "platform/file_system/platform_directories.h"

namespace kolvaxen::platform {

// A directory below another: never through a link, never a terminal.
constexpr int kSubdirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Opens the directory `name` below the one open as `parent_fd` with
// kSubdirectoryOpenFlags, in one call; safe on any thread. -1 and errno
// when it fails: EXDEV when the name is the root of another mount (another
// file system, or a directory bound there), which the kernel tells from the
// parent's side before it asks that mount anything, so that a mount whose
// server is gone is known as one that answers is. Where the kernel lacks
// that call (before Linux 5.6, or a sandbox refuses it), an open as before,
// and the mount is known once opened (MountFactsOf, OnOtherMount).
int OpenSubdirectory(int parent_fd, const char* name);

// The contents of the open file `fd` when it is a plain file of at most
// `max_size` bytes: an option file the run reads, opened through its
// directory.
std::optional<std::string> ReadPlainFile(int fd, std::size_t max_size);

// Adds the entries of `size` bytes of getdents64 records, read from the
// directory open as `dir_fd`, to `builder`. An entry whose type a record
// leaves open (DT_UNKNOWN) is asked of the directory without following a
// link.
void AddDirectoryRecords(int dir_fd, const char* records, std::size_t size,
                         Listing::Builder* builder);

// Reads the whole directory open as `fd` into the builder; safe on any
// thread. 0, or the error that ended the reading before its end.
ErrorCode ReadListing(int fd, Listing::Builder* builder);

class PosixQuestions;

// A subdirectory opened and read on a worker: opened from its parent's
// handle as the walk would open it, taken only on the mount of its parent,
// and listed; with `asked`, the files it names are asked about there and
// then (questions). The handle is kept for the walk to adopt.
class PosixReadAhead : public ReadAheadJob {
 public:
  // With `tells_device_reads`, the job tells whether it read from the
  // device (read_the_device).
  PosixReadAhead(int parent_fd, std::string_view name, const MountFacts& parent_mount,
                 const FileSystem::AskedRule* asked, bool tells_device_reads)
      : parent_fd_(parent_fd),
        name_(name),
        parent_mount_(parent_mount),
        asked_(asked),
        tells_device_reads_(tells_device_reads) {}
  ~PosixReadAhead() override;

  // The directory's handle when listed; the caller owns it from then on.
  int TakeHandle() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  MountFacts mount;  // when listed
  // The answers about the files `asked` names, with the directory's facts;
  // none when it names none.
  std::unique_ptr<PosixQuestions> questions;

 private:
  void Read() override;
  void ReadAndAsk();

  const int parent_fd_;
  const std::string name_;
  const MountFacts parent_mount_;
  const FileSystem::AskedRule* const asked_;
  const bool tells_device_reads_;
  int fd_ = -1;
};

// Questions about a few entries of one directory open as `dir_fd`, asked on
// a worker: the status of each (what predicting its deletion and its size
// need), and with `with_facts` the directory's own facts.
class PosixQuestions : public AskedQuestions {
 public:
  PosixQuestions(int dir_fd, bool with_facts) : dir_fd_(dir_fd), with_facts_(with_facts) {}

  void Add(std::size_t index, std::string_view name) override;
  void Run() override;

  // The status of entry `index`, one of those added.
  const EntryStatus& StatusOf(std::size_t index) const;
  // The entries added, in the order added.
  const std::vector<std::size_t>& indexes() const { return indexes_; }

  DirectoryFacts facts;  // when with_facts

 private:
  const int dir_fd_;
  const bool with_facts_;
  std::vector<std::size_t> indexes_;
  std::string names_;  // each ended by a NUL
  std::vector<EntryStatus> statuses_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_READING_H_
