#include "platform/file_system/device_waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kolvaxen::platform {
namespace {

// The blocks the walking thread has read, as the tests make them.
std::uint64_t blocks_read = 0;
std::optional<std::uint64_t> BlocksRead() { return blocks_read; }
std::optional<std::uint64_t> NotTold() { return std::nullopt; }

// The reads of a walk, one letter each: 's' slow, 'f' fast, 'n' slow but
// reading no block from the device, and jobs ahead: 'J' one that read from
// the device, 'j' one that did not; the place of the read after which the
// run turns, or -1.
int TurnsAfter(const std::string& reads, ReadWaits::BlocksRead told = BlocksRead) {
  blocks_read = 100;
  ReadWaits waits(/*every_read_slow=*/false, told);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (reads[i] == 'J' || reads[i] == 'j') {
      if (waits.RecordAhead(reads[i] == 'J')) return static_cast<int>(i);
      continue;
    }
    ReadWaits::Clock::time_point started = ReadWaits::Clock::now();
    if (reads[i] != 'f') started -= std::chrono::milliseconds(5);
    if (reads[i] == 's') blocks_read += 8;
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

TEST(ReadWaits, SlowReadsThatReadNothingFromTheDeviceDoNotTurn) {
  EXPECT_EQ(TurnsAfter(std::string(100, 'n')), -1);  // a tracer, a busy machine
  EXPECT_EQ(TurnsAfter("nnnnssss"), 7);
  // After sixteen such reads the system is asked no more.
  EXPECT_EQ(TurnsAfter(std::string(16, 'n') + "ssssssss"), -1);
  // Where the system does not tell, the clock alone does.
  EXPECT_EQ(TurnsAfter("nnnn", NotTold), 3);
}

// A run that reads and asks ahead from its first directory reads almost
// nothing itself: the jobs ahead tell, by the same rule.
TEST(ReadWaits, JobsAheadThatReadTheDeviceTurnItToo) {
  EXPECT_EQ(TurnsAfter("JJJJ"), 3);
  EXPECT_EQ(TurnsAfter("jJjJjJjJ"), 7);
  EXPECT_EQ(TurnsAfter("JjjjjjjjJjjjjjjjJ"), -1);
  EXPECT_EQ(TurnsAfter(std::string(5000, 'j')), -1);
  EXPECT_EQ(TurnsAfter("sJsJ"), 3);  // the walk's own reads and the jobs' together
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
  Concurrency waiting = WaitingForTheDevice(one_processor, /*asks=*/false);
  EXPECT_GT(waiting.read_ahead, 0u);
  EXPECT_GE(waiting.workers, waiting.read_ahead + 8);
  EXPECT_FALSE(waiting.turns_when_reads_wait);
  EXPECT_EQ(waiting.start_after, one_processor.start_after);
  EXPECT_TRUE(waiting.ask_ahead);
  // A run that counts waits for its files' inodes in the same jobs: more
  // of them in flight.
  Concurrency asking = WaitingForTheDevice(one_processor, /*asks=*/true);
  EXPECT_GT(asking.read_ahead, waiting.read_ahead);
  EXPECT_GE(asking.workers, asking.read_ahead + 8);
}

}  // namespace
}  // namespace kolvaxen::platform
