// The tool with its deletion pool at a fixed size, working from the first
// deletion on, so that tests and benchmark can run every deletion on the
// walking thread, through one worker, or through the most workers the tool
// ever starts.
#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  std::unique_ptr<kolvaxen::FileSystem> fs =
      kolvaxen::platform::NewRealFileSystem({KOLVAXEN_DELETION_WORKERS, 0});
  return kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), *fs);
}
