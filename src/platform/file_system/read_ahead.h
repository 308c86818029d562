// Listings read by workers ahead of the walk: a job opens and reads one
// directory that the walk will enter, and the walking thread takes what it
// found as soon as the job is done, before the walk arrives. What opening
// checks is the platform's, done by the same code as the walk's own openings.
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

// Whether node `a` comes before node `b` in the walk's order: depth first,
// each directory before its subdirectories, siblings in listing order.
template <typename Node>
bool WalkedBefore(const Node* a, const Node* b) {
  if (a == b) return false;
  while (a->depth > b->depth) {
    if (a->parent == b) return false;
    a = a->parent;
  }
  while (b->depth > a->depth) {
    if (b->parent == a) return true;
    b = b->parent;
  }
  while (a->parent != b->parent) {
    a = a->parent;
    b = b->parent;
  }
  return a->parent ? a->index < b->index : a->id < b->id;
}

template <typename Node>
struct WalkOrder {
  bool operator()(const Node* a, const Node* b) const { return WalkedBefore(a, b); }
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_READ_AHEAD_H_
