// How a worker reopens a directory whose handle the walk has closed: from
// the nearest directory above it that is still open, by name, one step at
// a time, each step opened as the walk opens it (OpenSubdirectory) and
// checked to be the directory first seen there (device and inode), as the
// walk checks every reopening. Where a tree has more directories than the
// budget of handles, each pattern after the first reaches most of them
// again; reopened beside the walk, those calls run side by side.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_REOPENING_PATH_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_REOPENING_PATH_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/error_code.h"
#include "platform/file_system/file_system.h"

namespace kolvaxen::platform {

struct PosixHandle;

struct ReopeningPath {
  // Open, and lent to the worker until the path is given back.
  PosixHandle* base = nullptr;
  int base_fd = -1;
  struct Step {
    std::string name;
    dev_t device;
    ino_t inode;
  };
  // From the directory below the base down to the one reopened.
  std::vector<Step> steps;
  // Descriptors the worker may hold at once, lent until the path is given
  // back; the budget counts those of all paths lent, but never more than
  // the workers can hold at once (PosixHandles::Reopening).
  std::size_t held = 0;
  DirectoryId dir = 0;  // the one reopened
};

// Reopens the directory `path` leads to, on a worker: its handle, or -1
// with *error: ENOENT when a directory on the way is gone or no longer the
// one first seen there (another mount placed there included), the system's
// error otherwise, and kNotReachedBeside when the process has no
// descriptor to spare.
int ReopenAlong(const ReopeningPath& path, ErrorCode* error);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_LINUX_REOPENING_PATH_H_
