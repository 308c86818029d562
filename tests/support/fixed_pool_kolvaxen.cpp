// The tool with its concurrency fixed, so that tests and benchmark can run
// every deletion on the walking thread, through one worker, or through the
// most workers it starts on a local disk, each from the first deletion on
// and never turning to reading ahead;
// or treat every tree as lying on a network share (KOLVAXEN_EVERY_ROOT_REMOTE),
// with the listings read ahead and the dry run's questions asked ahead; or
// take every local tree for one not in memory (KOLVAXEN_EVERY_READ_WAITS),
// turning to reading ahead after the first few directories.
#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  kolvaxen::platform::ConcurrencyChoice concurrency = kolvaxen::platform::DefaultConcurrency();
#ifdef KOLVAXEN_EVERY_ROOT_REMOTE
  concurrency.every_root_remote = true;
#elif defined(KOLVAXEN_EVERY_READ_WAITS)
  concurrency.every_read_waits = true;
#else
  for (kolvaxen::platform::Concurrency* fixed :
       {&concurrency.local, &concurrency.remote, &concurrency.user_space}) {
    fixed->workers = KOLVAXEN_DELETION_WORKERS;
    fixed->start_after = 0;
    fixed->turns_when_reads_wait = false;
  }
#endif
  std::unique_ptr<kolvaxen::FileSystem> fs = kolvaxen::platform::NewRealFileSystem(concurrency);
  return kolvaxen::ProcessExit(
      kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), *fs));
}
