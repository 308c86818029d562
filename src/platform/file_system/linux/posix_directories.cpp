// The Linux side of the real file system's seam (openat2, getdents64 and
// statx are Linux's calls): what is done with the entries of a directory,
// through the handles PosixHandles keeps, and the questions workers ask
// ahead of the walk.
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

#include "platform/file_system/answers_ahead.h"
#include "platform/file_system/device_waits.h"
#include "platform/file_system/linux/posix_directory_facts.h"
#include "platform/file_system/linux/posix_directory_reading.h"
#include "platform/file_system/linux/posix_file_system.h"
#include "platform/file_system/linux/posix_handles.h"
#include "platform/file_system/lost_file_system.h"
#include "platform/file_system/platform_directories.h"
#include "platform/file_system/real_file_system.h"
#include "platform/file_system/real_file_system_core.h"

namespace kolvaxen::platform {

namespace {

// No AT_REMOVEDIR: should the name have become a directory meanwhile, the
// call fails instead of removing it.
ErrorCode Unlink(int fd, const char* name) { return ::unlinkat(fd, name, 0) == 0 ? 0 : errno; }

// statfs goes to the file system itself: a network or FUSE file system
// asks its server, where the status of a file could come from a cache.
ErrorCode StatusOfFileSystem(int fd) {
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

// Where the directory's handle was closed: the worker reopens it along
// `path` before its first deletion and closes it after the last; the path
// is given back when the deletions there are settled.
class ReopeningTarget : public DeletionTarget {
 public:
  ReopeningTarget(PosixHandles& handles, ReopeningPath path, int root_fd)
      : handles_(handles), path_(std::move(path)), root_fd_(root_fd) {}
  ~ReopeningTarget() override {
    Finished();
    handles_.Reopened(path_);
  }
  ErrorCode Delete(const char* name) override {
    if (!reopened_) {
      reopened_ = true;
      fd_ = ReopenAlong(path_, &error_);
    }
    return fd_ >= 0 ? Unlink(fd_, name) : error_;
  }
  void Finished() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ErrorCode AskRoot() override { return StatusOfFileSystem(root_fd_); }

 private:
  PosixHandles& handles_;
  ReopeningPath path_;
  const int root_fd_;
  bool reopened_ = false;
  int fd_ = -1;
  ErrorCode error_ = 0;
};

class PosixDirectories final : public PlatformDirectories {
 public:
  // `figures`, where given, are told when everything is closed.
  PosixDirectories(std::optional<std::size_t> handle_budget, HandleFigures* figures)
      : handles_(handle_budget), figures_(figures) {}

  void Attach(DirectoryTree& tree, WorkerPool& pool, Callbacks callbacks) override {
    pool_ = &pool;
    callbacks_ = std::move(callbacks);
    // Taken: the handle its questions were asked through is free again.
    answers_ = std::make_unique<AnswersAhead>(pool, [this](DirectoryId dir, AskedQuestions&) {
      handles_.Return(handles_.Of((*tree_)[dir]));
    });
    tree_ = &tree;
    handles_.Attach(tree, pool,
                    PosixHandles::Callbacks{callbacks_.settle, callbacks_.reclaim_from_workers});
  }

  // The user named this directory: a link here is followed. A root's
  // handle stays open for the whole run; it is never opened again.
  bool OpenRoot(TreeNode& root, const std::string& path, ErrorCode* error) override {
    if (handles_.OpenRoot(handles_.Of(root), path)) return true;
    *error = errno;
    return false;
  }

  FileSystemKind KindOf(TreeNode& root) override { return KindOfFileSystem(handles_.Of(root).fd); }

  // A directory refused when first opened (another mount) is passed over
  // on purpose; any other failure is the system's.
  bool Read(TreeNode& node, Listing::Builder* builder, ErrorCode* error) override {
    PosixHandle& handle = handles_.Of(node);
    if (handle.parent) ++read_by_the_walk_;
    int fd = handles_.Open(handle);
    if (fd < 0) {
      if (!handle.refused) *error = handles_.open_error();
      return false;
    }
    *error = ReadListing(fd, builder);
    return *error == 0;
  }

  void BeforeWorkersStart() override { handles_.GrowTableOfOpenFiles(); }

  // A directory whose parent was closed meanwhile is left to the walk
  // (NewReadAhead): there is nothing to wait for.
  bool RoomToReadAhead(TreeNode& next, std::size_t ahead) override {
    const PosixHandle& parent = *handles_.Of(next).parent;
    return parent.fd < 0 || (handles_.RoomForWorkers() && ahead < handles_.MostAhead() &&
                             handles_.RoomToReadAheadFrom(parent));
  }

  std::unique_ptr<ReadAheadJob> NewReadAhead(TreeNode& node,
                                             const FileSystem::AskedRule* asked) override {
    PosixHandle& handle = handles_.Of(node);
    PosixHandle& parent = *handle.parent;
    if (parent.fd < 0 || handle.refused) return nullptr;
    handles_.Lend(parent);
    handles_.ReadingAhead();
    return std::make_unique<PosixReadAhead>(
        parent.fd, node.name, parent.mount, asked,
        node.concurrency->turns_when_reads_wait && node.concurrency->jobs_tell_device_reads);
  }

  void AwaitedFrom(TreeNode& parent) override { ++handles_.Of(parent).awaited; }
  void NoLongerAwaitedFrom(TreeNode& parent) override { --handles_.Of(parent).awaited; }
  void NothingLeftIn(TreeNode& node) override { handles_.Demote(handles_.Of(node)); }

  ReadAheadJob::Outcome AdoptReadAhead(TreeNode& node, ReadAheadJob& job) override {
    auto& read = static_cast<PosixReadAhead&>(job);
    ReadAheadJob::Outcome outcome = handles_.Adopt(handles_.Of(node), read);
    if (outcome == ReadAheadJob::kListed && read.questions) {
      // Answered on the worker: nothing to wait for, no handle lent.
      const std::vector<std::size_t> indexes = read.questions->indexes();
      answers_->Adopt(node, read.listing.size(), std::move(read.questions), indexes);
    }
    return outcome;
  }

  // The questions go in small jobs side by side; the first also asks the
  // directory's facts. The handle stays open until every job is done.
  void AskAheadIn(TreeNode& node, const std::vector<std::size_t>& indexes) override {
    // Answered already by the worker that read it ahead.
    if (answers_->AskedIn(node)) return;
    PosixHandle& handle = handles_.Of(node);
    if (handle.fd < 0 || !handles_.RoomForWorkers()) return;
    callbacks_.prepare_for_workers();
    answers_->Ask(node, indexes, std::max<std::size_t>(1, node.concurrency->job_size),
                  [this, &handle](bool first) {
                    handles_.Lend(handle);
                    return std::make_unique<PosixQuestions>(handle.fd, first);
                  });
  }

  void CollectAnswers() override { answers_->CollectDone(); }
  bool WaitForAnswers() override { return answers_->CollectAll(); }

  ErrorCode PredictDeletion(TreeNode& node, std::size_t index) override {
    std::optional<DirectoryFacts>& facts = FactsOf(node);
    if (const EntryStatus* asked = AskedBefore(node, index)) {
      return callbacks_.check_target(node, facts->PredictUnlink(*asked));
    }
    int fd = handles_.Open(handles_.Of(node));
    if (fd < 0) return callbacks_.check_target(node, handles_.open_error());
    if (!facts) facts = DirectoryFacts::Of(fd);
    if (facts->error != 0) return callbacks_.check_target(node, facts->error);
    // The one question about the file: its size is asked next (the tally's).
    predicted_ = Predicted{node.id, index,
                           EntryStatus::Of(fd, std::string(node.listing.at(index).name).c_str())};
    return callbacks_.check_target(node, facts->PredictUnlink(predicted_->status));
  }

  std::optional<std::uint64_t> EntrySize(TreeNode& node, std::size_t index) override {
    const EntryStatus* asked = nullptr;
    if (predicted_ && predicted_->dir == node.id && predicted_->index == index) {
      asked = &predicted_->status;
    } else {
      asked = AskedBefore(node, index);
    }
    if (asked) {
      if (callbacks_.check_target(node, asked->error) != 0) return std::nullopt;
      return asked->size;
    }
    int fd = handles_.Open(handles_.Of(node));
    struct stat status;
    if (fd < 0) {
      callbacks_.check_target(node, handles_.open_error());
      return std::nullopt;
    }
    if (::fstatat(fd, std::string(node.listing.at(index).name).c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) != 0) {
      callbacks_.check_target(node, errno);
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
  }

  std::optional<std::string> ReadEntry(TreeNode& node, std::size_t index,
                                       std::size_t max_size) override {
    PosixHandle& handle = handles_.Of(node);
    int dir_fd = handles_.Open(handle);
    if (dir_fd < 0) {
      callbacks_.check_target(node, handles_.open_error());
      return std::nullopt;
    }
    // O_NONBLOCK: should a FIFO have taken the file's place since it was
    // listed, it must not stop the run.
    int fd = handles_.OpenAt(dir_fd, std::string(node.listing.at(index).name).c_str(), handle,
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      callbacks_.check_target(node, handles_.open_error());
      return std::nullopt;
    }
    std::optional<std::string> contents = ReadPlainFile(fd, max_size);
    ::close(fd);
    return contents;
  }

  ErrorCode DeleteNow(TreeNode& node, std::size_t index) override {
    int fd = handles_.Open(handles_.Of(node));
    if (fd < 0) return handles_.open_error();
    return Unlink(fd, std::string(node.listing.at(index).name).c_str());
  }

  // The handle stays open while deletions there are pending: a handle is
  // closed only after its directory has been settled.
  // One closed since is reopened by the worker where it can be.
  std::unique_ptr<DeletionTarget> NewDeletionTarget(TreeNode& node) override {
    PosixHandle& handle = handles_.Of(node);
    int root_fd = handles_.Of(DirectoryTree::RootOf(node)).fd;
    if (handle.fd < 0) {
      if (std::optional<ReopeningPath> path = handles_.PathToReopen(handle)) {
        return std::make_unique<ReopeningTarget>(handles_, std::move(*path), root_fd);
      }
      if (handle.identified) ++reopened_by_the_walk_;
    }
    int fd = handles_.Open(handle);
    if (fd < 0) return nullptr;
    return std::make_unique<Target>(fd, root_fd);
  }

  ErrorCode AskRoot(TreeNode& root) override { return StatusOfFileSystem(handles_.Of(root).fd); }

  void CloseAll() override {
    handles_.CloseAll(*pool_);
    if (figures_) {
      *figures_ = {handles_.most_held(), read_by_the_walk_, reopened_by_the_walk_,
                   handles_.reopened()};
    }
  }

 private:
  // The facts of the directory of `node`, asked by the first question
  // asked ahead there or by the first predicted deletion.
  std::optional<DirectoryFacts>& FactsOf(const TreeNode& node) {
    if (node.id >= facts_.size()) facts_.resize(node.id + 1);
    return facts_[node.id];
  }

  // The status of entry `index` of `node` when it was asked ahead, once the
  // answer is in, with the directory's facts.
  const EntryStatus* AskedBefore(TreeNode& node, std::size_t index) {
    auto* job = static_cast<PosixQuestions*>(answers_->Answered(node, index, /*and_first=*/true));
    if (!job) return nullptr;
    std::optional<DirectoryFacts>& facts = FactsOf(node);
    if (!facts) facts = static_cast<PosixQuestions&>(answers_->First(node)).facts;
    return &job->StatusOf(index);
  }

  PosixHandles handles_;
  HandleFigures* const figures_;
  std::size_t read_by_the_walk_ = 0;
  std::size_t reopened_by_the_walk_ = 0;
  DirectoryTree* tree_ = nullptr;
  WorkerPool* pool_ = nullptr;
  Callbacks callbacks_;
  std::unique_ptr<AnswersAhead> answers_;
  std::deque<std::optional<DirectoryFacts>> facts_;  // by directory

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

const ErrorCode kListedEntryGone = ENOENT;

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
                                               const ConcurrencyChoice& concurrency,
                                               HandleFigures* figures) {
  return std::make_unique<RealFileSystem>(
      std::make_unique<PosixDirectories>(handle_budget, figures), concurrency);
}

std::unique_ptr<FileSystem> NewRealFileSystem(ConcurrencyChoice concurrency) {
  return std::make_unique<RealFileSystem>(std::make_unique<PosixDirectories>(std::nullopt, nullptr),
                                          concurrency);
}

}  // namespace kolvaxen::platform
