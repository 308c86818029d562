#include "platform/file_system/linux/reopening_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system/linux/posix_directory_reading.h"
#include "platform/file_system/platform_directories.h"

namespace kolvaxen::platform {

int ReopenAlong(const ReopeningPath& path, ErrorCode* error) {
  int fd = path.base_fd;
  for (const ReopeningPath::Step& step : path.steps) {
    int next = OpenSubdirectory(fd, step.name.c_str());
    int open_error = errno;
    if (fd != path.base_fd) ::close(fd);
    if (next < 0) {
      switch (open_error) {
        case EMFILE:
        case ENFILE:
          *error = kNotReachedBeside;
          break;
        case EXDEV:  // a mount placed on a directory entered before
          *error = ENOENT;
          break;
        default:
          *error = open_error;
      }
      return -1;
    }
    struct stat status;
    if (::fstat(next, &status) != 0 || status.st_dev != step.device ||
        status.st_ino != step.inode) {
      ::close(next);
      *error = ENOENT;
      return -1;
    }
    fd = next;
  }
  return fd;
}

}  // namespace kolvaxen::platform
