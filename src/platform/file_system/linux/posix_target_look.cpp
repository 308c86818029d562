// The target the user named, looked at on POSIX systems before the run: it
// must be a directory that the walk can open and read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_system/real_file_system.h"

namespace kolvaxen::platform {

TargetLook LookAtTargetPath(const std::string& path) {
  // Opened as the walk opens its root, so that what passes here is what
  // the walk can start from. O_DIRECTORY refuses anything else before it is
  // opened: a FIFO named as the target cannot stop the run.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);
    return TargetLook{TargetLook::kDirectory, 0};
  }
  int error = errno;
  if (error == ENOENT) return TargetLook{TargetLook::kMissing, error};
  if (error != ENOTDIR) return TargetLook{TargetLook::kUnsearchable, error};
  // The prefix ends in "/": either the target itself is no directory, or a
  // directory above it is none, and then the target does not exist.
  std::string named = path;
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  struct stat status;
  if (::stat(named.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
    return TargetLook{TargetLook::kNotADirectory, error};
  }
  return TargetLook{TargetLook::kMissing, error};
}

}  // namespace kolvaxen::platform
