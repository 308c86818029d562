// Parts of the POSIX file system that its tests reach directly: a file
// system with a handle budget of the test's choosing, so that handles are
// closed and reopened at a step the test picks, and the parsing of the
// kernel's directory records, so that records whose entry type is left open
// can be fed to it.
#ifndef KOLVAXEN_PLATFORM_POSIX_FILE_SYSTEM_H_
#define KOLVAXEN_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <cstddef>
#include <memory>

#include "platform/file_system/file_system.h"
#include "platform/file_system/linux/posix_directory_reading.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

namespace kolvaxen::platform {

// What a file system did with its handles, told once it has finished.
struct HandleFigures {
  // The most handles held below the roots at once: open, or being opened
  // by a worker reading ahead.
  std::size_t most_held = 0;
  // Directories below the roots that the walk read itself.
  std::size_t read_by_the_walk = 0;
  // Directories whose handle had been closed that the walk reopened itself
  // to delete there, where workers could have.
  std::size_t reopened_by_the_walk = 0;
  // Directories below the roots opened again after their handle had been
  // closed, by the walk or by workers.
  std::size_t reopened = 0;
};

// The real file system, keeping at most `handle_budget` directory handles
// open below its roots (NewRealFileSystem spends the open-file limit); by
// default every deletion is carried out at once, on the calling thread.
// Where `figures` is given, it is told them once the file system has
// finished.
std::unique_ptr<FileSystem> NewPosixFileSystem(
    std::size_t handle_budget, const ConcurrencyChoice& concurrency = ConcurrencyChoice{},
    HandleFigures* figures = nullptr);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_POSIX_FILE_SYSTEM_H_
