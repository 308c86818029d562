// A file system that hands every call to a real one: the base of the tool's
// variants for the tests that change one thing about the file system.
#ifndef KOLVAXEN_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_
#define KOLVAXEN_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_

#include <memory>
#include <string>
#include <utility>

#include "platform/file_system/file_system.h"

namespace kolvaxen {

// Passes each overridden call to the one file system it owns and hands back that system's answer
// unchanged, so directory ids, entry indices and listing pointers are those of the wrapped system.
// A subclass overrides what it wants to change and calls the base method for the rest. The wrapped
// system knows nothing of the wrapper: when it uses one of its own methods internally, an override
// in the subclass is not run.
class ForwardingFileSystem : public FileSystem {
 public:
  // Takes over `real`, which must not be null, since the methods call through it without a check.
  explicit ForwardingFileSystem(std::unique_ptr<FileSystem> real) : real_(std::move(real)) {}

  TargetLook LookAtTarget(const std::string& path) override { return real_->LookAtTarget(path); }
  std::optional<DirectoryId> OpenRoot(const std::string& path) override {
    return real_->OpenRoot(path);
  }
  std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) override {
    return real_->OpenChild(parent, index);
  }
  std::optional<DirectoryId> Parent(DirectoryId dir) override { return real_->Parent(dir); }
  // The listing belongs to the wrapped system; it is not a copy made here.
  Listing* ListDirectory(DirectoryId dir) override { return real_->ListDirectory(dir); }
  ErrorCode ListingError(DirectoryId dir) override { return real_->ListingError(dir); }
  void DeleteEntry(DirectoryId dir, std::size_t index) override { real_->DeleteEntry(dir, index); }
  ErrorCode DeletionError(DirectoryId dir, std::size_t index) override {
    return real_->DeletionError(dir, index);
  }
  ErrorCode PredictDeletion(DirectoryId dir, std::size_t index) override {
    return real_->PredictDeletion(dir, index);
  }
  void ReadAhead(DirectoryId root, EnterRule enters, EntryRule looked_up) override {
    real_->ReadAhead(root, enters, looked_up);
  }
  void WalkReached(DirectoryId dir) override { real_->WalkReached(dir); }
  // `asked` arrives by value and is moved on, so it must not be used here after the call.
  void AskAhead(AskedRule asked) override { real_->AskAhead(std::move(asked)); }
  void Settle(DirectoryId dir) override { real_->Settle(dir); }
  void SettleAll() override { real_->SettleAll(); }
  ErrorCode TargetLost() const override { return real_->TargetLost(); }
  std::optional<std::uint64_t> EntrySize(DirectoryId dir, std::size_t index) override {
    return real_->EntrySize(dir, index);
  }
  std::optional<std::string> ReadEntry(DirectoryId dir, std::size_t index,
                                       std::size_t max_size) override {
    return real_->ReadEntry(dir, index, max_size);
  }

 private:
  std::unique_ptr<FileSystem> real_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_
