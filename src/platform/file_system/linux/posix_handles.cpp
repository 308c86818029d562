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
         reads_ + borrowed_ + reopening_ + kHandlesPerJob <= workers_share;
}

// Settling the directory closed may delete there and open handles in turn,
// even close `parent`.
bool PosixHandles::RoomToReadAheadFrom(const PosixHandle& parent) {
  return RoomForOne(&parent, /*even_awaited=*/false);
}

std::optional<ReopeningPath> PosixHandles::PathToReopen(PosixHandle& handle) {
  constexpr std::size_t kHeldByAWorkerAtOnce = 2;  // a step and the next
  // Further from an open directory the walk reopens it itself, from below
  // where it can: in a deep chain of directories whose handles were
  // closed, each reopening from far above would cost the whole distance.
  constexpr std::size_t kMostSteps = 3;
  PosixHandle* base = &handle;
  std::size_t steps = 0;
  for (; base && base->fd < 0; base = base->parent, ++steps) {
    if (!base->identified || base->refused || steps == kMostSteps) return std::nullopt;
  }
  if (!base || steps == 0 || met_the_limit_ || !RoomForWorkers()) return std::nullopt;
  ReopeningPath path;
  path.held = std::min(steps, kHeldByAWorkerAtOnce);
  closed_beside_.TakeDone();
  while (Held() + path.held > budget_) {
    if (closed_beside_.TakeOldest()) continue;
    if (!CloseLeastRecentlyUsed(base, /*even_awaited=*/false)) return std::nullopt;
  }
  // Settling a directory closed for room may have closed the base too.
  if (base->fd < 0) return std::nullopt;
  path.base = base;
  path.base_fd = base->fd;
  path.steps.resize(steps);
  for (PosixHandle* step = &handle; step != base; step = step->parent) {
    path.steps[--steps] =
        ReopeningPath::Step{std::string(step->node->name), step->mount.device, step->mount.inode};
  }
  path.dir = handle.node->id;
  Lend(*base);
  if (base->parent) Touch(*base);
  reopening_ += path.held;
  reopening_in_.push_back(path.dir);
  NoteHeld();
  return path;
}

void PosixHandles::Reopened(ReopeningPath& path) {
  Return(*path.base);
  reopening_ -= path.held;
  auto at = std::find(reopening_in_.begin(), reopening_in_.end(), path.dir);
  if (at != reopening_in_.end()) reopening_in_.erase(at);
}

// Waits for the deletions in the directories that workers reopen, so that
// what they hold is closed (their jobs close it as they end); whether there
// were any.
bool PosixHandles::SettleReopenings() {
  if (reopening_in_.empty()) return false;
  std::vector<DirectoryId> dirs;
  dirs.swap(reopening_in_);
  for (DirectoryId dir : dirs) callbacks_.settle(dir);
  return true;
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

// Makes `handle`, which is open, the most recently used.
void PosixHandles::Touch(PosixHandle& handle) {
  if (newest_ == &handle) return;
  Forget(handle);
  handle.older = newest_;
  if (newest_) newest_->newer = &handle;
  newest_ = &handle;
  if (!oldest_) oldest_ = &handle;
}

// Takes `handle` off the list of open handles.
void PosixHandles::Forget(PosixHandle& handle) {
  if (handle.newer) handle.newer->older = handle.older;
  if (handle.older) handle.older->newer = handle.newer;
  if (newest_ == &handle) newest_ = handle.older;
  if (oldest_ == &handle) oldest_ = handle.newer;
  handle.newer = handle.older = nullptr;
}

// Room below the budget for one more handle beside `keep`. Once the run has
// workers, handles that nothing needs go to them to be closed, a batch at a
// time, before the budget is spent, so that the room is there when it is
// needed; without, or when that is not enough, one is closed here.
bool PosixHandles::RoomForOne(const PosixHandle* keep, bool even_awaited) {
  constexpr std::size_t kMostClosedTogether = 32;
  closed_beside_.TakeDone();
  std::size_t batch = std::min(kMostClosedTogether, budget_ / 8);
  if (batch > 1 && closed_beside_.Beside() && closed_beside_.pending() == 0 &&
      Held() + batch >= budget_) {
    CloseBeside(keep, batch);
  }
  while (Held() >= budget_) {
    if (closed_beside_.TakeOldest()) continue;
    if (!CloseLeastRecentlyUsed(keep, even_awaited)) return false;
  }
  return true;
}

// Hands up to `count` of the least recently used handles that nothing needs
// to a worker to close.
void PosixHandles::CloseBeside(const PosixHandle* keep, std::size_t count) {
  std::vector<int> fds;
  while (fds.size() < count) {
    PosixHandle* victim = LeastRecentlyUsed(keep, /*even_awaited=*/false);
    if (!victim) break;
    int fd = LetGo(*victim);
    if (fd >= 0) fds.push_back(fd);
  }
  closed_beside_.Close(std::move(fds));
  NoteHeld();
}

// Closes the least recently used handle here (LeastRecentlyUsed).
bool PosixHandles::CloseLeastRecentlyUsed(const PosixHandle* keep, bool even_awaited) {
  PosixHandle* victim = LeastRecentlyUsed(keep, even_awaited);
  if (!victim) return false;
  int fd = LetGo(*victim);
  if (fd >= 0) ::close(fd);
  return true;
}

// The handle used longest ago, but not that of `keep` nor one that a worker
// reads ahead from, nor, unless `even_awaited` (the walk's own need), one
// that subdirectories wait to be read ahead from: that one counts as used
// now, so that the next look does not pass it again.
PosixHandle* PosixHandles::LeastRecentlyUsed(const PosixHandle* keep, bool even_awaited) {
  PosixHandle* next = oldest_;
  for (std::size_t looked = 0; next && looked < open_count_; ++looked) {
    PosixHandle* candidate = next;
    next = candidate->newer;
    if (candidate == keep || candidate->readers > 0) continue;
    if (candidate->awaited == 0) return candidate;
    if (!even_awaited) Touch(*candidate);
  }
  if (!even_awaited) return nullptr;
  // Only handles that subdirectories wait for are left: the walk's need
  // comes first, and those subdirectories are left to it.
  for (next = oldest_; next; next = next->newer) {
    if (next != keep && next->readers == 0) return next;
  }
  return nullptr;
}

// Takes the open `handle` off the table, its deletions under way settled
// first: its descriptor, to be closed, or -1 when settling closed it.
int PosixHandles::LetGo(PosixHandle& handle) {
  callbacks_.settle(handle.node->id);
  if (handle.fd < 0) return -1;
  Forget(handle);
  int fd = handle.fd;
  handle.fd = -1;
  --open_count_;
  return fd;
}

}  // namespace kolvaxen::platform
