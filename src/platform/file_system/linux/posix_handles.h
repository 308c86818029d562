// The directory handles of the POSIX file system: how each directory below
// a root is opened from the one above it and checked, how many handles stay
// open, and the listings workers read ahead through them. The operations on
// entries are the file system's (posix_file_system.cpp).
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_HANDLES_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_HANDLES_H_

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system/directory_cache.h"
#include "platform/file_system/linux/posix_directory_facts.h"
#include "platform/file_system/linux/posix_directory_reading.h"
#include "platform/file_system/real_file_system.h"

namespace kolvaxen::platform {

// A directory as the POSIX file system keeps it.
struct PosixNode : DirectoryNode<PosixNode> {
  int fd = -1;
  PosixNode* newer = nullptr;  // neighbours among the open handles, by last use
  PosixNode* older = nullptr;
  // Where the directory first opened here sits, taken when it is first
  // opened; every later opening must be the same directory.
  bool identified = false;
  bool lost = false;  // refused when first opened: never opened again
  MountFacts mount;
  std::optional<DirectoryFacts> facts;  // asked by the first predicted deletion
  // Workers' jobs using this handle: subdirectories read ahead from it,
  // questions asked in it.
  std::size_t readers = 0;
  // Questions asked ahead here, and for each entry of the listing the one
  // asking about it (its place in `questions` and one more; 0: not asked).
  std::vector<std::unique_ptr<PosixQuestions>> questions;
  std::vector<std::uint32_t> asked_in;
};

// Handles closed on a worker.
struct ClosingHandles : WorkerPool::Job {
  std::vector<int> fds;
  bool closed = false;
  void Run() override {
    for (int fd : fds) ::close(fd);
    closed = true;
  }
};

// The file system through directory handles. Each directory is opened with
// openat(parent, name, O_NOFOLLOW) from the directory above it and checked to
// be the same directory (device and inode) whenever it is opened again, so a
// directory swapped for a link or moved away is never acted on. A directory
// that is the root of another mount than the one above it (a file system or
// a bind mount placed there) is not entered, so the walk keeps to the mounts
// of the tree; the root itself may be a mount point. A bounded
// number of handles below the roots is open at a time, as many as the
// process has free under its limit on open files when the run starts: then
// every directory of a usual work tree stays open for all patterns of the
// run. When the budget is spent, the least recently used handle is closed,
// and reopened when needed again: from below through "..", or from above by
// name. Workers reading ahead borrow handles from the budget; the walk owns
// it, and takes back what they hold when it runs out (MakeRoom).
class PosixDirectoryHandles : public DirectoryCache<PosixNode> {
 protected:
  using Node = PosixNode;

  // Without a budget, as many handles as the limit on open files leaves.
  PosixDirectoryHandles(const ConcurrencyChoice& concurrency,
                        std::optional<std::size_t> handle_budget)
      : DirectoryCache(concurrency),
        handle_budget_(handle_budget ? *handle_budget : HandleBudget()) {}

  ~PosixDirectoryHandles() override { CloseHandles(); }

  // Closing a directory's handle costs the kernel a few microseconds, and a
  // usual tree keeps thousands open to the end: where the run has started
  // workers, those go to them in parts, side by side (no worker is started
  // for it: a walk alone makes the calls it made before), and all are
  // closed when this returns.
  void CloseHandles() final {
    constexpr std::size_t kClosedByOneJob = 256;
    std::vector<std::unique_ptr<ClosingHandles>> jobs;
    for (Node& node : nodes_) {
      if (node.fd < 0) continue;
      if (jobs.empty() || jobs.back()->fds.size() == kClosedByOneJob) {
        jobs.push_back(std::make_unique<ClosingHandles>());
      }
      jobs.back()->fds.push_back(node.fd);
      node.fd = -1;
    }
    if (jobs.size() <= 1 || !pool().HasWorkers()) {
      for (auto& job : jobs) job->Run();
      return;
    }
    for (auto& job : jobs) pool().Submit(job.get());
    pool().WaitAll();
    // A pool that stopped taking jobs (the target was lost), or one already
    // joined, left them here.
    for (auto& job : jobs) {
      if (!job->closed) job->Run();
    }
  }

  bool OpenRootNode(Node& root, const std::string& path, ErrorCode* error) override {
    // The user named this directory: a link here is followed. A root's
    // handle stays open for the whole run; it is never opened again.
    root.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (root.fd >= 0 && MountFactsOf(root.fd, &root.mount)) return true;
    *error = errno;
    if (root.fd >= 0) ::close(root.fd);
    root.fd = -1;
    return false;
  }

  // A directory refused when first opened (another mount) is passed over
  // on purpose; any other failure is the system's.
  bool ReadDirectory(Node& node, Listing::Builder* builder, ErrorCode* error) override {
    int fd = HandleOf(node);
    if (fd < 0) {
      if (!node.lost) *error = open_error_;
      return false;
    }
    *error = ReadListing(fd, builder);
    return *error == 0;
  }

  // The kernel grows a process's table of open files by doubling it, and
  // once threads share the table each growth waits for an RCU grace period
  // (milliseconds) with the walk standing still. Grown here, while the
  // walk is still alone, it fits the whole budget of handles at once.
  void BeforeWorkersStart() override {
    int highest = static_cast<int>(
        std::min<std::size_t>(handle_budget_ + kReservedHandles, kMostHandlesGrownAtOnce));
    int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, highest - 1);
    if (fd >= 0) ::close(fd);
  }

  // Workers and walk share the handle budget. What workers hold (each
  // directory being read ahead, and each of the walk's handles they read or
  // ask through) keeps to half of it, and only where the other half leaves
  // the walk its chain and a file to read; with fewer handles, nothing is
  // done ahead.
  bool RoomToReadAhead() override {
    std::size_t workers_share = handle_budget_ / 2;
    return handle_budget_ - workers_share >= kWalkHandles &&
           reads_ + borrowed_ + kHandlesPerJob <= workers_share;
  }

  std::unique_ptr<ReadAheadJob> NewReadAhead(Node& node) override {
    Node& parent = *node.parent;
    if (parent.fd < 0 || node.lost) return nullptr;
    Lend(parent);
    ++reads_;
    return std::make_unique<PosixReadAhead>(parent.fd, node.name, parent.mount, AskedAhead(node));
  }

  // A worker's job reads or asks through the handle of `node`: it is not
  // closed until the job has been taken.
  void Lend(Node& node) {
    if (node.readers++ == 0 && node.parent) ++borrowed_;
  }
  void TakeBack(Node& node) {
    if (--node.readers == 0 && node.parent) --borrowed_;
  }

  // Takes a listing read ahead as the walk takes one it reads itself: the
  // handle by the same rules as Adopt's, the listing when the handle is
  // taken.
  void AdoptReadAhead(Node& node, ReadAheadJob& job) override {
    auto& read = static_cast<PosixReadAhead&>(job);
    TakeBack(*node.parent);
    --reads_;
    if (read.outcome == ReadAheadJob::kRefused && !node.identified) {
      node.lost = true;
      GiveUp(node, 0);
      return;
    }
    if (read.outcome != ReadAheadJob::kListed || node.lost) return;
    int fd = read.TakeHandle();
    if (node.identified &&
        (read.mount.device != node.mount.device || read.mount.inode != node.mount.inode)) {
      ::close(fd);
      return;
    }
    // Taken back because the walk ran out of handles: the listing is kept,
    // the handle goes.
    if (node.fd >= 0 || taking_back_) {
      ::close(fd);
    } else {
      if (open_count_ + reads_ >= handle_budget_) CloseLeastRecentlyUsed(node.parent);
      node.fd = fd;
      ++open_count_;
      Touch(node);
    }
    if (!node.identified) {
      node.mount = read.mount;
      node.identified = true;
    }
    node.listing = std::move(read.listing);
    node.state = Node::kListed;
    if (read.questions) {
      // Answered on the worker: nothing to wait for, no handle lent.
      read.questions->collected = true;
      node.asked_in.assign(node.listing.size(), 0);
      for (std::size_t index : read.questions->indexes()) node.asked_in[index] = 1;
      node.questions.push_back(std::move(read.questions));
    }
  }

  // Of the handles free when the run starts, a quarter, at most this many,
  // is kept for the roots, a file being read and the libraries; at least
  // the least reserve.
  static constexpr std::size_t kReservedHandles = 64;
  static constexpr std::size_t kLeastReserve = 2;
  // When the limit cannot be asked.
  static constexpr std::size_t kFallbackHandles = 16;
  static constexpr rlim_t kMaxHandles = 1 << 20;
  // What the walk needs at least: a directory, the one it is opened from,
  // and a file it reads there.
  static constexpr std::size_t kWalkHandles = 3;
  // What one job ahead takes at most: its directory's handle, and the
  // handle it opens it from.
  static constexpr std::size_t kHandlesPerJob = 2;
  // Without /proc, descriptors are asked for one by one up to here.
  static constexpr rlim_t kDescriptorsAskedAtMost = 1024;
  // A table of this many open files takes half a MiB.
  static constexpr std::size_t kMostHandlesGrownAtOnce = 1 << 16;

  // Raises the soft limit on open files towards the hard one and spends
  // what is free under it, less the reserve: the descriptors the process
  // inherited count against the limit as its own do.
  static std::size_t HandleBudget() {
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

  // How many descriptors numbered below `cap` the process has open.
  static std::size_t OpenDescriptorsBelow(std::size_t cap) {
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

  // The open handle of `node`, opening it if need be; -1 when the directory
  // cannot be opened or is no longer the one first seen there.
  int HandleOf(Node& node) {
    if (node.fd < 0 && node.parent) {
      // Unless opening says otherwise: the directory listed here is gone.
      open_error_ = ENOENT;
      // The walk moves between neighbours: back up from the directory used
      // last to where the two paths meet, then down by name.
      Node* meeting = CommonAncestor(node, last_opened_);
      if (meeting && meeting->fd < 0) ReopenFromBelow(*meeting);
      if (node.fd < 0) OpenFromAbove(node);
    }
    if (node.fd >= 0 && node.parent) {
      Touch(node);
      last_opened_ = &node;
    }
    return node.fd;
  }

  static Node* CommonAncestor(Node& a, Node* b) {
    Node* x = &a;
    while (b && x && x != b) {
      if (x->depth >= b->depth) {
        x = x->parent;
      } else {
        b = b->parent;
      }
    }
    return x == b ? x : nullptr;
  }

  // Climbs through ".." from the open directory nearest below `node` on the
  // path of the last directory used. Climbing back costs one step a level,
  // where opening from the root again would cost the whole depth.
  bool ReopenFromBelow(Node& node) {
    Node* nearest = nullptr;
    Node* n = last_opened_;
    for (; n && n->depth > node.depth; n = n->parent) {
      if (n->fd >= 0) nearest = n;
    }
    if (n != &node || !nearest) return false;
    for (Node* step = nearest; step != &node; step = step->parent) {
      if (!Adopt(*step->parent, OpenAt(step->fd, "..", *step), *step)) return false;
    }
    return true;
  }

  // Opens `node` by name from the nearest open directory above it.
  void OpenFromAbove(Node& node) {
    path_.clear();
    Node* n = &node;
    for (; n && n->fd < 0; n = n->parent) path_.push_back(n);
    if (!n) return;
    for (auto step = path_.rbegin(); step != path_.rend(); ++step) {
      Node& next = **step;
      Node& base = *next.parent;
      int fd = OpenAt(base.fd, std::string(next.name).c_str(), base);
      if (fd < 0 && open_error_ == EXDEV) {
        // The root of another mount, alive or not: passed over on purpose
        // when first met; one placed on a directory entered before is no
        // longer the directory listed there.
        if (next.identified) {
          open_error_ = ENOENT;
        } else {
          next.lost = true;
        }
        return;
      }
      if (!Adopt(next, fd, base)) return;
    }
  }

  // openat from `base` (a directory, unless `flags` say otherwise), making
  // room when the process has run out of handles; the error of a failure
  // in open_error_.
  int OpenAt(int base_fd, const char* name, const Node& base, int flags = kSubdirectoryOpenFlags) {
    for (;;) {
      int fd = flags == kSubdirectoryOpenFlags ? OpenSubdirectory(base_fd, name)
                                               : ::openat(base_fd, name, flags);
      if (fd < 0) open_error_ = errno;
      if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
      if (!MakeRoom(&base)) return -1;
    }
  }

  // Frees handles for the walk when the process has run out of them: its
  // own least recently used one but `keep`, or else, once their jobs are
  // done, whatever workers hold. False when neither is left: then the walk
  // alone, every worker idle, can open no more, as without workers.
  bool MakeRoom(const Node* keep) {
    if (CloseLeastRecentlyUsed(keep)) return true;
    taking_back_ = true;
    bool taken = TakeBackFromWorkers();
    taking_back_ = false;
    return taken || CloseLeastRecentlyUsed(keep);
  }

  // Takes `fd` as the handle of `node` if it may be: see Admits. `base`,
  // the handle it was opened from, stays open.
  bool Adopt(Node& node, int fd, const Node& base) {
    if (fd < 0) return false;
    if (!Admits(node, fd)) {
      ::close(fd);
      return false;
    }
    if (open_count_ + reads_ >= handle_budget_) CloseLeastRecentlyUsed(&base);
    node.fd = fd;
    ++open_count_;
    Touch(node);
    return true;
  }

  // The first handle of a directory is taken when it lies on the mount of
  // the directory above it, and its identity is kept; every later one when
  // it is that same directory, which also keeps a mount placed there since
  // out (its root is another directory).
  bool Admits(Node& node, int fd) {
    if (node.lost) return false;
    if (!node.identified) {
      if (!MountFactsOf(fd, &node.mount)) {
        open_error_ = errno;
        return false;
      }
      if (OnOtherMount(node.mount, node.parent->mount)) {
        node.lost = true;
        return false;
      }
      node.identified = true;
      return true;
    }
    struct stat status;
    return ::fstat(fd, &status) == 0 && status.st_dev == node.mount.device &&
           status.st_ino == node.mount.inode;
  }

  // Makes `node`, which has an open handle, the most recently used.
  void Touch(Node& node) {
    if (newest_ == &node) return;
    Forget(node);
    node.older = newest_;
    if (newest_) newest_->newer = &node;
    newest_ = &node;
    if (!oldest_) oldest_ = &node;
  }

  // Takes `node` off the list of open handles.
  void Forget(Node& node) {
    if (node.newer) node.newer->older = node.older;
    if (node.older) node.older->newer = node.newer;
    if (newest_ == &node) newest_ = node.older;
    if (oldest_ == &node) oldest_ = node.newer;
    node.newer = node.older = nullptr;
  }

  // Closes the handle used longest ago, but not that of `keep` nor one that
  // a worker reads ahead from.
  bool CloseLeastRecentlyUsed(const Node* keep) {
    Node* victim = oldest_;
    while (victim && (victim == keep || victim->readers > 0)) victim = victim->newer;
    if (!victim) return false;
    // Deletions under way there go on until they are done.
    Settle(victim->id);
    Forget(*victim);
    ::close(victim->fd);
    victim->fd = -1;
    --open_count_;
    return true;
  }

  const std::size_t handle_budget_;
  ErrorCode open_error_ = 0;    // why HandleOf last failed
  std::size_t open_count_ = 0;  // handles below the roots
  std::size_t reads_ = 0;       // directories being read ahead
  std::size_t borrowed_ = 0;    // handles below the roots that workers use
  bool taking_back_ = false;    // in MakeRoom
  Node* newest_ = nullptr;      // the open handles below the roots, by last use
  Node* oldest_ = nullptr;
  std::vector<Node*> path_;      // scratch of OpenFromAbove
  Node* last_opened_ = nullptr;  // the last directory below a root that was used
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_HANDLES_H_
