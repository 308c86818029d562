// The real file system's seam to the system, held in memory: the real
// file system (RealFileSystem) runs over it in-process, its deletions,
// reading ahead and a target that goes away too, under ThreadSanitizer as
// everywhere. A tree is described by the paths of its files ("a/b.dcu");
// what deleting a file and asking the root answer is the test's. The tree
// does not change: a worker may read it while another deletes.
#ifndef KOLVAXEN_TESTS_SUPPORT_MEMORY_DIRECTORIES_H_
#define KOLVAXEN_TESTS_SUPPORT_MEMORY_DIRECTORIES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system/platform_directories.h"

namespace kolvaxen::platform {

class MemoryDirectories final : public PlatformDirectories {
 public:
  // Adds a file, and the directories above it.
  void AddFile(const std::string& path);

  // Deletes the file at `path` (on any thread; the tree stays as it is):
  // 0 or the error. By default every deletion succeeds.
  std::function<ErrorCode(const std::string& path)> delete_file = [](const std::string&) {
    return ErrorCode{0};
  };
  // Why reading the directory at `path` ("" or ending in "/") fails, or 0.
  std::function<ErrorCode(const std::string& path)> read_error = [](const std::string&) {
    return ErrorCode{0};
  };
  // Whether the root still answers (on any thread): 0 or why not.
  std::function<ErrorCode()> ask_root = [] { return ErrorCode{0}; };
  // What every call costs on the tree's file system.
  FileSystemKind kind = FileSystemKind::kLocal;
  // The directory whose handle deleting in `path` on the walking thread
  // closes, its deletions settled first, as reopening a handle may close
  // the least recently used one; none by default.
  std::function<std::optional<DirectoryId>(const std::string& path)> closes_on_delete_now =
      [](const std::string&) { return std::nullopt; };

  // How many directories were read by the walk itself and by workers.
  std::size_t read_by_walk() const { return read_by_walk_; }
  std::size_t read_ahead() const { return read_ahead_; }

  void Attach(DirectoryTree& tree, WorkerPool& pool, Callbacks callbacks) override;
  bool OpenRoot(TreeNode& root, const std::string& path, ErrorCode* error) override;
  FileSystemKind KindOf(TreeNode&) override { return kind; }
  bool Read(TreeNode& node, Listing::Builder* builder, ErrorCode* error) override;
  bool RoomToReadAhead(TreeNode& /*next*/, std::size_t /*ahead*/) override { return true; }
  std::unique_ptr<ReadAheadJob> NewReadAhead(TreeNode& node,
                                             const FileSystem::AskedRule* asked) override;
  ReadAheadJob::Outcome AdoptReadAhead(TreeNode& node, ReadAheadJob& job) override;
  void AskAheadIn(TreeNode&, const std::vector<std::size_t>&) override {}
  void CollectAnswers() override {}
  bool WaitForAnswers() override { return false; }
  ErrorCode PredictDeletion(TreeNode&, std::size_t) override { return 0; }
  std::optional<std::uint64_t> EntrySize(TreeNode&, std::size_t) override { return 0; }
  std::optional<std::string> ReadEntry(TreeNode&, std::size_t, std::size_t) override {
    return std::nullopt;
  }
  ErrorCode DeleteNow(TreeNode& node, std::size_t index) override;
  std::unique_ptr<DeletionTarget> NewDeletionTarget(TreeNode& node) override;
  ErrorCode AskRoot(TreeNode&) override { return ask_root(); }
  void CloseAll() override {}

 private:
  // The path of `node` below the root, "" or ending in "/".
  static std::string PathOf(const TreeNode& node);
  // The listing of the directory at `path` (as PathOf), on any thread.
  void List(const std::string& path, Listing::Builder* builder) const;

  // Each directory's entries by name: whether it is a directory.
  std::map<std::string, std::map<std::string, bool>> dirs_{{"", {}}};
  Callbacks callbacks_;
  std::size_t read_by_walk_ = 0;
  std::size_t read_ahead_ = 0;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_TESTS_SUPPORT_MEMORY_DIRECTORIES_H_
