// The real file system of the platform, with the workers that read and
// delete beside the walk: posix_file_system.cpp or win32_file_system.cpp
// provides it.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_H_

#include <algorithm>
#include <cstddef>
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
  // A job goes only once its last directory is complete, and a directory's
  // deletions are never in two jobs at once: where the system serializes a
  // directory's removals anyway, its deletions run in one row.
  bool whole_directories = true;
  // Directories read by workers ahead of the walk; none: each is read when
  // the walk arrives.
  std::size_t read_ahead = 0;
  // Whether the dry run's questions about a directory's files are asked by
  // workers before the walk asks them one by one.
  bool ask_ahead = false;
};

// On a local disk: a worker for each usable processor, up to where more stop
// paying (the disk's own work is serialized by the kernel); none on a
// single processor; nothing read ahead.
inline Concurrency LocalConcurrency() {
  constexpr std::size_t kMostWorkers = 8;
  constexpr std::size_t kStartAfter = 128;
  std::size_t processors = UsableProcessors();
  Concurrency local;
  local.workers = processors < 2 ? 0 : std::min(processors, kMostWorkers);
  local.start_after = kStartAfter;
  return local;
}

// Where every call waits for a round trip (a network share, a FUSE or
// virtual machine's file system): many requests in flight, from the first
// deletion on, small jobs so that one directory's deletions run side by
// side, listings read ahead, the dry run's questions asked ahead.
inline Concurrency RemoteConcurrency() {
  Concurrency remote;
  remote.workers = 64;
  remote.start_after = 0;
  remote.job_size = 4;
  remote.whole_directories = false;
  remote.read_ahead = 64;
  remote.ask_ahead = true;
  return remote;
}

// The concurrency of each kind of file system a root may lie on.
struct ConcurrencyChoice {
  Concurrency local;
  Concurrency remote;
  // For tests: every root counts as remote.
  bool every_root_remote = false;
};

inline ConcurrencyChoice DefaultConcurrency() {
  return ConcurrencyChoice{LocalConcurrency(), RemoteConcurrency()};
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
