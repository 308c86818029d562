// The real file system of the platform, with the workers that read and
// delete beside the walk (RealFileSystem, real_file_system_core.h, over the
// system's side of its seam: linux/posix_directories.cpp or
// win32/win32_directories.cpp provides it), and how much runs beside the
// walk on each kind of file system.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_system/file_system.h"
#include "platform/platform.h"

namespace kolvaxen::platform {

// How much runs beside the walk on one kind of file system.
struct Concurrency {
  // Workers at most; none: every deletion on the walking thread.
  std::size_t workers = 0;
  // Deletions done on the walking thread before workers start: a run that
  // deletes a handful of files never starts one.
  std::size_t start_after = 0;
  // Deletions gathered into one job before it goes to a worker.
  std::size_t job_size = 256;
  // And directories at most: a pattern that finds a file or two in each
  // directory (the executables, the desktop files) still gives each worker
  // a share, and the last job, which the run waits for at its end, is
  // short. Measured by hand on the benchmark's tree, warm, `-SZ`, medians
  // of 21: the run waited 1.7 ms for its last deletions with jobs of up to
  // 256 directories (2.7 at 1,024 descriptors, where each directory is
  // reopened), 0.3 with 32 (0.4), 0.6 with 64; 16 made the later patterns'
  // walks slower.
  std::size_t job_directories = 32;
  // A job goes only once its last directory is complete: where the system
  // serializes a directory's removals anyway, its deletions run in one row.
  bool whole_directories = true;
  // And a directory's deletions are never in two jobs at once, so that no
  // two workers wait for the same directory; where a worker costs little
  // more than a request in flight, a later pattern's deletions need not
  // wait for an earlier one's in the same directory.
  bool one_job_per_directory = true;
  // Jobs of at least this many deletions go to the workers before the
  // others (0: none do): a long row in one directory, started late, would
  // end last of all.
  std::size_t large_jobs_first = 0;
  // Directories read by workers ahead of the walk; none: each is read when
  // the walk arrives.
  std::size_t read_ahead = 0;
  // Workers that reading ahead starts, of `workers`: those a walk with
  // nothing to delete keeps busy.
  std::size_t read_ahead_workers = SIZE_MAX;
  // Directories the walk reads itself before workers read ahead: a run
  // over a handful of directories never starts one for it.
  std::size_t read_ahead_after = 0;
  // Whether the dry run's questions about a directory's files are asked by
  // workers before the walk asks them one by one.
  bool ask_ahead = false;
  // Whether the run turns to WaitingForTheDevice (device_waits.h) once the
  // walk's own reads wait for the device.
  bool turns_when_reads_wait = false;
  // Whether the jobs reading ahead tell too (DeviceReadsBeside): where the
  // walk reads almost nothing itself (AskingAheadInMemory). Elsewhere its
  // own first reads tell, before reading ahead begins.
  bool jobs_tell_device_reads = false;
};

// On a local disk: a worker for each usable processor, up to where more stop
// paying (the disk's own work is serialized by the kernel); none on a
// single processor. Even with the tree in memory reading a directory is
// work of the kernel's that spreads over processors: the same workers read
// ahead of the walk, from its first few dozen directories on. Measured by
// hand on the benchmark's tree, warm, 15 processors, alternating runs,
// medians of 21 to 31:
// - the walk alone took 41 ms with 16 directories in flight, 37 with 32 and
//   with 64; with more workers than 8 it was slower (36 ms with 12 against
//   31 with 8): the walking thread wakes the idle ones. Reading ahead
//   starts 8 of them (31 ms);
// - the cleaning's removals go as fast as the unlink floor's with as many
//   threads: 79 ms with 8 workers, 64 with 12, 66 with 15;
// - with 2 processors no slower.
inline Concurrency LocalConcurrency() {
  constexpr std::size_t kMostWorkers = 12;
  constexpr std::size_t kMostReadingAhead = 8;
  constexpr std::size_t kStartAfter = 128;
  constexpr std::size_t kReadAhead = 64;
  constexpr std::size_t kReadAheadAfter = 32;
  std::size_t processors = UsableProcessors();
  Concurrency local;
  local.workers = processors < 2 ? 0 : std::min(processors, kMostWorkers);
  local.read_ahead_workers = std::min(local.workers, kMostReadingAhead);
  local.start_after = kStartAfter;
  local.read_ahead = local.workers > 0 ? kReadAhead : 0;
  local.read_ahead_after = kReadAheadAfter;
  local.turns_when_reads_wait = true;
  return local;
}

// Whether removals in one directory take turns on this system whatever runs
// beside them (on POSIX the kernel holds the directory's lock through each
// removal, on every file system; linux/posix_directories.cpp,
// win32/win32_directories.cpp).
extern const bool kRemovalsInADirectoryTakeTurns;

// The error of an operation on an entry that is no longer listed
// (ENOENT, ERROR_PATH_NOT_FOUND).
extern const ErrorCode kListedEntryGone;

// Whether a run that counts reads and asks ahead on a local disk with its
// tree in memory too (real_file_system_core.cpp): where the benchmark shows that it
// pays (POSIX; there is no figure for Windows, which Wine cannot give).
extern const bool kCountingRunsAskAheadInMemory;

// Where every call waits for a round trip (a network share, a FUSE or
// virtual machine's file system): many requests in flight, from the first
// deletion on, listings read ahead, the questions of a run that counts
// asked ahead. Where a directory's removals take turns, its deletions go in
// one row, many rows side by side, the long ones first, a later pattern's
// beside an earlier one's; elsewhere in small jobs, so that the hundreds of
// compiled units of one output directory are in flight together.
inline Concurrency RemoteConcurrency() {
  Concurrency remote;
  remote.workers = 64;
  remote.start_after = 0;
  remote.job_size = 4;
  remote.whole_directories = kRemovalsInADirectoryTakeTurns;
  remote.one_job_per_directory = false;
  remote.large_jobs_first = 64;
  remote.read_ahead = 64;
  remote.ask_ahead = true;
  return remote;
}

// A file system served by a process of this machine (FUSE: sshfs and
// others) answers from a pool of its own threads, ten by default (libfuse):
// more requests in flight than it serves only wait in its queue, and there
// they hold up the directories whose deletions take turns.
inline Concurrency UserSpaceConcurrency() {
  constexpr std::size_t kServedAtOnce = 16;
  Concurrency user_space = RemoteConcurrency();
  user_space.workers = std::min(user_space.workers, kServedAtOnce);
  user_space.read_ahead = std::min(user_space.read_ahead, kServedAtOnce);
  return user_space;
}

// The kinds of file system a root may lie on, by what a call costs.
enum class FileSystemKind {
  kLocal,      // a disk of this machine
  kRemote,     // a round trip to a server (a network share)
  kUserSpace,  // a round trip to a process of this machine, often a server's proxy
};

// The concurrency of each kind of file system.
struct ConcurrencyChoice {
  Concurrency local;
  Concurrency remote;
  Concurrency user_space;
  // For tests: every root counts as remote.
  bool every_root_remote = false;
  // For tests: every read of the walk's own counts as waiting for the
  // device, so that a local disk turns to reading ahead early in the walk.
  bool every_read_waits = false;

  const Concurrency& For(FileSystemKind kind) const {
    if (every_root_remote) return remote;
    switch (kind) {
      case FileSystemKind::kRemote:
        return remote;
      case FileSystemKind::kUserSpace:
        return user_space;
      case FileSystemKind::kLocal:
        break;
    }
    return local;
  }
};

inline ConcurrencyChoice DefaultConcurrency() {
  return ConcurrencyChoice{LocalConcurrency(), RemoteConcurrency(), UserSpaceConcurrency()};
}

// What the system says of the target at `path` (a directory prefix), as
// FileSystem::LookAtTarget tells it: posix_target_look.cpp or
// win32_target_look.cpp provides it.
TargetLook LookAtTargetPath(const std::string& path);

// The real file system. A root is opened by its path (it may be a link the
// user named); everything below it is reached through the directories above
// it, never by a path string again.
std::unique_ptr<FileSystem> NewRealFileSystem(ConcurrencyChoice concurrency = DefaultConcurrency());

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_H_
