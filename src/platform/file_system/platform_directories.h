// The one seam between the real file system and the system under it: how a
// root is opened, a directory read (now, or as a job on a worker), a file
// asked about or read, a deletion done now or handed to a worker, and
// everything closed at the end. Implemented once for Linux
// (linux/posix_directories.cpp) and once for Windows
// (win32/win32_directories.cpp); in memory for the tests
// (tests/support/memory_directories.h). The directories are the nodes of
// the real file system's tree; what the system says of each is kept here,
// by its id.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_PLATFORM_DIRECTORIES_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_PLATFORM_DIRECTORIES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system/directory_tree.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/real_file_system.h"
#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

// Where a worker deletes in one directory: whatever the system needs to
// reach it safely from a worker, held until its deletions are settled.
class DeletionTarget {
 public:
  virtual ~DeletionTarget() = default;
  // Deletes `name` in the directory, on a worker: 0 or the error.
  virtual ErrorCode Delete(const char* name) = 0;
  // The job's deletions here are over (it goes on to its next directory,
  // or ends), on the worker that ran it: what the target opened for them
  // can go. Told again at the job's end.
  virtual void Finished() {}
  // Asks the root of the tree, through its handle, whether its file system
  // still answers, on a worker: 0 or why not.
  virtual ErrorCode AskRoot() = 0;
};

// What DeletionTarget::Delete answers when the directory could not be
// reached beside the walk for want of a descriptor: the deletion is done
// on the walking thread instead, as though it had not been tried.
constexpr ErrorCode kNotReachedBeside = -1;

// One directory read on a worker. The system's job holds whatever it
// needs to reach the directory from the one above it, and what it found.
class ReadAheadJob : public WorkerPool::Job {
 public:
  // Reads the directory; where `looked_up` names an entry of the listing,
  // makes the index of its folded names too (Listing::FoldNames), so that
  // the walking thread finds it made.
  void Run() final;
  enum Outcome {
    kNotRead,  // not reached now (no handle to spare, say): the walk reads it itself
    kRefused,  // not a directory the walk may enter (another mount, say)
    kListed,
  };
  Outcome outcome = kNotRead;
  Listing listing;  // when kListed
  // Why opening or reading failed, when it did: the walk is told.
  ErrorCode error = 0;
  // The job asked about the listing's files as it read it (the run's
  // AskedRule), those it names, if any: nothing is left to ask there.
  bool asked = false;
  // Where the job was asked to tell and could: whether it read from the
  // device (DeviceReadsBeside), so that a walk that reads almost nothing
  // itself still finds out that the tree is not in memory.
  std::optional<bool> read_the_device;
  // Set before the job is given to the pool (FileSystem::ReadAhead).
  FileSystem::EntryRule looked_up = nullptr;

 protected:
  // The system's part: opens and reads the directory.
  virtual void Read() = 0;
};

class PlatformDirectories {
 public:
  // What the seam may ask of its owner, handed over once.
  struct Callbacks {
    // Waits until the deletions handed over in a directory have their
    // outcomes: before its handle is closed.
    std::function<void(DirectoryId)> settle;
    // Waits for every job reading or asking ahead and takes what it found,
    // so that no worker holds a handle beyond the walk's; whether any was
    // still to be taken.
    std::function<bool()> reclaim_from_workers;
    // The outcome of an operation in a directory, passed on to the watch
    // over the target (which may find it lost).
    std::function<ErrorCode(TreeNode&, ErrorCode)> check_target;
    // Before the first job is given to the pool.
    std::function<void()> prepare_for_workers;
  };

  virtual ~PlatformDirectories() = default;

  // Once, before anything else.
  virtual void Attach(DirectoryTree& tree, WorkerPool& pool, Callbacks callbacks) = 0;

  // Opens the directory the user named at `path` as `root`; false when it
  // cannot be, with the system's reason in *error. What every call costs on
  // its file system.
  virtual bool OpenRoot(TreeNode& root, const std::string& path, ErrorCode* error) = 0;
  virtual FileSystemKind KindOf(TreeNode& root) = 0;

  // Reads the whole directory of `node` into `builder`; false when it
  // cannot be opened or read, with the system's reason in *error (left 0
  // when it is not to be entered after all: another mount, a link).
  virtual bool Read(TreeNode& node, Listing::Builder* builder, ErrorCode* error) = 0;

  // Called once, while the walk is still the only thread.
  virtual void BeforeWorkersStart() {}

  // Reading ahead: whether there is room now for a worker to read `next`,
  // with `ahead` directories read ahead that the walk has not reached yet
  // (handles, say: the window ahead keeps to what the system can hold);
  // a job that reads `node` (with `asked`, also asks about the files it
  // names), or nullptr to leave it to the walk for good; and what a
  // finished job found for `node`, taken on this thread: its outcome, the
  // listing left in the job when kListed.
  virtual bool RoomToReadAhead(TreeNode& next, std::size_t ahead) = 0;
  virtual std::unique_ptr<ReadAheadJob> NewReadAhead(TreeNode& node,
                                                     const FileSystem::AskedRule* asked) = 0;
  virtual ReadAheadJob::Outcome AdoptReadAhead(TreeNode& node, ReadAheadJob& job) = 0;
  // A subdirectory of `parent` waits to be read ahead from it, and no
  // longer does (read, given to the walk, or dropped): what `parent` holds
  // for it is still needed until then.
  virtual void AwaitedFrom(TreeNode& /*parent*/) {}
  virtual void NoLongerAwaitedFrom(TreeNode& /*parent*/) {}
  // The walk has reached `node`: every directory before it in the walk's
  // order that is not above it has been passed.
  virtual void Arrived(TreeNode& /*node*/) {}
  // FileSystem::NothingLeftIn.
  virtual void NothingLeftIn(TreeNode& /*node*/) {}

  // Asking ahead about entries `indexes` of the listed `node`; taking what
  // workers have found meanwhile; waiting for every question asked ahead
  // and taking its answer (whether any was still to be taken).
  virtual void AskAheadIn(TreeNode& node, const std::vector<std::size_t>& indexes) = 0;
  virtual void CollectAnswers() = 0;
  virtual bool WaitForAnswers() = 0;

  // The operations on entry `index` of the listed `node`, as FileSystem's.
  virtual ErrorCode PredictDeletion(TreeNode& node, std::size_t index) = 0;
  virtual std::optional<std::uint64_t> EntrySize(TreeNode& node, std::size_t index) = 0;
  virtual std::optional<std::string> ReadEntry(TreeNode& node, std::size_t index,
                                               std::size_t max_size) = 0;

  // Deletes entry `index` of `node` on this thread: 0 or the error. Where
  // a worker deletes in `node`; nullptr when it cannot be reached.
  virtual ErrorCode DeleteNow(TreeNode& node, std::size_t index) = 0;
  virtual std::unique_ptr<DeletionTarget> NewDeletionTarget(TreeNode& node) = 0;

  // Asks the open `root` whether its file system still answers, through
  // its handle: 0 or why not.
  virtual ErrorCode AskRoot(TreeNode& root) = 0;

  // Closes every handle kept for the nodes, once nothing runs on them; a
  // second time closes none.
  virtual void CloseAll() = 0;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_PLATFORM_DIRECTORIES_H_
