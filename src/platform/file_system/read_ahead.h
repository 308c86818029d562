// Listings read by workers ahead of the walk: a job opens and reads one
// directory that the walk will enter, and the walking thread takes what it
// found as soon as the job is done, before the walk arrives. What opening
// checks is the system's, done by the same code as the walk's own openings.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_READ_AHEAD_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_READ_AHEAD_H_

#include <cstddef>

#include "platform/file_system/file_system.h"
#include "platform/file_system/worker_pool.h"

namespace kolvaxen::platform {

// One directory read on a worker. The platform's job holds whatever it
// needs to reach the directory from the one above it, and what it found.
class ReadAheadJob : public WorkerPool::Job {
 public:
  enum Outcome {
    kNotRead,  // not reached now (no handle to spare, say): the walk reads it itself
    kRefused,  // not a directory the walk may enter (another mount, say)
    kListed,
  };
  Outcome outcome = kNotRead;
  Listing listing;  // when kListed
  // Why opening or reading failed, when it did: the walk is told.
  ErrorCode error = 0;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_READ_AHEAD_H_
