// The file system on Linux (openat2, getdents64 and statx are Linux's
// calls), reached through directory handles only.
#include "platform/file_system/linux/posix_file_system.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file_system/device_waits.h"
#include "platform/file_system/lost_file_system.h"
#include "platform/file_system/linux/posix_directory_facts.h"
#include "platform/file_system/linux/posix_directory_handles.h"
#include "platform/file_system/linux/posix_directory_reading.h"
#include "platform/file_system/real_file_system.h"

namespace kolvaxen::platform {

namespace {

// The POSIX file system: what is done with the entries of a directory,
// through the handles PosixDirectoryHandles keeps.
class PosixFileSystem : public PosixDirectoryHandles {
 public:
  PosixFileSystem(const ConcurrencyChoice& concurrency, std::optional<std::size_t> handle_budget)
      : PosixDirectoryHandles(concurrency, handle_budget) {}

  ~PosixFileSystem() override { FinishWork(); }

  ErrorCode PredictDeletion(DirectoryId id, std::size_t index) override {
    if (TargetLost() != 0) return TargetLost();
    Node* node = ListedNode(id, index);
    if (!node) return ENOENT;
    if (const EntryStatus* asked = AskedBefore(*node, index)) {
      return Noticed(*node, node->facts->PredictUnlink(*asked));
    }
    int fd = HandleOf(*node);
    if (fd < 0) return Noticed(*node, open_error_);
    if (!node->facts) node->facts = DirectoryFacts::Of(fd);
    if (node->facts->error != 0) return Noticed(*node, node->facts->error);
    // The one question about the file: its size is asked next (the tally's).
    predicted_ = Predicted{id, index,
                           EntryStatus::Of(fd, std::string(node->listing.at(index).name).c_str())};
    return Noticed(*node, node->facts->PredictUnlink(predicted_->status));
  }

  std::optional<std::uint64_t> EntrySize(DirectoryId id, std::size_t index) override {
    Node* node = TargetLost() == 0 ? ListedNode(id, index) : nullptr;
    const EntryStatus* asked = nullptr;
    if (node && predicted_ && predicted_->dir == id && predicted_->index == index) {
      asked = &predicted_->status;
    } else if (node) {
      asked = AskedBefore(*node, index);
    }
    if (asked) {
      if (Noticed(*node, asked->error) != 0) return std::nullopt;
      return asked->size;
    }
    if (!node) return std::nullopt;
    int fd = HandleOf(*node);
    struct stat status;
    if (fd < 0) {
      Noticed(*node, open_error_);
      return std::nullopt;
    }
    if (::fstatat(fd, std::string(node->listing.at(index).name).c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) != 0) {
      Noticed(*node, errno);
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
  }

  std::optional<std::string> ReadEntry(DirectoryId id, std::size_t index,
                                       std::size_t max_size) override {
    Node* node = TargetLost() == 0 ? ListedNode(id, index) : nullptr;
    if (!node || !IsRegularFile(node->listing.at(index))) return std::nullopt;
    int dir_fd = HandleOf(*node);
    if (dir_fd < 0) {
      Noticed(*node, open_error_);
      return std::nullopt;
    }
    // O_NONBLOCK: should a FIFO have taken the file's place since it was
    // listed, it must not stop the run.
    int fd = OpenAt(dir_fd, std::string(node->listing.at(index).name).c_str(), *node,
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      Noticed(*node, open_error_);
      return std::nullopt;
    }
    std::optional<std::string> contents = ReadPlainFile(fd, max_size);
    ::close(fd);
    return contents;
  }

 protected:
  ErrorCode DeleteNow(Node& node, std::size_t index) override {
    int fd = HandleOf(node);
    if (fd < 0) return open_error_;
    return Unlink(fd, std::string(node.listing.at(index).name).c_str());
  }

  std::unique_ptr<DeletionTarget> NewTarget(Node& node) override {
    int fd = HandleOf(node);
    if (fd < 0) return nullptr;
    // The handle stays open while deletions there are pending: a handle is
    // closed only after its directory has been settled.
    return std::make_unique<Target>(fd, RootOf(node).fd);
  }

  // statfs goes to the file system itself: a network or FUSE file system
  // asks its server, where the status of a file could come from a cache.
  ErrorCode AskRoot(Node& root) override { return StatusOfFileSystem(root.fd); }

  FileSystemKind KindOf(Node& root, const std::string& /*path*/) override {
    return KindOfFileSystem(root.fd);
  }

  // The questions go in small jobs side by side; the first also asks the
  // directory's facts. The handle stays open until every job is done.
  void AskAheadIn(Node& node, const std::vector<std::size_t>& indexes) override {
    // Answered already by the worker that read it ahead.
    if (!node.questions.empty()) return;
    if (node.fd < 0 || !RoomToReadAhead()) return;
    std::size_t per_job = std::max<std::size_t>(1, node.concurrency->job_size);
    node.asked_in.assign(node.listing.size(), 0);
    PrepareForWorkers();
    for (std::size_t first = 0; first < indexes.size(); first += per_job) {
      auto job = std::make_unique<PosixQuestions>(node.fd, first == 0);
      for (std::size_t i = first; i < std::min(indexes.size(), first + per_job); ++i) {
        job->Add(indexes[i], node.listing.at(indexes[i]).name);
        node.asked_in[indexes[i]] = static_cast<std::uint32_t>(node.questions.size() + 1);
      }
      Lend(node);
      asking_.push_back(Asking{&node, job.get()});
      pool().Submit(job.get(), /*urgent=*/true);
      node.questions.push_back(std::move(job));
    }
  }

  void CollectAnswers() override {
    while (!asking_.empty() && pool().IsDone(asking_.front().job)) {
      Collect(*asking_.front().node, *asking_.front().job);
      asking_.pop_front();
    }
  }

  bool WaitForAnswers() override {
    bool any = false;
    for (const Asking& asking : asking_) {
      if (asking.job->collected) continue;
      pool().Wait(asking.job);
      Collect(*asking.node, *asking.job);
      any = true;
    }
    asking_.clear();
    return any;
  }

 private:
  // No AT_REMOVEDIR: should the name have become a directory meanwhile,
  // the call fails instead of removing it.
  static ErrorCode Unlink(int fd, const char* name) {
    return ::unlinkat(fd, name, 0) == 0 ? 0 : errno;
  }

  static ErrorCode StatusOfFileSystem(int fd) {
    struct statfs status;
    return ::fstatfs(fd, &status) == 0 ? 0 : errno;
  }

  class Target : public DeletionTarget {
   public:
    Target(int fd, int root_fd) : fd_(fd), root_fd_(root_fd) {}
    ErrorCode Delete(const char* name) override { return Unlink(fd_, name); }
    ErrorCode AskRoot() override { return StatusOfFileSystem(root_fd_); }

   private:
    const int fd_;
    const int root_fd_;  // open for the whole run
  };

  // The status of entry `index` of `node` when it was asked ahead, once the
  // answer is in, with the directory's facts.
  const EntryStatus* AskedBefore(Node& node, std::size_t index) {
    if (index >= node.asked_in.size() || node.asked_in[index] == 0) return nullptr;
    PosixQuestions& first = *node.questions.front();
    PosixQuestions& job = *node.questions[node.asked_in[index] - 1];
    for (PosixQuestions* needed : {&first, &job}) {
      // Taken already: asked again for the next file, or for the size.
      if (needed->collected) continue;
      pool().Wait(needed);
      Collect(node, *needed);
    }
    if (!node.facts) node.facts = first.facts;
    return &job.StatusOf(index);
  }

  void Collect(Node& node, PosixQuestions& job) {
    if (job.collected) return;
    job.collected = true;
    TakeBack(node);
  }

  // The contents of the open file `fd` when it is a plain file of at most
  // `max_size` bytes.
  static std::optional<std::string> ReadPlainFile(int fd, std::size_t max_size) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > max_size) {
      return std::nullopt;
    }
    std::string contents(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < contents.size()) {
      ssize_t chunk = ::read(fd, contents.data() + got, contents.size() - got);
      if (chunk < 0 && errno == EINTR) continue;
      if (chunk < 0) return std::nullopt;
      if (chunk == 0) break;  // shorter than it was a moment ago
      got += static_cast<std::size_t>(chunk);
    }
    contents.resize(got);
    return contents;
  }

  struct Asking {
    Node* node;
    PosixQuestions* job;
  };
  std::deque<Asking> asking_;  // questions asked ahead, until collected

  // The status the last prediction asked on this thread.
  struct Predicted {
    DirectoryId dir;
    std::size_t index;
    EntryStatus status;
  };
  std::optional<Predicted> predicted_;
};

}  // namespace

// The kernel holds a directory's lock through each removal in it.
const bool kRemovalsInADirectoryTakeTurns = true;

// Measured: the dry run of the benchmark's warm tree takes about two thirds
// of its time on the walking thread alone.
const bool kCountingRunsAskAheadInMemory = true;

// What a network file system (NFS, SMB, sshfs and other FUSE file systems)
// or a disk answers once it is gone: its connection down, unreachable or
// timed out, the server rebooted under its handles, or the device away.
bool MayMeanFileSystemGone(ErrorCode error) {
  switch (error) {
    case ENOTCONN:
    case EIO:
    case ENODEV:
    case ENXIO:
    case ESTALE:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNABORTED:
#ifdef ESHUTDOWN
    case ESHUTDOWN:
#endif
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
#ifdef ECOMM
    case ECOMM:
#endif
      return true;
    default:
      return false;
  }
}

std::optional<std::uint64_t> BlocksThisThreadRead() {
#ifdef RUSAGE_THREAD
  rusage usage;
  if (::getrusage(RUSAGE_THREAD, &usage) == 0) return static_cast<std::uint64_t>(usage.ru_inblock);
#endif
  return std::nullopt;
}

std::unique_ptr<FileSystem> NewPosixFileSystem(std::size_t handle_budget,
                                               const ConcurrencyChoice& concurrency) {
  return std::make_unique<PosixFileSystem>(concurrency, handle_budget);
}

std::unique_ptr<FileSystem> NewRealFileSystem(ConcurrencyChoice concurrency) {
  return std::make_unique<PosixFileSystem>(concurrency, std::nullopt);
}

}  // namespace kolvaxen::platform
