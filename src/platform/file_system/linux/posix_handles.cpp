#include "platform/file_system/linux/posix_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kolvaxen::platform {

namespace {

// Of the handles free when the run starts, a quarter, at most this many,
// is kept for the roots, a file being read and the libraries; at least the
// least reserve.
constexpr std::size_t kReservedHandles = 64;
constexpr std::size_t kLeastReserve = 2;
// When the limit cannot be asked.
constexpr std::size_t kFallbackHandles = 16;
constexpr rlim_t kMaxHandles = 1 << 20;
// What the walk needs at least: a directory, the one it is opened from, and
// a file it reads there.
constexpr std::size_t kWalkHandles = 3;
// What one job ahead takes at most: its directory's handle, and the handle
// it opens it from.
constexpr std::size_t kHandlesPerJob = 2;
// Without /proc, descriptors are asked for one by one up to here.
constexpr rlim_t kDescriptorsAskedAtMost = 1024;
// A table of this many open files takes half a MiB.
constexpr std::size_t kMostHandlesGrownAtOnce = 1 << 16;

// How many descriptors numbered below `cap` the process has open.
std::size_t OpenDescriptorsBelow(std::size_t cap) {
  std::size_t open = 0;
  if (DIR* listed = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(listed)) {
      char* end = nullptr;
      unsigned long fd = std::strtoul(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && fd < cap &&
          static_cast<int>(fd) != ::dirfd(listed)) {
        ++open;
      }
    }
    ::closedir(listed);
    return open;
  }
  for (int fd = 0; fd < static_cast<int>(std::min<std::size_t>(cap, kDescriptorsAskedAtMost));
       ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++open;
  }
  return open;
}

}  // namespace

PosixHandles::PosixHandles(std::optional<std::size_t> budget)
    : budget_(budget ? *budget : Budget()) {}

PosixHandles::~PosixHandles() {
  for (PosixHandle& handle : table_) {
    if (handle.fd >= 0) ::close(handle.fd);
  }
}

// Raises the soft limit on open files towards the hard one and spends what
// is free under it, less the reserve: the descriptors the process inherited
// count against the limit as its own do.
std::size_t PosixHandles::Budget() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kFallbackHandles;
  rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kMaxHandles);
  if (limit.rlim_cur < wanted) {
    rlimit raised{wanted, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
  }
  if (limit.rlim_cur == RLIM_INFINITY) limit.rlim_cur = kMaxHandles;
  std::size_t cap = static_cast<std::size_t>(limit.rlim_cur);
  std::size_t open = OpenDescriptorsBelow(cap);
  std::size_t free = cap > open ? cap - open : 0;
  std::size_t reserve = std::max(kLeastReserve, std::min(kReservedHandles, free / 4));
  return free > reserve ? free - reserve : 1;
}

PosixHandle& PosixHandles::Of(const TreeNode& node) {
  // A node's parent was made before it: its handle comes first.
  while (table_.size() <= node.id) {
    TreeNode& next = (*tree_)[table_.size()];
    PosixHandle& handle = table_.emplace_back();
    handle.node = &next;
    if (next.parent) handle.parent = &table_[next.parent->id];
  }
  return table_[node.id];
}

bool PosixHandles::OpenRoot(PosixHandle& root, const std::string& path) {
  root.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (root.fd >= 0 && MountFactsOf(root.fd, &root.mount)) return true;
  int error = errno;
  if (root.fd >= 0) ::close(root.fd);
  root.fd = -1;
  errno = error;
  return false;
}

int PosixHandles::Open(PosixHandle& handle) {
  if (handle.fd < 0 && handle.parent) {
    // Unless opening says otherwise: the directory listed here is gone.
    open_error_ = ENOENT;
    // The walk moves between neighbours: back up from the directory used
    // last to where the two paths meet, then down by name.
    TreeNode* meeting =
        DirectoryTree::CommonAncestor(*handle.node, last_opened_ ? last_opened_->node : nullptr);
    if (meeting && table_[meeting->id].fd < 0) ReopenFromBelow(table_[meeting->id]);
    if (handle.fd < 0) OpenFromAbove(handle);
  }
  if (handle.fd >= 0 && handle.parent) {
    Touch(handle);
    last_opened_ = &handle;
  }
  return handle.fd;
}

// Climbs through ".." from the open directory nearest below `handle` on the
// path of the last directory used. Climbing back costs one step a level,
// where opening from the root again would cost the whole depth.
bool PosixHandles::ReopenFromBelow(PosixHandle& handle) {
  PosixHandle* nearest = nullptr;
  PosixHandle* n = last_opened_;
  for (; n && n->node->depth > handle.node->depth; n = n->parent) {
    if (n->fd >= 0) nearest = n;
  }
  if (n != &handle || !nearest) return false;
  for (PosixHandle* step = nearest; step != &handle; step = step->parent) {
    if (!TakeOpened(*step->parent, OpenAt(step->fd, "..", *step), *step)) return false;
  }
  return true;
}

// Opens `handle` by name from the nearest open directory above it.
void PosixHandles::OpenFromAbove(PosixHandle& handle) {
  path_.clear();
  PosixHandle* n = &handle;
  for (; n && n->fd < 0; n = n->parent) path_.push_back(n);
  if (!n) return;
  for (auto step = path_.rbegin(); step != path_.rend(); ++step) {
    PosixHandle& next = **step;
    PosixHandle& base = *next.parent;
    int fd = OpenAt(base.fd, std::string(next.node->name).c_str(), base);
    if (fd < 0 && open_error_ == EXDEV) {
      // The root of another mount, alive or not: refused when first met;
      // one placed on a directory entered before is no longer the
      // directory listed there.
      if (next.identified) {
        open_error_ = ENOENT;
      } else {
        next.refused = true;
      }
      return;
    }
    if (!TakeOpened(next, fd, base)) return;
  }
}

int PosixHandles::OpenAt(int base_fd, const char* name, const PosixHandle& base, int flags) {
  for (;;) {
    int fd = flags == kSubdirectoryOpenFlags ? OpenSubdirectory(base_fd, name)
                                             : ::openat(base_fd, name, flags);
    if (fd < 0) open_error_ = errno;
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    if (!MakeRoom(&base)) return -1;
  }
}

// Frees handles for the walk when the process has run out of them: its own
// least recently used one but `keep`, or else, once their jobs are done,
// whatever workers hold. False when neither is left: then the walk alone,
// every worker idle, can open no more, as without workers.
bool PosixHandles::MakeRoom(const PosixHandle* keep) {
  // The budget was more than the process may open (descriptors opened
  // since it was taken): from now on nothing is reopened beside the walk.
  met_the_limit_ = true;
  if (closed_beside_.TakeOldest() || CloseLeastRecentlyUsed(keep, /*even_awaited=*/true)) {
    return true;
  }
  taking_back_ = true;
  bool taken = callbacks_.reclaim_from_workers();
  taking_back_ = false;
  return taken || SettleReopenings() || CloseLeastRecentlyUsed(keep, /*even_awaited=*/true);
}

// Takes `fd` as the handle of `handle` if it may be: see Admits. `base`, the
// handle it was opened from, stays open.
bool PosixHandles::TakeOpened(PosixHandle& handle, int fd, const PosixHandle& base) {
  if (fd < 0) return false;
  if (handle.identified) ++reopened_;
  if (!Admits(handle, fd)) {
    ::close(fd);
    return false;
  }
  RoomForOne(&base, /*even_awaited=*/true);
  handle.fd = fd;
  ++open_count_;
  NoteHeld();
  Touch(handle);
  return true;
}

// The first handle of a directory is taken when it lies on the mount of the
// directory above it, and its identity is kept; every later one when it is
// that same directory, which also keeps a mount placed there since out (its
// root is another directory).
bool PosixHandles::Admits(PosixHandle& handle, int fd) {
  if (handle.refused) return false;
  if (!handle.identified) {
    if (!MountFactsOf(fd, &handle.mount)) {
      open_error_ = errno;
      return false;
    }
    if (OnOtherMount(handle.mount, handle.parent->mount)) {
      handle.refused = true;
      return false;
    }
    handle.identified = true;
    return true;
  }
  struct stat status;
  return ::fstat(fd, &status) == 0 && status.st_dev == handle.mount.device &&
         status.st_ino == handle.mount.inode;
}

bool PosixHandles::RoomForWorkers() const {
  std::size_t workers_share = budget_ / 2;
  return budget_ - workers_share >= kWalkHandles &&
         reads_ + borrowed_ + Reopening(reopening_) + kHandlesPerJob <= workers_share;
}

// Settling the directory closed may delete there and open handles in turn,
// even close `parent`.
bool PosixHandles::RoomToReadAheadFrom(const PosixHandle& parent) {
  return RoomForOne(&parent, /*even_awaited=*/false);
}

void PosixHandles::Lend(PosixHandle& handle) {
  if (handle.readers++ == 0 && handle.parent) ++borrowed_;
}

void PosixHandles::Return(PosixHandle& handle) {
  if (--handle.readers == 0 && handle.parent) --borrowed_;
}

ReadAheadJob::Outcome PosixHandles::Adopt(PosixHandle& handle, PosixReadAhead& read) {
  Return(*handle.parent);
  --reads_;
  if (read.outcome == ReadAheadJob::kRefused && !handle.identified) {
    handle.refused = true;
    return ReadAheadJob::kRefused;
  }
  if (read.outcome != ReadAheadJob::kListed || handle.refused) return ReadAheadJob::kNotRead;
  int fd = read.TakeHandle();
  if (handle.identified &&
      (read.mount.device != handle.mount.device || read.mount.inode != handle.mount.inode)) {
    ::close(fd);
    return ReadAheadJob::kNotRead;
  }
  // Taken back because the walk ran out of handles, or without room for it
  // in the budget: the listing is kept, the handle goes.
  if (handle.fd >= 0 || taking_back_ || !RoomForOne(handle.parent, /*even_awaited=*/false)) {
    ::close(fd);
  } else {
    handle.fd = fd;
    ++open_count_;
    NoteHeld();
    Touch(handle);
  }
  if (!handle.identified) {
    handle.mount = read.mount;
    handle.identified = true;
  }
  return ReadAheadJob::kListed;
}

void PosixHandles::GrowTableOfOpenFiles() {
  int highest =
      static_cast<int>(std::min<std::size_t>(budget_ + kReservedHandles, kMostHandlesGrownAtOnce));
  int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, highest - 1);
  if (fd >= 0) ::close(fd);
}

// Closing a directory's handle costs the kernel a few microseconds, and a
// usual tree keeps thousands open to the end: where the run has started
// workers, those go to them in parts, side by side (no worker is started for
// it: a walk alone makes the calls it made before), and all are closed when
// this returns.
void PosixHandles::CloseAll(WorkerPool& pool) {
  constexpr std::size_t kClosedByOneJob = 256;
  while (closed_beside_.TakeOldest()) {
  }
  std::vector<std::unique_ptr<ClosingHandles>> jobs;
  for (PosixHandle& handle : table_) {
    if (handle.fd < 0) continue;
    if (jobs.empty() || jobs.back()->fds.size() == kClosedByOneJob) {
      jobs.push_back(std::make_unique<ClosingHandles>());
    }
    jobs.back()->fds.push_back(handle.fd);
    handle.fd = -1;
  }
  if (jobs.size() <= 1 || !pool.HasWorkers()) {
    for (auto& job : jobs) job->Run();
    return;
  }
  for (auto& job : jobs) pool.Submit(job.get());
  pool.WaitAll();
  // A pool that stopped taking jobs (the target was lost), or one already
  // joined, left them here.
  for (auto& job : jobs) {
    if (!job->closed) job->Run();
  }
}

}  // namespace kolvaxen::platform
