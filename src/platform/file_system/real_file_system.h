// The real file system of the platform, with the pool that deletes beside
// the walk: posix_file_system.cpp or win32_file_system.cpp provides it.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_H_

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/file_system/file_system.h"
#include "platform/platform.h"

namespace kolvaxen::platform {

// How many workers delete beside the walk, and after how many deletions in
// a run they start: a run that deletes a handful of files never starts one.
struct DeletionPoolSize {
  std::size_t workers;  // none: every deletion on the walking thread
  std::size_t start_after;
};

// A worker for each usable processor, up to where more stop paying; none on
// a single processor.
inline DeletionPoolSize DefaultDeletionPoolSize() {
  constexpr std::size_t kMostWorkers = 8;
  constexpr std::size_t kStartAfter = 128;
  std::size_t processors = UsableProcessors();
  return DeletionPoolSize{processors < 2 ? 0 : std::min(processors, kMostWorkers), kStartAfter};
}

// What the system says of the target at `path` (a directory prefix), as
// FileSystem::LookAtTarget tells it: posix_target_look.cpp or
// win32_target_look.cpp provides it.
TargetLook LookAtTargetPath(const std::string& path);

// The real file system. A root is opened by its path (it may be a link the
// user named); everything below it is reached through the directories above
// it, never by a path string again.
std::unique_ptr<FileSystem> NewRealFileSystem(
    DeletionPoolSize pool_size = DefaultDeletionPoolSize());

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_H_
