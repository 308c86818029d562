#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  std::unique_ptr<kolvaxen::FileSystem> fs = kolvaxen::platform::NewRealFileSystem();
  return kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), *fs);
}
