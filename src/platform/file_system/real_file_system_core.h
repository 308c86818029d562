// The real file system, on either system: it coordinates the walk's reads,
// the questions and the deletions, and owns its parts. Everything the
// system itself is asked goes through one seam (PlatformDirectories); the
// directories met are the tree's (DirectoryTree), whether the target is
// still there the watch's (TargetWatch), the deletions their own
// (Deletions), the listings read by workers ahead of the walk the window's
// (ReadAheadWindow); how much runs beside the walk, and when a local disk
// turns to reading ahead, is decided here. The calls go one way: this class
// calls its parts and the seam, and they call back only through what they
// were handed.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_CORE_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_CORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system/deletions.h"
#include "platform/file_system/device_waits.h"
#include "platform/file_system/directory_tree.h"
#include "platform/file_system/file_system.h"
#include "platform/file_system/platform_directories.h"
#include "platform/file_system/read_ahead.h"
#include "platform/file_system/real_file_system.h"
#include "platform/file_system/target_watch.h"
#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

class RealFileSystem final : public FileSystem {
 public:
  RealFileSystem(std::unique_ptr<PlatformDirectories> system, const ConcurrencyChoice& choice);
  // Ends what runs beside the walk as Finish does (a second time does
  // nothing), so that the handles are closed before the workers end; the
  // pool, declared last, is joined before any part goes in any case.
  ~RealFileSystem() override { Finish(); }

  void Finish() override;
  TargetLook LookAtTarget(const std::string& path) override { return LookAtTargetPath(path); }
  std::optional<DirectoryId> OpenRoot(const std::string& path) override;
  std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) override;
  std::optional<DirectoryId> Parent(DirectoryId dir) override;
  Listing* ListDirectory(DirectoryId dir) override;
  ErrorCode ListingError(DirectoryId dir) override { return tree_[dir].error; }
  void DeleteEntry(DirectoryId dir, std::size_t index) override { deletions_.HandOver(dir, index); }
  void DeleteEntries(DirectoryId dir, const std::vector<std::size_t>& indexes) override {
    deletions_.HandOver(dir, indexes);
  }
  ErrorCode DeletionError(DirectoryId dir, std::size_t index) override {
    return deletions_.OutcomeOf(dir, index);
  }
  ErrorCode PredictDeletion(DirectoryId dir, std::size_t index) override;
  void ReadAhead(DirectoryId root, EnterRule enters, EntryRule looked_up) override;
  void WalkReached(DirectoryId dir) override {
    read_ahead_.Reached(tree_[dir]);
    system_->Arrived(tree_[dir]);
  }
  void NothingLeftIn(DirectoryId dir) override { system_->NothingLeftIn(tree_[dir]); }
  void AskAhead(AskedRule asked) override;
  void Settle(DirectoryId dir) override { deletions_.Settle(dir); }
  void SettleAll() override { deletions_.SettleAll(); }
  ErrorCode TargetLost() const override { return watch_.lost(); }
  std::optional<std::uint64_t> EntrySize(DirectoryId dir, std::size_t index) override;
  std::optional<std::string> ReadEntry(DirectoryId dir, std::size_t index,
                                       std::size_t max_size) override;

 private:
  // Before anything is given to the pool.
  void PrepareForWorkers();
  void ReadNow(TreeNode& node);
  // The walk's reads wait for the device: from now on the file system of
  // `node` reads ahead, from the subdirectories next in the walk's order on.
  void TurnToDeviceWaits(TreeNode& node);
  // A directory just listed: its subdirectories that the walk will enter
  // wait to be read ahead, and the files the run will ask about are asked
  // about, unless the worker that read it `asked` about them already.
  void Listed(TreeNode& node, bool asked = false);
  // Takes what workers have answered and read meanwhile, and gives them
  // more to read.
  void ReadAheadMore() {
    system_->CollectAnswers();
    read_ahead_.More();
  }
  // Waits for every job reading or asking ahead and takes what it found;
  // whether any was still to be taken.
  bool ReclaimFromWorkers() {
    bool any = read_ahead_.TakeAll();
    return system_->WaitForAnswers() || any;
  }

  // Declared in the order they are made: each part is handed those made
  // before it, and the pool, declared last so that it is destroyed first.
  std::unique_ptr<PlatformDirectories> system_;
  ConcurrencyChoice choice_;
  DirectoryTree tree_;
  TargetWatch watch_;
  Deletions deletions_;
  FileSystem::AskedRule asked_;
  ReadAheadWindow read_ahead_;
  bool workers_prepared_ = false;
  Listing::Builder builder_;
  std::vector<std::size_t> asked_indexes_;  // scratch of Listed
  ReadWaits read_waits_;
  std::size_t read_by_the_walk_ = 0;  // directories the walk read itself
  WorkerPool pool_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_REAL_FILE_SYSTEM_CORE_H_
