#include "platform/file_system/device_waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kolvaxen::platform {
namespace {

// The reads of a walk, one letter each: 's' slow, 'f' fast; the place of the
// read after which the run turns, or -1.
int TurnsAfter(const std::string& reads) {
  ReadWaits waits;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    ReadWaits::Clock::time_point started = ReadWaits::Clock::now();
    if (reads[i] == 's') started -= std::chrono::milliseconds(5);
    if (waits.Record(started)) return static_cast<int>(i);
  }
  return -1;
}

TEST(ReadWaits, TurnsWhenHalfOfTheLastEightReadsWaited) {
  EXPECT_EQ(TurnsAfter("ssss"), 3);
  EXPECT_EQ(TurnsAfter("fsfsfsfs"), 7);
  EXPECT_EQ(TurnsAfter("sfffffffsfffffffsffffffffs"), -1);  // a busy moment now and then
  EXPECT_EQ(TurnsAfter("sssfffffs"), -1);                   // the first three have gone by
  EXPECT_EQ(TurnsAfter(std::string(5000, 'f')), -1);
}

TEST(ReadWaits, EveryReadCountsAsSlowForTests) {
  ReadWaits waits(/*every_read_slow=*/true);
  int turned = -1;
  for (int i = 0; i < 8 && turned < 0; ++i) {
    if (waits.Record(ReadWaits::Clock::now())) turned = i;
  }
  EXPECT_EQ(turned, 3);
}

TEST(WaitingForTheDevice, ReadsAheadWithDeletionWorkersBesideAndTurnsOnce) {
  Concurrency one_processor = LocalConcurrency();
  one_processor.workers = 0;
  Concurrency waiting = WaitingForTheDevice(one_processor);
  EXPECT_GT(waiting.read_ahead, 0u);
  EXPECT_GE(waiting.workers, waiting.read_ahead + 8);
  EXPECT_FALSE(waiting.turns_when_reads_wait);
  EXPECT_EQ(waiting.start_after, one_processor.start_after);
  EXPECT_FALSE(waiting.ask_ahead);
}

}  // namespace
}  // namespace kolvaxen::platform
