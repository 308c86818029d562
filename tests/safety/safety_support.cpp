/*
 * Removes trees through open directory descriptors, one name at a time. RemoveTreeAt loops over
 * the directory it stands in: RemoveFilesAndFindDirectory clears it of files and names a
 * subdirectory to enter, and when there is none the loop climbs and removes the directory it came
 * from. DirectoryHandle owns the descriptors on the way.
 */
#include "safety_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kolvaxen::testing {
namespace {

// O_NOFOLLOW makes the open fail on a link, so going down does not leave the tree through one.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsDirectory(int dir, const dirent& entry) {
  // Some file systems leave d_type unset. Then the entry's own status decides, and a link to a
  // directory counts as a file to unlink.
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat status;
  return ::fstatat(dir, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Unlinks every entry of `dir` that is not a directory; returns the name of
// one subdirectory left, if any.
std::optional<std::string> RemoveFilesAndFindDirectory(int dir) {
  // closedir also closes the descriptor its stream was made from, so the stream gets a duplicate
  // and the caller's `dir` stays open.
  int copy = ::dup(dir);
  DIR* stream = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!stream) {
    if (copy >= 0) ::close(copy);
    throw std::runtime_error("cannot list a directory to remove it");
  }
  std::optional<std::string> subdirectory;
  while (const dirent* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!IsDirectory(dir, *entry)) {
      ::unlinkat(dir, entry->d_name, 0);
    } else if (!subdirectory) {
      subdirectory = entry->d_name;
    }
  }
  ::closedir(stream);
  return subdirectory;
}

}  // namespace

void Link(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

DirectoryHandle::DirectoryHandle(int base, const std::string& name)
    : fd_(::openat(base, name.c_str(), kDirectoryFlags)) {
  if (fd_ < 0) throw std::runtime_error("cannot open directory " + name);
}

DirectoryHandle::~DirectoryHandle() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
  // The old descriptor passes to `other` and is closed when that is destroyed, for a temporary at
  // the end of the statement.
  std::swap(fd_, other.fd_);
  return *this;
}

void RemoveTreeAt(int base, const std::string& name) {
  struct stat status;
  if (::fstatat(base, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlinkat(base, name.c_str(), 0);
    return;
  }
  // Depth first: go down to a directory without subdirectories, empty it,
  // climb through ".." and remove it from its parent.
  DirectoryHandle dir(base, name);
  std::vector<std::string> below;  // the names from `name` down to `dir`
  for (;;) {
    if (std::optional<std::string> subdirectory = RemoveFilesAndFindDirectory(dir.fd())) {
      dir = DirectoryHandle(dir.fd(), *subdirectory);
      below.push_back(*subdirectory);
      continue;
    }
    // For t/a/b, `below` grows to {a, b}, shrinks as b and then a are removed, and is empty when
    // only t is left.
    if (below.empty()) break;
    DirectoryHandle parent(dir.fd(), "..");
    // Were the directory left in place without a throw, the next round would find it again and go
    // down without end.
    if (::unlinkat(parent.fd(), below.back().c_str(), AT_REMOVEDIR) != 0) {
      throw std::runtime_error("cannot remove directory " + below.back());
    }
    below.pop_back();
    dir = std::move(parent);
  }
  ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
}

}  // namespace kolvaxen::testing
