// The tool on a file system that takes a while for every directory it
// opens below the target, as a network share does: a small tree makes a
// run long enough to show the progress line. For the tests.
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

class SlowFileSystem : public FileSystem {
 public:
  explicit SlowFileSystem(std::unique_ptr<FileSystem> real) : real_(std::move(real)) {}

  TargetLook LookAtTarget(const std::string& path) override { return real_->LookAtTarget(path); }
  std::optional<DirectoryId> OpenRoot(const std::string& path) override {
    return real_->OpenRoot(path);
  }
  std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(KOLVAXEN_DIRECTORY_DELAY_MS));
    return real_->OpenChild(parent, index);
  }
  std::optional<DirectoryId> Parent(DirectoryId dir) override { return real_->Parent(dir); }
  Listing* ListDirectory(DirectoryId dir) override { return real_->ListDirectory(dir); }
  ErrorCode ListingError(DirectoryId dir) override { return real_->ListingError(dir); }
  void DeleteEntry(DirectoryId dir, std::size_t index) override { real_->DeleteEntry(dir, index); }
  ErrorCode DeletionError(DirectoryId dir, std::size_t index) override {
    return real_->DeletionError(dir, index);
  }
  ErrorCode PredictDeletion(DirectoryId dir, std::size_t index) override {
    return real_->PredictDeletion(dir, index);
  }
  void ReadAhead(DirectoryId root, EnterRule enters) override { real_->ReadAhead(root, enters); }
  void AskAhead(AskedRule asked) override { real_->AskAhead(std::move(asked)); }
  void Settle(DirectoryId dir) override { real_->Settle(dir); }
  void SettleAll() override { real_->SettleAll(); }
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

}  // namespace
}  // namespace kolvaxen

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  kolvaxen::SlowFileSystem fs(kolvaxen::platform::NewRealFileSystem());
  return kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), fs);
}
