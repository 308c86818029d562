// The file system on Windows, reached through the wide API only. Text is
// kept as UTF-8, so a name is acted on exactly as it was listed, whatever
// the ANSI code page can hold.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system/directory_cache.h"
#include "platform/file_system/real_file_system.h"
#include "platform/file_system/win32_directory_reading.h"
#include "platform/file_system/win32_entries.h"
#include "platform/file_system/win32_paths.h"
#include "platform/platform.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

namespace {

// A directory as the Windows file system keeps it.
struct Win32Node : DirectoryNode<Win32Node> {
  std::wstring root_path;                // a root's literal path, without a final "\"
  RootPlace place;                       // a root's, so that paths below can be checked
  HANDLE handle = INVALID_HANDLE_VALUE;  // held while on the chain; a root's always
  bool identified = false;
  DWORD volume = 0;
  std::uint64_t file_index = 0;
  // Held open for workers that read or ask ahead through it, until the walk
  // has passed it.
  std::shared_ptr<const HeldDirectory> held;
  // Questions asked ahead here, and for each entry of the listing the one
  // asking about it (its place in `questions` and one more; 0: not asked).
  std::vector<std::unique_ptr<Win32Questions>> questions;
  std::vector<std::uint32_t> asked_in;
};

// The file system through full paths in the "\\?\" form, which the system
// takes literally: a listed name such as "odd." or "x " is never trimmed
// into the name of another file, and paths may exceed MAX_PATH.
//
// The directories from the root down to the one in use are held open
// without FILE_SHARE_DELETE, so none of them can be renamed, removed or
// swapped for a junction while their paths are used. A directory is opened
// without following a reparse point and taken only when it is a directory
// and no link (IsDirectoryToEnter: a cloud folder is one, a junction is
// not); opened again later in the run, it must be the one first seen there
// (same volume, same file index).
//
// Where every call costs a round trip, workers read the directories the
// walk will enter ahead of it, and ask a counting run's questions ahead,
// through directories held open as the chain holds them (HeldDirectory):
// each is opened and checked exactly as the walk opens it.
class Win32FileSystem : public DirectoryCache<Win32Node> {
  using Node = Win32Node;

 public:
  explicit Win32FileSystem(const ConcurrencyChoice& concurrency) : DirectoryCache(concurrency) {}

  ~Win32FileSystem() override {
    FinishWork();
    for (Node& node : nodes_) {
      if (node.handle != INVALID_HANDLE_VALUE) CloseHandle(node.handle);
    }
  }

  // What the file system itself would say: the file opened for deletion
  // and closed again (PredictDeletionAt).
  ErrorCode PredictDeletion(DirectoryId id, std::size_t index) override {
    Node* node = ListedNode(id, index);
    if (!node) return ERROR_PATH_NOT_FOUND;
    Entry entry = node->listing.at(index);
    if (entry.attributes & kReadOnly) return ERROR_ACCESS_DENIED;
    if (const FileAnswer* asked = AskedBefore(*node, index)) return asked->deletion;
    if (!Enter(*node)) return ERROR_PATH_NOT_FOUND;
    return PredictDeletionAt(EntryPath(entry.name));
  }

  std::optional<std::uint64_t> EntrySize(DirectoryId id, std::size_t index) override {
    Node* node = ListedNode(id, index);
    if (!node) return std::nullopt;
    if (const FileAnswer* asked = AskedBefore(*node, index)) return asked->size;
    if (!Enter(*node)) return std::nullopt;
    return SizeAt(EntryPath(node->listing.at(index).name));
  }

  std::optional<std::string> ReadEntry(DirectoryId id, std::size_t index,
                                       std::size_t max_size) override {
    Node* node = ListedNode(id, index);
    if (!node || (node->listing.at(index).attributes & kDirectory) || !Enter(*node)) {
      return std::nullopt;
    }
    // Read while the chain is held; a link is opened as itself and refused.
    HANDLE file = CreateFileW(EntryPath(node->listing.at(index).name).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> contents = ReadPlainFile(file, max_size);
    CloseHandle(file);
    return contents;
  }

 protected:
  bool OpenRootNode(Node& root, const std::string& path) override {
    // The user named this directory: a junction here is followed.
    HANDLE handle = OpenDirectory(Wide(path), 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool final = false;
    std::wstring literal = LiteralPath(handle, Wide(path), &final);
    OpenedDirectoryFacts facts = FactsOfOpenedDirectory(handle);
    if (literal.empty() || !facts.known || !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      CloseHandle(handle);
      return false;
    }
    root.handle = handle;
    root.root_path = std::move(literal);
    root.place = PlaceOfRoot(handle, root.root_path, final, facts.volume);
    Identify(root, facts);
    return true;
  }

  // A share reached by a UNC path or through a mapped drive.
  FileSystemKind KindOf(Node& root, const std::string& /*path*/) override {
    if (root.root_path.rfind(L"\\\\?\\UNC\\", 0) == 0) return FileSystemKind::kRemote;
    wchar_t volume[MAX_PATH + 1];
    if (GetVolumePathNameW(root.root_path.c_str(), volume, MAX_PATH + 1) &&
        GetDriveTypeW(volume) == DRIVE_REMOTE) {
      return FileSystemKind::kRemote;
    }
    return FileSystemKind::kLocal;
  }

  bool ReadDirectory(Node& node, Listing::Builder* builder) override {
    return Enter(node) && ReadListing(chain_path_, builder);
  }

  void Arrived(Node& node) override { LetGoOfPassed(node); }

  // Directories held for workers are few beside what a share serves.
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
      node.state = Node::kUnsearchable;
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

  ErrorCode DeleteNow(Node& node, std::size_t index) override {
    if (!Enter(node)) return ERROR_PATH_NOT_FOUND;
    return DeleteFileAt(EntryPath(node.listing.at(index).name));
  }

  std::unique_ptr<DeletionTarget> NewTarget(Node& node) override {
    if (!Enter(node)) return nullptr;
    auto target = std::make_unique<Target>(chain_path_);
    // The target holds the directories from the root down open as the
    // chain does, so that none of them can be swapped while a worker
    // deletes there.
    for (const Link& link : chain_) {
      HANDLE held;
      if (!DuplicateHandle(GetCurrentProcess(), link.node->handle, GetCurrentProcess(), &held, 0,
                           FALSE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
      }
      target->Hold(held);
    }
    return target;
  }

 private:
  // DeleteFileW removes a file or a link itself, never a directory and
  // never what a link points to.
  static ErrorCode DeleteFileAt(const std::wstring& path) {
    return DeleteFileW(path.c_str()) ? 0 : static_cast<ErrorCode>(GetLastError());
  }

  class Target : public DeletionTarget {
   public:
    explicit Target(std::wstring path) : path_(std::move(path)) {}
    ~Target() override {
      for (HANDLE handle : held_) CloseHandle(handle);
    }
    void Hold(HANDLE handle) { held_.push_back(handle); }

    ErrorCode Delete(const char* name) override { return DeleteFileAt(path_ + L'\\' + Wide(name)); }

   private:
    const std::wstring path_;
    std::vector<HANDLE> held_;
  };

  static constexpr std::size_t kMostHeld = 1024;

  static const Node& RootOf(const Node& node) {
    const Node* root = &node;
    while (root->parent) root = root->parent;
    return *root;
  }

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
    std::wstring path = parent ? parent->path() + L'\\' + Wide(node.name) : node.root_path;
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

  // Makes the directories from the root down to `node` the held chain, and
  // chain_path_ the path of `node`. False when one of them cannot be opened
  // or is no longer the directory first seen there.
  bool Enter(Node& node) {
    wanted_.clear();
    for (Node* n = &node; n; n = n->parent) wanted_.push_back(n);  // node up to its root
    std::size_t common = 0;
    while (common < chain_.size() && common < wanted_.size() &&
           chain_[common].node == wanted_[wanted_.size() - 1 - common]) {
      ++common;
    }
    while (chain_.size() > common) Leave();
    for (std::size_t depth = chain_.size(); depth < wanted_.size(); ++depth) {
      Node& next = *wanted_[wanted_.size() - 1 - depth];
      std::size_t parent_length = chain_path_.size();
      if (next.parent) {
        chain_path_ += L'\\';
        chain_path_ += Wide(next.name);
        if (!Hold(next)) {
          chain_path_.resize(parent_length);
          return false;
        }
      } else {
        chain_path_ = next.root_path;
      }
      chain_.push_back(Link{&next, parent_length});
    }
    return true;
  }

  // Opens the directory at chain_path_ for `node`, a directory below a root,
  // as OpenDirectoryBelow checks it; opened again later in the run, it must
  // be the directory first seen there.
  bool Hold(Node& node) {
    OpenedDirectoryFacts facts;
    bool refused;
    HANDLE handle = OpenDirectoryBelow(chain_path_, RootOf(node).place, &facts, &refused);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (node.identified && (facts.volume != node.volume || facts.file_index != node.file_index)) {
      CloseHandle(handle);
      return false;
    }
    if (!node.identified) Identify(node, facts);
    node.handle = handle;
    return true;
  }

  // Takes the deepest directory off the chain; a root stays open.
  void Leave() {
    Link link = chain_.back();
    chain_.pop_back();
    if (link.node->parent) {
      CloseHandle(link.node->handle);
      link.node->handle = INVALID_HANDLE_VALUE;
    }
    chain_path_.resize(link.parent_length);
  }

  // The contents of the open file when it is a plain file on a disk of at
  // most `max_size` bytes.
  static std::optional<std::string> ReadPlainFile(HANDLE file, std::size_t max_size) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return std::nullopt;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_size) return std::nullopt;
    std::string contents(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < contents.size()) {
      DWORD chunk = 0;
      if (!::ReadFile(file, contents.data() + got, static_cast<DWORD>(contents.size() - got),
                      &chunk, nullptr)) {
        return std::nullopt;
      }
      if (chunk == 0) break;  // shorter than it was a moment ago
      got += chunk;
    }
    contents.resize(got);
    return contents;
  }

  std::wstring EntryPath(std::string_view name) const { return chain_path_ + L'\\' + Wide(name); }

  struct Link {
    Node* node;
    std::size_t parent_length;  // of chain_path_ before this directory's name
  };

  std::vector<Link> chain_;    // from a root down to the directory in use
  std::wstring chain_path_;    // the path of chain_.back()
  std::vector<Node*> wanted_;  // scratch of Enter
  // The nodes held for workers, in the walk's order.
  std::set<Node*, WalkOrder<Node>> holding_;
  std::deque<Win32Questions*> asking_;  // questions asked ahead, until collected
};

}  // namespace

const bool kRemovalsInADirectoryTakeTurns = false;

std::unique_ptr<FileSystem> NewRealFileSystem(ConcurrencyChoice concurrency) {
  return std::make_unique<Win32FileSystem>(concurrency);
}

}  // namespace kolvaxen::platform
