// When a local disk's tree is not in memory: every directory the walk reads
// itself waits for the device, one after another, where a device serves
// several reads at once. The run tells it by the time of the walk's own
// reads (and, where the system counts them, by the blocks its thread read
// meanwhile), and from then on workers read ahead of the walk and delete with
// more in flight, as on a share but with as many requests as a local
// device serves well.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_DEVICE_WAITS_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_DEVICE_WAITS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/file_system/real_file_system.h"

namespace kolvaxen::platform {

// The concurrency of a local disk once its reads wait for the device: reads
// in flight, as many as the device serves well (measured on a virtio disk
// with the page cache dropped, the walk of 4,041 directories alone took
// about 215 ms with 8 in flight, 155 with 16, 130 with 32, 120 with 64),
// and 8 deletion workers beside the readers, on any number of processors:
// each removal there waits for its file's inode to be read, so that
// several directories' removals are in flight at once. A run that counts
// (`asks`) asks about its files ahead of the walk, as on a share: each
// question waits for its file's inode to be read, in the same job as the
// directory's read, so twice as many jobs are in flight (the dry run of the
// benchmark's tree, cold: about 195 ms with 32, 165 with 64; the cleaning
// gains nothing from more).
inline Concurrency WaitingForTheDevice(Concurrency local, bool asks) {
  constexpr std::size_t kReadsInFlight = 32;
  constexpr std::size_t kReadsAndQuestionsInFlight = 64;
  constexpr std::size_t kDeletionWorkers = 8;
  local.read_ahead = asks ? kReadsAndQuestionsInFlight : kReadsInFlight;
  local.read_ahead_after = 0;
  local.ask_ahead = true;
  local.workers = local.read_ahead + kDeletionWorkers;
  local.read_ahead_workers = local.workers;
  local.turns_when_reads_wait = false;
  return local;
}

// How many blocks this thread has read from a device so far, where the
// system counts them for a thread (Linux); none elsewhere.
// linux/posix_directories.cpp or win32/win32_directories.cpp provides it.
std::optional<std::uint64_t> BlocksThisThreadRead();

// The concurrency of a local disk for a run that counts, its tree in memory
// as far as it knows: every listing and its questions asked ahead from the
// first directory on, with the workers the processors allow (a counting
// run's questions cost less asked ahead, even in memory), until the jobs
// ahead tell that reads wait (DeviceReadsBeside); then WaitingForTheDevice.
// Measured on the benchmark's tree, warm, 15 processors: the dry run took
// about 104 ms with WaitingForTheDevice's 72 workers, 77 with 12.
inline Concurrency AskingAheadInMemory(Concurrency local) {
  constexpr std::size_t kReadsAndQuestionsInFlight = 64;
  local.read_ahead = kReadsAndQuestionsInFlight;
  local.read_ahead_after = 0;
  local.ask_ahead = true;
  local.read_ahead_workers = local.workers;
  local.jobs_tell_device_reads = true;
  return local;
}

// Whether a job on a worker read from a device while it ran: by the blocks
// its thread read meanwhile, or where the system does not count them, by
// its time, as the walk's own reads are told (ReadWaits).
class DeviceReadsBeside {
 public:
  using Clock = std::chrono::steady_clock;
  DeviceReadsBeside() : started_(Clock::now()), blocks_(BlocksThisThreadRead()) {}
  bool Read() const {
    if (!blocks_) return Clock::now() - started_ >= kSlowJob;
    std::optional<std::uint64_t> blocks = BlocksThisThreadRead();
    return blocks && *blocks > *blocks_;
  }

 private:
  // A listing and its questions in memory take tens of microseconds.
  static constexpr std::chrono::microseconds kSlowJob{500};
  const Clock::time_point started_;
  const std::optional<std::uint64_t> blocks_;
};

// Whether the walk's own directory reads wait for the device. A directory
// in memory opens and reads in about ten microseconds; one from the device
// takes a device read, a hundred or more. Half of the last eight reads
// that slow tell it, so that one read held up by a busy machine does not;
// where the system counts a thread's reads from the device, a slow read
// counts only when the walking thread read blocks meanwhile, so that a run
// slowed by a tracer or a busy machine, its tree in memory, does not turn
// either. Nothing but two clock readings per directory the walk reads
// itself, one question to the system after each slow read (after the
// first sixteen slow reads that read nothing, none), and those only until
// it has turned.
class ReadWaits {
 public:
  using Clock = std::chrono::steady_clock;
  using BlocksRead = std::optional<std::uint64_t> (*)();

  // On the walking thread. With `every_read_slow`, for tests, every read
  // counts as slow; `blocks_read` tells the blocks the thread has read.
  explicit ReadWaits(bool every_read_slow = false, BlocksRead blocks_read = BlocksThisThreadRead)
      : every_read_slow_(every_read_slow),
        blocks_read_(blocks_read),
        blocks_(every_read_slow ? std::nullopt : blocks_read()) {}

  // Records one read of the walk's that began at `started`; true once the
  // reads wait for the device.
  bool Record(Clock::time_point started) {
    return Note(every_read_slow_ || (Clock::now() - started >= kSlowRead && ReadTheDevice()));
  }
  // Records one read ahead by a worker, which did or did not read from the
  // device (DeviceReadsBeside); true once the reads wait for it.
  bool RecordAhead(bool read_the_device) { return Note(every_read_slow_ || read_the_device); }

 private:
  bool Note(bool slow) {
    last_reads_ = static_cast<std::uint8_t>((last_reads_ << 1) | (slow ? 1 : 0));
    return slow && Count(last_reads_) >= kSlowOfTheLast;
  }

  static constexpr std::chrono::microseconds kSlowRead{60};
  static constexpr int kSlowOfTheLast = 4;  // of 8
  static constexpr int kMostSlowReadingNothing = 16;

  // Whether the thread has read blocks from a device since last asked;
  // true where the system does not tell.
  bool ReadTheDevice() {
    if (!blocks_) return true;
    if (slow_reading_nothing_ >= kMostSlowReadingNothing) return false;
    std::optional<std::uint64_t> blocks = blocks_read_();
    bool read = blocks && *blocks > *blocks_;
    if (blocks) blocks_ = blocks;
    if (!read) ++slow_reading_nothing_;
    return read;
  }

  static int Count(std::uint8_t bits) {
    int count = 0;
    for (; bits; bits &= static_cast<std::uint8_t>(bits - 1)) ++count;
    return count;
  }

  const bool every_read_slow_;
  const BlocksRead blocks_read_;
  std::optional<std::uint64_t> blocks_;  // when last asked; none where not told
  int slow_reading_nothing_ = 0;
  std::uint8_t last_reads_ = 0;  // one bit a read, the latest lowest: slow or not
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_DEVICE_WAITS_H_
