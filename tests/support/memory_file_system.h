// A file system held in memory, for tests of the walk, the gate and the
// guard without a disk. Paths use "/" and are relative to no root: a tree is
// described by the paths of its files and directories.
#ifndef KOLVAXEN_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define KOLVAXEN_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system/file_system.h"

namespace kolvaxen {

class MemoryFileSystem : public FileSystem {
 public:
  // Why a read-only file cannot be deleted, and a directory; why an
  // unsearchable directory cannot be searched.
  static constexpr ErrorCode kReadOnlyError = 13;
  static constexpr ErrorCode kDirectoryError = 21;
  static constexpr ErrorCode kUnsearchableError = 13;

  // Adds a file (and the directories above it). `attributes` may carry
  // kHidden, kSystem, kReadOnly; a read-only file cannot be deleted.
  void AddFile(const std::string& path, std::uint32_t attributes = 0, std::uint64_t size = 0);
  // A file holding `contents` (its size is theirs).
  void AddTextFile(const std::string& path, std::string contents);
  void AddDirectory(const std::string& path, std::uint32_t attributes = 0);
  // A link. With kDirectory it is a directory link as Windows lists one, and
  // what is added below it is what following it would show: this file
  // system enters it when asked, as the walk never must.
  void AddLink(const std::string& path, std::uint32_t attributes = 0);

  // A directory (added already) that cannot be searched.
  void MakeUnsearchable(const std::string& path) { unsearchable_.insert(path); }

  bool Exists(const std::string& path) const { return entries_.count(path) != 0; }
  // Every path still present, in order.
  std::vector<std::string> Paths() const;
  // How often each file's contents were read.
  const std::map<std::string, int>& file_reads() const { return file_reads_; }

  TargetLook LookAtTarget(const std::string& path) override;
  std::optional<DirectoryId> OpenRoot(const std::string& path) override;
  std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) override;
  std::optional<DirectoryId> Parent(DirectoryId dir) override;
  Listing* ListDirectory(DirectoryId dir) override;
  void DeleteEntry(DirectoryId dir, std::size_t index) override;
  ErrorCode DeletionError(DirectoryId dir, std::size_t index) override;
  ErrorCode PredictDeletion(DirectoryId dir, std::size_t index) override;
  std::optional<std::uint64_t> EntrySize(DirectoryId dir, std::size_t index) override;
  std::optional<std::string> ReadEntry(DirectoryId dir, std::size_t index,
                                       std::size_t max_size) override;

 private:
  struct Node {
    std::uint32_t attributes = 0;
    bool is_link = false;
    std::uint64_t size = 0;
    std::string contents;
  };
  struct Directory {
    std::string path;  // without a trailing "/"; empty for the top
    bool listed = false;
    Listing listing;
    bool root = false;                  // opened by OpenRoot
    std::optional<DirectoryId> parent;  // opened from it by OpenChild
  };

  DirectoryId Open(const std::string& path);

  void AddParents(const std::string& path);
  std::string PathOf(DirectoryId dir, std::size_t index);

  std::map<std::string, Node> entries_;  // by path, "a/b/c"
  std::deque<Directory> directories_;    // listings stay where they are
  std::map<std::string, DirectoryId> ids_;
  DeletionErrors errors_;
  std::map<std::string, int> file_reads_;
  std::set<std::string> unsearchable_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
