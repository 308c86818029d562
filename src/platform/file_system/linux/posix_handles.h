// The directory handles of the Linux file system: how each directory below
// a root is opened from the one above it and checked, how many handles stay
// open, and the handles workers borrow. A part of its own: told how to
// settle a directory's deletions and how to take back what workers hold
// through the callbacks it is handed, never by calling up.
//
// Each directory is opened with openat(parent, name, O_NOFOLLOW) from the
// directory above it and checked to be the same directory (device and
// inode) whenever it is opened again, so a directory swapped for a link or
// moved away is never acted on. A directory that is the root of another
// mount than the one above it (a file system or a bind mount placed there)
// is refused, so the walk keeps to the mounts of the tree; the root itself
// may be a mount point. A bounded number of handles below the roots is open
// at a time, as many as the process has free under its limit on open files
// when the run starts: then every directory of a usual work tree stays open
// for all patterns of the run. When the budget is spent, the least recently
// used handle is closed, and reopened when needed again: from below through
// "..", or from above by name. Workers reading ahead borrow handles from the
// budget; the walk owns it, and takes back what they hold when it runs out
// (MakeRoom). A directory read ahead is opened only where the handles open
// and those being opened leave it room, and a handle that subdirectories
// still wait to be read ahead from is closed only for the walk's own need,
// so that the window ahead never outruns the budget.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_POSIX_HANDLES_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_POSIX_HANDLES_H_

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system/directory_tree.h"
#include "platform/file_system/linux/handles_closed_beside.h"
#include "platform/file_system/linux/posix_directory_facts.h"
#include "platform/file_system/linux/posix_directory_reading.h"
#include "platform/file_system/linux/reopening_path.h"
#include "platform/file_system/worker_pool.h"
#include "stable_vector.h"

namespace kolvaxen::platform {

// The handle of one directory of the tree.
struct PosixHandle {
  TreeNode* node = nullptr;
  PosixHandle* parent = nullptr;  // none for a root
  int fd = -1;
  PosixHandle* newer = nullptr;  // neighbours among the open handles, by last use
  PosixHandle* older = nullptr;
  // Where the directory first opened here sits, taken when it is first
  // opened; every later opening must be the same directory.
  bool identified = false;
  // Refused when first opened (the root of another mount): never opened
  // again.
  bool refused = false;
  MountFacts mount;
  // Workers' jobs using this handle: subdirectories read ahead from it,
  // questions asked in it.
  std::size_t readers = 0;
  // Subdirectories waiting to be read ahead from it: closed, it would
  // leave them to the walk.
  std::size_t awaited = 0;
};

class PosixHandles {
 public:
  struct Callbacks {
    // Before a directory's handle is closed: its deletions settled.
    std::function<void(DirectoryId)> settle;
    // When the walk has run out of handles: every job reading or asking
    // ahead waited for and taken; whether any was.
    std::function<bool()> reclaim_from_workers;
  };

  // Without a budget, as many handles as the limit on open files leaves.
  explicit PosixHandles(std::optional<std::size_t> budget);
  // Closes what is still open, on this thread.
  ~PosixHandles();
  PosixHandles(const PosixHandles&) = delete;
  PosixHandles& operator=(const PosixHandles&) = delete;

  void Attach(DirectoryTree& tree, WorkerPool& pool, Callbacks callbacks) {
    tree_ = &tree;
    pool_ = &pool;
    closed_beside_.Attach(pool);
    callbacks_ = std::move(callbacks);
  }

  // The handle of `node`, kept from its first use on.
  PosixHandle& Of(const TreeNode& node);

  // Opens `root` at the path the user named (a link there is followed); it
  // stays open for the whole run. False with errno when it cannot be.
  bool OpenRoot(PosixHandle& root, const std::string& path);

  // The open handle of `handle`, opening it if need be; -1 when the
  // directory cannot be opened or is no longer the one first seen there,
  // with the reason in open_error() (none when refused).
  int Open(PosixHandle& handle);
  ErrorCode open_error() const { return open_error_; }

  // openat from `base` (a directory, unless `flags` say otherwise), making
  // room when the process has run out of handles; the error of a failure
  // in open_error().
  int OpenAt(int base_fd, const char* name, const PosixHandle& base,
             int flags = kSubdirectoryOpenFlags);

  // Whether workers may hold one more job's handles (reading ahead, asking,
  // reopening): what they hold keeps to half the budget, and only where the
  // other half leaves the walk its chain and a file to read.
  bool RoomForWorkers() const;

  // The way for a worker to reopen `handle`, which is closed, from the
  // nearest open directory above it (lent until the path is given back):
  // none where a directory on the way was never opened or was refused
  // (the first opening is the walk's), or where the budget leaves no room
  // for what the worker holds.
  std::optional<ReopeningPath> PathToReopen(PosixHandle& handle);
  // The worker is done with `path` and has closed what it reopened; on
  // this thread.
  void Reopened(ReopeningPath& path);

  // Nothing is left to do in `handle`'s directory as far as the walk can
  // tell (FileSystem::NothingLeftIn): if open, it counts as used longest
  // ago, and is the first to be closed for room unless used again, so that
  // the budget keeps the directories where later patterns delete.
  void Demote(PosixHandle& handle);

  // A worker's job reads or asks through `handle`: it is not closed until
  // the job is returned.
  void Lend(PosixHandle& handle);
  void Return(PosixHandle& handle);

  // Room within the budget for one more subdirectory read ahead from
  // `parent`: the handles open and those being opened ahead keep to the
  // budget together, the least recently used one that nothing needs closed
  // if need be. False when none can be.
  bool RoomToReadAheadFrom(const PosixHandle& parent);
  // How many directories read ahead may wait for the walk: their handles
  // and those of the directories they were read from stay within the
  // budget beside the walk's own and the workers'.
  std::size_t MostAhead() const { return std::max<std::size_t>(1, budget_ / 4); }
  // A subdirectory being read ahead from its lent parent holds one handle
  // more, until it is adopted.
  void ReadingAhead() {
    ++reads_;
    NoteHeld();
  }
  // Takes the outcome of reading `handle` ahead (its parent returned):
  // the handle by the same rules as the walk's own, the listing when the
  // handle is taken.
  ReadAheadJob::Outcome Adopt(PosixHandle& handle, PosixReadAhead& read);

  // The kernel grows a process's table of open files by doubling it, and
  // once threads share the table each growth waits for an RCU grace
  // period (milliseconds) with the walk standing still. Grown here, while
  // the walk is still alone, it fits the whole budget of handles at once.
  void GrowTableOfOpenFiles();

  // Closes every handle, where `pool` has workers beside them in parts.
  void CloseAll(WorkerPool& pool);

  // The most handles below the roots held at once, open, being opened by a
  // read ahead or reopened by a worker, or being closed beside the walk:
  // never beyond the budget.
  std::size_t most_held() const { return most_held_; }
  // How many directories were opened again, here or by workers, after
  // their handle had been closed.
  std::size_t reopened() const { return reopened_; }

 private:
  static std::size_t Budget();
  bool ReopenFromBelow(PosixHandle& handle);
  void OpenFromAbove(PosixHandle& handle);
  bool MakeRoom(const PosixHandle* keep);
  bool TakeOpened(PosixHandle& handle, int fd, const PosixHandle& base);
  bool Admits(PosixHandle& handle, int fd);
  void Touch(PosixHandle& handle);
  void Forget(PosixHandle& handle);
  bool RoomForOne(const PosixHandle* keep, bool even_awaited);
  bool SettleReopenings();
  void CloseBeside(const PosixHandle* keep, std::size_t count);
  bool CloseLeastRecentlyUsed(const PosixHandle* keep, bool even_awaited);
  PosixHandle* LeastRecentlyUsed(const PosixHandle* keep, bool even_awaited);
  int LetGo(PosixHandle& handle);
  // Open, being opened by a read ahead, reopened by a worker, or being
  // closed beside the walk.
  std::size_t Held() const {
    return open_count_ + reads_ + Reopening(reopening_) + closed_beside_.pending();
  }
  // What workers reopening may hold at once, of `reserved` for the paths
  // lent: a deletion job holds what one path holds at a time, and no more
  // jobs run at once than the pool has workers. A walk far ahead of its
  // deletions lends many more paths than that.
  std::size_t Reopening(std::size_t reserved) const {
    std::size_t running = pool_ ? std::max<std::size_t>(1, pool_->MostWorkers()) : 1;
    return std::min(reserved, kHeldByAWorkerAtOnce * running);
  }
  void NoteHeld() { most_held_ = std::max(most_held_, Held()); }

  // What a worker reopening holds at once: a step and the next.
  static constexpr std::size_t kHeldByAWorkerAtOnce = 2;

  const std::size_t budget_;
  DirectoryTree* tree_ = nullptr;
  WorkerPool* pool_ = nullptr;
  Callbacks callbacks_;
  StableVector<PosixHandle> table_;  // by directory id
  ErrorCode open_error_ = 0;         // why Open last failed
  std::size_t open_count_ = 0;       // handles below the roots
  std::size_t reads_ = 0;            // directories being read ahead
  std::size_t borrowed_ = 0;         // handles below the roots that workers use
  std::size_t reopening_ = 0;        // lent to workers reopening (ReopeningPath::held)
  // The directories they reopen, until given back or settled.
  std::vector<DirectoryId> reopening_in_;
  std::size_t most_held_ = 0;  // of Held()
  std::size_t reopened_ = 0;
  bool taking_back_ = false;       // in MakeRoom
  bool met_the_limit_ = false;     // the process ran out of descriptors (MakeRoom)
  PosixHandle* newest_ = nullptr;  // the open handles below the roots, by last use
  PosixHandle* oldest_ = nullptr;
  std::vector<PosixHandle*> path_;      // scratch of OpenFromAbove
  PosixHandle* last_opened_ = nullptr;  // the last directory below a root that was used
  HandlesClosedBeside closed_beside_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_POSIX_HANDLES_H_
