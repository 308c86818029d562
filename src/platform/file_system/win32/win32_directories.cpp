// The Windows side of the real file system's seam, through the wide API
// only, and full paths in the "\\?\" form, which the system takes
// literally: a listed name such as "odd." or "x " is never trimmed into the
// name of another file, and paths may exceed MAX_PATH. Text is kept as
// UTF-8, so a name is acted on exactly as it was listed, whatever the ANSI
// code page can hold. The directories are reached through the chain
// (Win32Chain); where every call costs a round trip, workers read and ask
// ahead of the walk through directories held open for them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system/answers_ahead.h"
#include "platform/file_system/device_waits.h"
#include "platform/file_system/lost_file_system.h"
#include "platform/file_system/platform_directories.h"
#include "platform/file_system/real_file_system.h"
#include "platform/file_system/real_file_system_core.h"
#include "platform/file_system/win32/win32_chain.h"
#include "platform/file_system/win32/win32_directory_reading.h"
#include "platform/file_system/win32/win32_entries.h"
#include "platform/file_system/win32/win32_paths.h"
#include "platform/platform.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

namespace {

// DeleteFileW removes a file or a link itself, never a directory and never
// what a link points to.
ErrorCode DeleteFileAt(const std::wstring& path) {
  return DeleteFileW(path.c_str()) ? 0 : static_cast<ErrorCode>(GetLastError());
}

// A question to the volume goes to the file system itself (on a share, to
// its server), where a file's information could come from a cache.
ErrorCode AskVolume(HANDLE handle) {
  DWORD serial = 0;
  return GetVolumeInformationByHandleW(handle, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)
             ? 0
             : static_cast<ErrorCode>(GetLastError());
}

// Deletes through the directories from the root down held open as the
// chain holds them, so that none of them can be swapped while a worker
// deletes there.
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

// The contents of the open file when it is a plain file on a disk of at
// most `max_size` bytes.
std::optional<std::string> ReadPlainFile(HANDLE file, std::size_t max_size) {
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
    if (!::ReadFile(file, contents.data() + got, static_cast<DWORD>(contents.size() - got), &chunk,
                    nullptr)) {
      return std::nullopt;
    }
    if (chunk == 0) break;  // shorter than it was a moment ago
    got += chunk;
  }
  contents.resize(got);
  return contents;
}

class Win32Directories final : public PlatformDirectories {
 public:
  void Attach(DirectoryTree& tree, WorkerPool& pool, Callbacks callbacks) override {
    chain_.Attach(tree);
    callbacks_ = std::move(callbacks);
    // Taken: the directory its questions were asked through is let go.
    answers_ = std::make_unique<AnswersAhead>(
        pool, [](DirectoryId, AskedQuestions& job) { static_cast<Win32Questions&>(job).LetGo(); });
  }

  // The user named this directory: a junction here is followed.
  bool OpenRoot(TreeNode& root, const std::string& path, ErrorCode* error) override {
    return chain_.OpenRoot(chain_.Of(root), path, error);
  }

  // A share reached by a UNC path or through a mapped drive.
  FileSystemKind KindOf(TreeNode& root) override {
    const std::wstring& path = chain_.Of(root).root_path;
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return FileSystemKind::kRemote;
    wchar_t volume[MAX_PATH + 1];
    if (GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) &&
        GetDriveTypeW(volume) == DRIVE_REMOTE) {
      return FileSystemKind::kRemote;
    }
    return FileSystemKind::kLocal;
  }

  bool Read(TreeNode& node, Listing::Builder* builder, ErrorCode* error) override {
    if (!chain_.Enter(chain_.Of(node))) {
      *error = chain_.enter_error();
      return false;
    }
    *error = ReadListing(chain_.path(), builder);
    return *error == 0;
  }

  bool RoomToReadAhead(TreeNode& /*next*/, std::size_t /*ahead*/) override {
    return Win32Chain::RoomForWorkers();
  }

  std::unique_ptr<ReadAheadJob> NewReadAhead(TreeNode& node,
                                             const FileSystem::AskedRule* /*asked*/) override {
    std::shared_ptr<const HeldDirectory> parent = chain_.HeldOf(*chain_.Of(node).parent);
    if (!parent) return nullptr;
    return std::make_unique<Win32ReadAhead>(std::move(parent), node.name,
                                            chain_.Of(DirectoryTree::RootOf(node)).place);
  }

  // Takes a listing read ahead as the walk takes one it reads itself: the
  // directory must be the one first seen there, if it was seen before.
  ReadAheadJob::Outcome AdoptReadAhead(TreeNode& node, ReadAheadJob& job) override {
    auto& read = static_cast<Win32ReadAhead&>(job);
    Win32Directory& dir = chain_.Of(node);
    if (read.outcome == ReadAheadJob::kRefused && !dir.identified) return ReadAheadJob::kRefused;
    if (read.outcome != ReadAheadJob::kListed) return ReadAheadJob::kNotRead;
    if (dir.identified &&
        (read.facts.volume != dir.volume || read.facts.file_index != dir.file_index)) {
      return ReadAheadJob::kNotRead;
    }
    if (!dir.identified) Win32Chain::Identify(dir, read.facts);
    chain_.Keep(dir, read.TakeHeld());
    return ReadAheadJob::kListed;
  }

  void Arrived(TreeNode& node) override { chain_.LetGoOfPassed(node); }

  // The questions go in small jobs side by side, through the directory
  // held open until every job is collected.
  void AskAheadIn(TreeNode& node, const std::vector<std::size_t>& indexes) override {
    if (!Win32Chain::RoomForWorkers()) return;
    std::shared_ptr<const HeldDirectory> held = chain_.HeldOf(chain_.Of(node));
    if (!held) return;
    callbacks_.prepare_for_workers();
    answers_->Ask(node, indexes, std::max<std::size_t>(1, node.concurrency->job_size),
                  [&held](bool) { return std::make_unique<Win32Questions>(held); });
  }

  void CollectAnswers() override { answers_->CollectDone(); }
  bool WaitForAnswers() override { return false; }

  // What the file system itself would say: the file opened for deletion
  // and closed again (AnswerAt), which also tells the size asked next.
  ErrorCode PredictDeletion(TreeNode& node, std::size_t index) override {
    // An answer asked ahead came through the directory held open.
    const FileAnswer* asked = AskedBefore(node, index);
    if (!asked && !EnterNoticing(node)) return ERROR_PATH_NOT_FOUND;
    Entry entry = node.listing.at(index);
    if (entry.attributes & kReadOnly) return ERROR_ACCESS_DENIED;
    if (asked) return callbacks_.check_target(node, asked->deletion);
    predicted_ = Predicted{node.id, index, AnswerAt(chain_.EntryPath(entry.name))};
    return callbacks_.check_target(node, predicted_->answer.deletion);
  }

  std::optional<std::uint64_t> EntrySize(TreeNode& node, std::size_t index) override {
    if (predicted_ && predicted_->dir == node.id && predicted_->index == index) {
      return predicted_->answer.size;
    }
    if (const FileAnswer* asked = AskedBefore(node, index)) return asked->size;
    if (!EnterNoticing(node)) return std::nullopt;
    return SizeAt(chain_.EntryPath(node.listing.at(index).name));
  }

  std::optional<std::string> ReadEntry(TreeNode& node, std::size_t index,
                                       std::size_t max_size) override {
    if (!EnterNoticing(node)) return std::nullopt;
    // Read while the chain is held; should a link have taken the file's
    // place, it is opened as itself and refused.
    HANDLE file = CreateFileW(chain_.EntryPath(node.listing.at(index).name).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> contents = ReadPlainFile(file, max_size);
    CloseHandle(file);
    return contents;
  }

  ErrorCode DeleteNow(TreeNode& node, std::size_t index) override {
    if (!EnterNoticing(node)) return ERROR_PATH_NOT_FOUND;
    return DeleteFileAt(chain_.EntryPath(node.listing.at(index).name));
  }

  std::unique_ptr<DeletionTarget> NewDeletionTarget(TreeNode& node) override {
    if (!EnterNoticing(node)) return nullptr;
    std::shared_ptr<const HeldDirectory> held = chain_.HeldOf(chain_.Of(node));
    if (!held) return nullptr;
    return std::make_unique<Target>(std::move(held), chain_.Of(DirectoryTree::RootOf(node)).handle);
  }

  ErrorCode AskRoot(TreeNode& root) override { return AskVolume(chain_.Of(root).handle); }

  void CloseAll() override { chain_.CloseAll(); }

 private:
  // The answer for entry `index` of `node` when it was asked ahead, once it
  // is in.
  const FileAnswer* AskedBefore(TreeNode& node, std::size_t index) {
    auto* job = static_cast<Win32Questions*>(answers_->Answered(node, index, /*and_first=*/false));
    return job ? &job->AnswerFor(index) : nullptr;
  }

  // Enter, and a failure passed to the watch over the target: it may be the target's.
  bool EnterNoticing(TreeNode& node) {
    if (chain_.Enter(chain_.Of(node))) return true;
    callbacks_.check_target(node, chain_.enter_error());
    return false;
  }

  Win32Chain chain_;
  Callbacks callbacks_;
  std::unique_ptr<AnswersAhead> answers_;

  // The answer the last prediction asked on this thread.
  struct Predicted {
    DirectoryId dir;
    std::size_t index;
    FileAnswer answer;
  };
  std::optional<Predicted> predicted_;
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
  return std::make_unique<RealFileSystem>(std::make_unique<Win32Directories>(), concurrency);
}

}  // namespace kolvaxen::platform
