// The file system on Windows, reached through the wide API only. Text is
// kept as UTF-8, so a name is acted on exactly as it was listed, whatever
// the ANSI code page can hold.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system/device_waits.h"
#include "platform/file_system/lost_file_system.h"
#include "platform/file_system/real_file_system.h"
#include "platform/file_system/win32/win32_directories_ahead.h"
#include "platform/file_system/win32/win32_directory_reading.h"
#include "platform/file_system/win32/win32_entries.h"
#include "platform/file_system/win32/win32_paths.h"
#include "platform/platform.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

namespace {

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
// Where every call costs a round trip, workers read and ask ahead of the
// walk (Win32DirectoriesAhead).
class Win32FileSystem : public Win32DirectoriesAhead {
 public:
  explicit Win32FileSystem(const ConcurrencyChoice& concurrency)
      : Win32DirectoriesAhead(concurrency) {}

  ~Win32FileSystem() override {
    FinishWork();
    CloseHandles();
  }

  void CloseHandles() final {
    for (Node& node : nodes_) {
      if (node.handle != INVALID_HANDLE_VALUE) CloseHandle(node.handle);
      node.handle = INVALID_HANDLE_VALUE;
    }
  }

  // What the file system itself would say: the file opened for deletion
  // and closed again (AnswerAt), which also tells the size asked next.
  ErrorCode PredictDeletion(DirectoryId id, std::size_t index) override {
    if (TargetLost() != 0) return TargetLost();
    Node* node = ListedNode(id, index);
    if (!node) return ERROR_PATH_NOT_FOUND;
    // An answer asked ahead came through the directory held open.
    const FileAnswer* asked = AskedBefore(*node, index);
    if (!asked && !EnterNoticing(*node)) return ERROR_PATH_NOT_FOUND;
    Entry entry = node->listing.at(index);
    if (entry.attributes & kReadOnly) return ERROR_ACCESS_DENIED;
    if (asked) return Noticed(*node, asked->deletion);
    predicted_ = Predicted{id, index, AnswerAt(EntryPath(entry.name))};
    return Noticed(*node, predicted_->answer.deletion);
  }

  std::optional<std::uint64_t> EntrySize(DirectoryId id, std::size_t index) override {
    Node* node = TargetLost() == 0 ? ListedNode(id, index) : nullptr;
    if (!node) return std::nullopt;
    if (predicted_ && predicted_->dir == id && predicted_->index == index) {
      return predicted_->answer.size;
    }
    if (const FileAnswer* asked = AskedBefore(*node, index)) return asked->size;
    if (!EnterNoticing(*node)) return std::nullopt;
    return SizeAt(EntryPath(node->listing.at(index).name));
  }

  std::optional<std::string> ReadEntry(DirectoryId id, std::size_t index,
                                       std::size_t max_size) override {
    Node* node = TargetLost() == 0 ? ListedNode(id, index) : nullptr;
    if (!node || !IsRegularFile(node->listing.at(index)) || !EnterNoticing(*node)) {
      return std::nullopt;
    }
    // Read while the chain is held; should a link have taken the file's
    // place, it is opened as itself and refused.
    HANDLE file = CreateFileW(EntryPath(node->listing.at(index).name).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> contents = ReadPlainFile(file, max_size);
    CloseHandle(file);
    return contents;
  }

 protected:
  bool OpenRootNode(Node& root, const std::string& path, ErrorCode* error) override {
    // The user named this directory: a junction here is followed.
    HANDLE handle = OpenDirectory(Wide(path), 0);
    if (handle == INVALID_HANDLE_VALUE) {
      *error = static_cast<ErrorCode>(GetLastError());
      return false;
    }
    bool final = false;
    std::wstring literal = LiteralPath(handle, Wide(path), &final);
    OpenedDirectoryFacts facts = FactsOfOpenedDirectory(handle);
    if (literal.empty() || !facts.known || !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      CloseHandle(handle);
      *error = ERROR_PATH_NOT_FOUND;  // not where the path led a moment ago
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

  bool ReadDirectory(Node& node, Listing::Builder* builder, ErrorCode* error) override {
    if (!Enter(node)) {
      *error = enter_error_;
      return false;
    }
    *error = ReadListing(chain_path_, builder);
    return *error == 0;
  }

  ErrorCode DeleteNow(Node& node, std::size_t index) override {
    if (!EnterNoticing(node)) return ERROR_PATH_NOT_FOUND;
    return DeleteFileAt(EntryPath(node.listing.at(index).name));
  }

  // The target holds the directories from the root down open as the chain
  // does, so that none of them can be swapped while a worker deletes there.
  std::unique_ptr<DeletionTarget> NewTarget(Node& node) override {
    if (!EnterNoticing(node)) return nullptr;
    std::shared_ptr<const HeldDirectory> held = HeldOf(node);
    if (!held) return nullptr;
    return std::make_unique<Target>(std::move(held), RootOf(node).handle);
  }

  // A question to the volume goes to the file system itself (on a share,
  // to its server), where a file's information could come from a cache.
  ErrorCode AskRoot(Node& root) override { return AskVolume(root.handle); }

 private:
  // DeleteFileW removes a file or a link itself, never a directory and
  // never what a link points to.
  static ErrorCode DeleteFileAt(const std::wstring& path) {
    return DeleteFileW(path.c_str()) ? 0 : static_cast<ErrorCode>(GetLastError());
  }

  static ErrorCode AskVolume(HANDLE handle) {
    DWORD serial = 0;
    return GetVolumeInformationByHandleW(handle, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)
               ? 0
               : static_cast<ErrorCode>(GetLastError());
  }

  class Target : public DeletionTarget {
   public:
    Target(std::shared_ptr<const HeldDirectory> dir, HANDLE root)
        : dir_(std::move(dir)), root_(root) {}

    ErrorCode Delete(const char* name) override {
      return DeleteFileAt(PathBelow(dir_->path(), name));
    }
    ErrorCode AskRoot() override { return AskVolume(root_); }

   private:
    const std::shared_ptr<const HeldDirectory> dir_;
    const HANDLE root_;  // open for the whole run
  };

  // The answer the last prediction asked on this thread.
  struct Predicted {
    DirectoryId dir;
    std::size_t index;
    FileAnswer answer;
  };
  std::optional<Predicted> predicted_;

  // Enter, and a failure noticed: it may be the target's.
  bool EnterNoticing(Node& node) {
    if (Enter(node)) return true;
    Noticed(node, enter_error_);
    return false;
  }

  // Makes the directories from the root down to `node` the held chain, and
  // chain_path_ the path of `node`. False when one of them cannot be opened
  // or is no longer the directory first seen there, with enter_error_ the
  // system's reason (0 when it is not to be entered: a link, say).
  bool Enter(Node& node) {
    enter_error_ = 0;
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
    if (handle == INVALID_HANDLE_VALUE) {
      if (!refused) enter_error_ = static_cast<ErrorCode>(GetLastError());
      return false;
    }
    if (node.identified && (facts.volume != node.volume || facts.file_index != node.file_index)) {
      CloseHandle(handle);
      enter_error_ = ERROR_PATH_NOT_FOUND;  // the directory listed here is gone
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

  std::wstring EntryPath(std::string_view name) const { return PathBelow(chain_path_, name); }

  struct Link {
    Node* node;
    std::size_t parent_length;  // of chain_path_ before this directory's name
  };

  std::vector<Link> chain_;    // from a root down to the directory in use
  std::wstring chain_path_;    // the path of chain_.back()
  std::vector<Node*> wanted_;  // scratch of Enter
  ErrorCode enter_error_ = 0;  // why Enter last failed
};

}  // namespace

const bool kRemovalsInADirectoryTakeTurns = false;

const ErrorCode kListedEntryGone = ERROR_PATH_NOT_FOUND;

// No figure to tell whether it pays here: a tree in memory is asked about
// on the walking thread until its reads wait.
const bool kCountingRunsAskAheadInMemory = false;

// What a share or a disk answers once it is gone: the connection to its
// server lost or timed out, the server or the network unreachable, the
// device or its medium away.
bool MayMeanFileSystemGone(ErrorCode error) {
  switch (error) {
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_NETWORK_BUSY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NET_RESP:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
    case ERROR_SEM_TIMEOUT:
    case ERROR_VC_DISCONNECTED:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NO_NETWORK:
    case ERROR_CONNECTION_REFUSED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_CONNECTION_INVALID:
    case ERROR_DEVICE_REMOVED:
    case ERROR_NOT_CONNECTED:
      return true;
    default:
      return false;
  }
}

// Windows counts a process's reads, cached ones too, not a thread's from the
// device: the clock alone tells.
std::optional<std::uint64_t> BlocksThisThreadRead() { return std::nullopt; }

std::unique_ptr<FileSystem> NewRealFileSystem(ConcurrencyChoice concurrency) {
  return std::make_unique<Win32FileSystem>(concurrency);
}

}  // namespace kolvaxen::platform
