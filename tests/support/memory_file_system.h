// A file system held in memory, for tests of the walk, the gate and the
// guard without a disk. Paths use "/" and are relative to no root: a tree is
// described by the paths of its files and directories.
#ifndef KOLVAXEN_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define KOLVAXEN_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <cerrno>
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
  // What the system answers when the file system has gone, and for one
  // file that fails as though it had (both may mean the file system is
  // gone, by the platform's rule).
#ifdef _WIN32
  static constexpr ErrorCode kGoneError = 64;       // ERROR_NETNAME_DELETED
  static constexpr ErrorCode kLoneIoError = 1117;   // ERROR_IO_DEVICE
  static constexpr ErrorCode kLoneStaleError = 21;  // ERROR_NOT_READY
#else
  static constexpr ErrorCode kGoneError = ENOTCONN;
  static constexpr ErrorCode kLoneIoError = EIO;
  static constexpr ErrorCode kLoneStaleError = ESTALE;
#endif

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

  // The file system goes away when the entry at `path` is next acted on: a
  // directory listed, a file deleted or its deletion predicted. That and
  // every later operation fail with kGoneError, and so does the question to
  // the root that follows.
  void LoseTargetAt(const std::string& path) { lost_at_ = path; }
  // Acting on the entry at `path` fails with `error`; the root still answers.
  void FailWith(const std::string& path, ErrorCode error) { failing_[path] = error; }
  // Reading ahead, when the walk allows it: a directory listed has its
  // subdirectories listed too, before the walk reaches them.
  void ListAhead() { list_ahead_ = true; }
  // Up to `count` deletions are under way at once: each waits until more
  // are handed over, or until it is settled. When the target is lost, those
  // under way fail with kGoneError.
  void DeleteInFlight(std::size_t count) { in_flight_ = count; }
  // How often the root was asked whether it still answers.
  int root_questions() const { return root_questions_; }

  bool Exists(const std::string& path) const { return entries_.count(path) != 0; }
  // Every path still present, in order.
  std::vector<std::string> Paths() const;
  // How often each file's contents were read.
  const std::map<std::string, int>& file_reads() const { return file_reads_; }
  // The directories the walk said it has nothing left in (NothingLeftIn),
  // by path, in the order told.
  const std::vector<std::string>& nothing_left() const { return nothing_left_; }

  TargetLook LookAtTarget(const std::string& path) override;
  std::optional<DirectoryId> OpenRoot(const std::string& path) override;
  std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) override;
  std::optional<DirectoryId> Parent(DirectoryId dir) override;
  Listing* ListDirectory(DirectoryId dir) override;
  ErrorCode ListingError(DirectoryId dir) override;
  void DeleteEntry(DirectoryId dir, std::size_t index) override;
  ErrorCode DeletionError(DirectoryId dir, std::size_t index) override;
  ErrorCode PredictDeletion(DirectoryId dir, std::size_t index) override;
  void ReadAhead(DirectoryId root, EnterRule enters, EntryRule looked_up) override;
  void Settle(DirectoryId dir) override;
  void SettleAll() override;
  void NothingLeftIn(DirectoryId dir) override { nothing_left_.push_back(directories_[dir].path); }
  ErrorCode TargetLost() const override { return lost_; }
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
    ErrorCode error = 0;                // why listing it failed
    bool root = false;                  // opened by OpenRoot
    std::optional<DirectoryId> parent;  // opened from it by OpenChild
  };

  DirectoryId Open(const std::string& path);

  void AddParents(const std::string& path);
  std::string PathOf(DirectoryId dir, std::size_t index);
  Listing* ReadListing(Directory& directory);
  // The error acting on `path` meets now (0: none); asks the root when it
  // may mean the file system is gone.
  ErrorCode Act(const std::string& path);
  void CarryOut(DirectoryId dir, std::size_t index);
  void CarryOutOldest();

  std::map<std::string, Node> entries_;  // by path, "a/b/c"
  std::deque<Directory> directories_;    // listings stay where they are
  std::map<std::string, DirectoryId> ids_;
  DeletionErrors errors_;
  std::map<std::string, int> file_reads_;
  std::set<std::string> unsearchable_;
  std::string lost_at_ = std::string(1, '\0');  // no path
  bool gone_ = false;
  ErrorCode lost_ = 0;
  int root_questions_ = 0;
  std::vector<std::string> nothing_left_;
  std::map<std::string, ErrorCode> failing_;
  bool list_ahead_ = false;
  EnterRule enters_ = nullptr;
  std::size_t in_flight_ = 0;
  std::deque<std::pair<DirectoryId, std::size_t>> under_way_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
