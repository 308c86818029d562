#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

namespace kolvaxen {
// Where the file system stays reachable until the process ends: a global
// the compiler must keep, so that a leak checker finds it too.
FileSystem* file_system_left_to_the_end = nullptr;
}  // namespace kolvaxen

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  std::unique_ptr<kolvaxen::FileSystem> fs = kolvaxen::platform::NewRealFileSystem();
  int status = kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), *fs);
  // Every handle closed and every worker joined; the listings and answers
  // of thousands of directories are left to the end of the process, which
  // frees them at once, where freeing them one by one would take the run
  // a tenth longer.
  fs->Finish();
  kolvaxen::file_system_left_to_the_end = fs.release();
  return kolvaxen::ProcessExit(status);
}
