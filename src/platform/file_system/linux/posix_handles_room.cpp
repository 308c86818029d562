// The room within the handle budget (a part of PosixHandles, in a file of
// its own): the order of last use, which handle goes when room is needed,
// the handles closed by workers, and the paths by which workers reopen a
// directory whose handle was closed.
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system/linux/posix_handles.h"

namespace kolvaxen::platform {

std::optional<ReopeningPath> PosixHandles::PathToReopen(PosixHandle& handle) {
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
  // The budget counts what the workers may hold at once.
  const std::size_t more = Reopening(reopening_ + path.held) - Reopening(reopening_);
  while (Held() + more > budget_) {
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
  ++reopened_;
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

// Makes `handle`, which is open, the most recently used.
void PosixHandles::Touch(PosixHandle& handle) {
  if (newest_ == &handle) return;
  Forget(handle);
  handle.older = newest_;
  if (newest_) newest_->newer = &handle;
  newest_ = &handle;
  if (!oldest_) oldest_ = &handle;
}

void PosixHandles::Demote(PosixHandle& handle) {
  if (handle.fd < 0 || !handle.parent || oldest_ == &handle) return;
  Forget(handle);
  handle.newer = oldest_;
  if (oldest_) oldest_->older = &handle;
  oldest_ = &handle;
  if (!newest_) newest_ = &handle;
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
// time, two batches before the budget is spent, so that the room is there
// when it is needed even where every worker is busy deleting; without, or
// when that is not enough, one is closed here.
bool PosixHandles::RoomForOne(const PosixHandle* keep, bool even_awaited) {
  constexpr std::size_t kMostClosedTogether = 32;
  closed_beside_.TakeDone();
  std::size_t batch = std::min(kMostClosedTogether, budget_ / 8);
  if (batch > 1 && closed_beside_.Beside() && closed_beside_.pending() < batch &&
      Held() + 2 * batch >= budget_) {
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
