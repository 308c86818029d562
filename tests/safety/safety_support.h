// Trees with links in them, and trees handled through directory handles
// alone, for depths whose paths no path-taking call accepts (beyond
// PATH_MAX).
#ifndef KOLVAXEN_TESTS_SAFETY_SAFETY_SUPPORT_H_
#define KOLVAXEN_TESTS_SAFETY_SAFETY_SUPPORT_H_

#include <string>
#include <vector>

namespace kolvaxen::testing {

// Makes a symbolic link at `path` that points to `target`; throws on failure.
void Link(const std::string& target, const std::string& path);

// An open directory handle, closed on destruction.
class DirectoryHandle {
 public:
  // Opens `name` below `base` (a handle or AT_FDCWD) without following a
  // link; throws when it cannot.
  DirectoryHandle(int base, const std::string& name);
  ~DirectoryHandle();
  DirectoryHandle(DirectoryHandle&& other) noexcept;
  DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Removes `name` below `base` with everything in it, like rm -r, following
// no link and holding at most two handles at any depth.
void RemoveTreeAt(int base, const std::string& name);

}  // namespace kolvaxen::testing

#endif  // KOLVAXEN_TESTS_SAFETY_SAFETY_SUPPORT_H_
