#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  std::unique_ptr<kolvaxen::FileSystem> fs = kolvaxen::platform::NewRealFileSystem();
  int status = kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), *fs);
  // Every handle closed and every worker joined; the listings and answers
  // of thousands of directories are left to the end of the process, which
  // frees them at once, where freeing them one by one would take the run
  // a tenth longer.
  fs->Finish();
  static kolvaxen::FileSystem* const left_to_the_end = fs.release();
  (void)left_to_the_end;
  return status;
}
