// The directories of the Windows file system as it keeps them, held open
// for workers (HeldDirectory) as the walk's chain holds them: where workers
// delete, and, where every call costs a round trip, what they do ahead of
// the walk: read the directories it will enter, each opened and checked
// exactly as the walk opens it, and ask a counting run's questions. A
// directory held so stays held until the walk has passed it, so that it
// stays where it was listed; the chain and the operations on entries are the
// file system's (win32_file_system.cpp).
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_DIRECTORIES_AHEAD_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_DIRECTORIES_AHEAD_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system/directory_cache.h"
#include "platform/file_system/win32/win32_directory_reading.h"
#include "platform/file_system/win32/win32_entries.h"
#include "platform/file_system/win32/win32_paths.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

// A directory as the Windows file system keeps it.
struct Win32Node : DirectoryNode<Win32Node> {
  std::wstring root_path;                // a root's literal path, without a final "\"
  RootPlace place;                       // a root's, so that paths below can be checked
  HANDLE handle = INVALID_HANDLE_VALUE;  // held while on the chain; a root's always
  bool identified = false;
  DWORD volume = 0;
  std::uint64_t file_index = 0;
  // Held open for workers that read, ask or delete through it, until the
  // walk has passed it.
  std::shared_ptr<const HeldDirectory> held;
  // Questions asked ahead here, and for each entry of the listing the one
  // asking about it (its place in `questions` and one more; 0: not asked).
  std::vector<std::unique_ptr<Win32Questions>> questions;
  std::vector<std::uint32_t> asked_in;
};

// The directory cache of the Windows file system, with its work ahead.
class Win32DirectoriesAhead : public DirectoryCache<Win32Node> {
 protected:
  using Node = Win32Node;

  explicit Win32DirectoriesAhead(const ConcurrencyChoice& concurrency)
      : DirectoryCache(concurrency) {}

  void Arrived(Node& node) override { LetGoOfPassed(node); }

  // Directories held for workers (reading, asking or deleting there) are
  // few beside what a share serves; where deletions are behind, reading
  // further ahead would not make the run shorter.
  bool RoomToReadAhead() override { return HeldDirectory::count() < kMostHeld; }

  std::unique_ptr<ReadAheadJob> NewReadAhead(Node& node) override {
    std::shared_ptr<const HeldDirectory> parent = HeldOf(*node.parent);
    if (!parent) return nullptr;
    return std::make_unique<Win32ReadAhead>(std::move(parent), node.name, RootOf(node).place);
  }

  // Takes a listing read ahead as the walk takes one it reads itself: the
  // directory must be the one first seen there, if it was seen before.
  void AdoptReadAhead(Node& node, ReadAheadJob& job) override {
    auto& read = static_cast<Win32ReadAhead&>(job);
    if (read.outcome == ReadAheadJob::kRefused && !node.identified) {
      GiveUp(node, 0);
      return;
    }
    if (read.outcome != ReadAheadJob::kListed) return;
    if (node.identified &&
        (read.facts.volume != node.volume || read.facts.file_index != node.file_index)) {
      return;
    }
    if (!node.identified) Identify(node, read.facts);
    Keep(node, read.TakeHeld());
    node.listing = std::move(read.listing);
    node.state = Node::kListed;
  }

  // The questions go in small jobs side by side, through the directory
  // held open until every job is collected.
  void AskAheadIn(Node& node, const std::vector<std::size_t>& indexes) override {
    if (!RoomToReadAhead()) return;
    std::shared_ptr<const HeldDirectory> held = HeldOf(node);
    if (!held) return;
    std::size_t per_job = std::max<std::size_t>(1, node.concurrency->job_size);
    node.asked_in.assign(node.listing.size(), 0);
    PrepareForWorkers();
    for (std::size_t first = 0; first < indexes.size(); first += per_job) {
      auto job = std::make_unique<Win32Questions>(held);
      for (std::size_t i = first; i < std::min(indexes.size(), first + per_job); ++i) {
        job->Add(indexes[i], node.listing.at(indexes[i]).name);
        node.asked_in[indexes[i]] = static_cast<std::uint32_t>(node.questions.size() + 1);
      }
      asking_.push_back(job.get());
      pool().Submit(job.get(), /*urgent=*/true);
      node.questions.push_back(std::move(job));
    }
  }

  void CollectAnswers() override {
    while (!asking_.empty() && pool().IsDone(asking_.front())) {
      asking_.front()->Collect();
      asking_.pop_front();
    }
  }

  static constexpr std::size_t kMostHeld = 1024;

  // The answer for entry `index` of `node` when it was asked ahead, once it
  // is in.
  const FileAnswer* AskedBefore(Node& node, std::size_t index) {
    if (index >= node.asked_in.size() || node.asked_in[index] == 0) return nullptr;
    Win32Questions& job = *node.questions[node.asked_in[index] - 1];
    pool().Wait(&job);
    job.Collect();
    return &job.AnswerFor(index);
  }

  // `node` held open for workers: what an earlier worker left, or else the
  // chain's own handles, duplicated; none when `node` is neither.
  std::shared_ptr<const HeldDirectory> HeldOf(Node& node) {
    if (node.held) return node.held;
    if (node.handle == INVALID_HANDLE_VALUE) return nullptr;
    std::shared_ptr<const HeldDirectory> parent;
    if (node.parent) {
      parent = HeldOf(*node.parent);
      if (!parent) return nullptr;
    }
    HANDLE held;
    if (!DuplicateHandle(GetCurrentProcess(), node.handle, GetCurrentProcess(), &held, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    std::wstring path = parent ? PathBelow(parent->path(), node.name) : node.root_path;
    Keep(node, std::make_shared<const HeldDirectory>(std::move(parent), held, std::move(path)));
    return node.held;
  }

  void Keep(Node& node, std::shared_ptr<const HeldDirectory> held) {
    node.held = std::move(held);
    holding_.insert(&node);
  }

  // The walk has reached `at`: directories it has passed are let go (the
  // workers still using one hold it themselves). Those above `at` stay
  // held for the rest of their subdirectories.
  void LetGoOfPassed(const Node& at) {
    for (auto next = holding_.begin(); next != holding_.end() && WalkedBefore(*next, &at);) {
      if (IsAbove(**next, at)) {
        ++next;
        continue;
      }
      (*next)->held.reset();
      next = holding_.erase(next);
    }
  }

  static bool IsAbove(const Node& a, const Node& b) {
    for (const Node* n = b.parent; n; n = n->parent) {
      if (n == &a) return true;
    }
    return false;
  }

  static void Identify(Node& node, const OpenedDirectoryFacts& facts) {
    node.volume = facts.volume;
    node.file_index = facts.file_index;
    node.identified = true;
  }

  // The nodes held for workers, in the walk's order.
  std::set<Node*, WalkOrder<Node>> holding_;
  std::deque<Win32Questions*> asking_;  // questions asked ahead, until collected
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_DIRECTORIES_AHEAD_H_
