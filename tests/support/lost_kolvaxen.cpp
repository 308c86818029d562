// The tool on a file system that goes away as soon as the walk has entered
// the first directory below the target, as a share whose server stops
// does: from then on every operation fails, and the target is lost. For
// the tests of what the run shows and returns then, on every machine.
#include <cerrno>

#include "forwarding_file_system.h"
#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

class VanishingFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  std::optional<DirectoryId> OpenChild(DirectoryId, std::size_t) override {
    if (lost_ == 0) lost_ = ENOTCONN;
    return std::nullopt;
  }
  Listing* ListDirectory(DirectoryId dir) override {
    return lost_ == 0 ? ForwardingFileSystem::ListDirectory(dir) : nullptr;
  }
  void DeleteEntry(DirectoryId dir, std::size_t index) override {
    if (lost_ == 0) ForwardingFileSystem::DeleteEntry(dir, index);
  }
  ErrorCode TargetLost() const override { return lost_; }

 private:
  ErrorCode lost_ = 0;
};

}  // namespace
}  // namespace kolvaxen

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  kolvaxen::VanishingFileSystem fs(kolvaxen::platform::NewRealFileSystem());
  return kolvaxen::ProcessExit(
      kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), fs));
}
