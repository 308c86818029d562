// The tool on a file system that takes a while for every directory it
// opens below the target, as a network share does: a small tree makes a
// run long enough to show the progress line. For the tests.
#include <chrono>
#include <thread>

#include "forwarding_file_system.h"
#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

class SlowFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(KOLVAXEN_DIRECTORY_DELAY_MS));
    return ForwardingFileSystem::OpenChild(parent, index);
  }
};

}  // namespace
}  // namespace kolvaxen

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  kolvaxen::SlowFileSystem fs(kolvaxen::platform::NewRealFileSystem());
  return kolvaxen::ProcessExit(
      kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), fs));
}
