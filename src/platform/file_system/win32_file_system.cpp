// The file system on Windows, reached through the wide API only. Text is
// kept as UTF-8, so a name is acted on exactly as it was listed, whatever
// the ANSI code page can hold.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/file_system/directory_cache.h"
#include "platform/file_system/real_file_system.h"
#include "platform/file_system/win32_entries.h"
#include "platform/file_system/win32_paths.h"
#include "platform/platform.h"
#include "platform/win32_text.h"

namespace kolvaxen::platform {

namespace {

// A directory as the Windows file system keeps it.
struct Win32Node : DirectoryNode<Win32Node> {
  std::wstring root_path;           // a root's literal path, without a final "\"
  bool root_path_is_final = false;  // as the system tells it, so paths below can be checked
  std::size_t volume_path_start = std::wstring::npos;  // of a root's path within its volume
  HANDLE handle = INVALID_HANDLE_VALUE;                // held while on the chain; a root's always
  bool identified = false;
  DWORD volume = 0;
  std::uint64_t file_index = 0;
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

  ErrorCode PredictDeletion(DirectoryId id, std::size_t index) override {
    Node* node = ListedNode(id, index);
    if (!node || !Enter(*node)) return ERROR_PATH_NOT_FOUND;
    Entry entry = node->listing.at(index);
    if (entry.attributes & kReadOnly) return ERROR_ACCESS_DENIED;
    // What the file system itself would say: the file opened for deletion,
    // sharing everything, and closed again without deleting it. Opened as
    // itself, never through a reparse point: a link is not followed, and a
    // cloud placeholder is not fetched.
    HANDLE handle = CreateFileW(EntryPath(entry.name).c_str(), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return static_cast<ErrorCode>(GetLastError());
    CloseHandle(handle);
    return 0;
  }

  std::optional<std::uint64_t> EntrySize(DirectoryId id, std::size_t index) override {
    Node* node = ListedNode(id, index);
    if (!node || !Enter(*node)) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(EntryPath(node->listing.at(index).name).c_str(),
                              GetFileExInfoStandard, &data)) {
      return std::nullopt;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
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
    root.root_path_is_final = final;
    if (PathInVolume(handle, root.root_path.size(), &scratch_) &&
        EndsWithIgnoringCase(root.root_path, scratch_)) {
      root.volume_path_start = root.root_path.size() - scratch_.size();
    }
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
    return Enter(node) && ReadListing(chain_path_ + L"\\*", builder);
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

  static HANDLE OpenDirectory(const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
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

  // Opens the directory at chain_path_ for `node`, a directory below a root.
  // Two checks, either enough to refuse a directory swapped for a link: the
  // handle's attributes and reparse tag (no link), and its final path, which
  // must be the path it was opened by. The second does not rely on what the
  // system says of the handle's attributes (Wine calls a host's symbolic
  // link a plain directory there).
  bool Hold(Node& node) {
    HANDLE handle = OpenDirectory(chain_path_, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return false;
    OpenedDirectoryFacts facts = FactsOfOpenedDirectory(handle);
    if (!IsDirectoryToEnter(facts) ||
        (node.identified && (facts.volume != node.volume || facts.file_index != node.file_index)) ||
        !OpenedWhereNamed(handle, node, facts.volume)) {
      CloseHandle(handle);
      return false;
    }
    if (!node.identified) Identify(node, facts);
    node.handle = handle;
    return true;
  }

  // Whether the directory open on `handle` (on volume `volume`) is the one
  // at chain_path_ and not one that a link there leads to: its final path,
  // normalized as the root's was, is chain_path_ as the system compares
  // paths (case ignored by its own rule). Both come from the same call in
  // the same "\\?\" or "\\?\UNC\" form, from names as listed, never short
  // names. Where the system tells no final path (Wine tells none longer
  // than MAX_PATH), the path within the volume answers instead, on the
  // root's volume. Below a root where neither can be compared, the
  // attribute and identity checks decide alone.
  bool OpenedWhereNamed(HANDLE handle, const Node& node, DWORD volume) {
    const Node* root = &node;
    while (root->parent) root = root->parent;
    if (root->root_path_is_final) {
      // Room for exactly the expected path: a longer final path is a
      // mismatch already, so one call answers.
      scratch_.resize(chain_path_.size() + 1);
      DWORD length =
          GetFinalPathNameByHandleW(handle, scratch_.data(), static_cast<DWORD>(scratch_.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length != 0) {
        return length == chain_path_.size() &&
               SamePathIgnoringCase(std::wstring_view(scratch_.data(), length), chain_path_);
      }
    }
    if (root->volume_path_start == std::wstring::npos) return !root->root_path_is_final;
    return volume == root->volume && PathInVolume(handle, chain_path_.size(), &scratch_) &&
           SamePathIgnoringCase(scratch_,
                                std::wstring_view(chain_path_).substr(root->volume_path_start));
  }

  // The path of the file open on `handle` within its volume ("\Work\App"),
  // without a final separator. False when the system does not tell it, or
  // when it is longer than `longest` units.
  bool PathInVolume(HANDLE handle, std::size_t longest, std::wstring* path) {
    std::size_t units = longest + 1;
    name_info_.resize((sizeof(FILE_NAME_INFO) + units * sizeof(wchar_t) + sizeof(DWORD) - 1) /
                      sizeof(DWORD));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(name_info_.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                      static_cast<DWORD>(name_info_.size() * sizeof(DWORD)))) {
      return false;
    }
    path->assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
    while (!path->empty() && path->back() == L'\\') path->pop_back();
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

  // Reads the whole directory into the builder; false when it cannot be
  // searched at all.
  static bool ReadListing(const std::wstring& search, Listing::Builder* builder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(search.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
      AddFindRecord(data, builder);
    } while (FindNextFileW(find, &data));
    // A search that fails while stepping ends as if it had reached its end.
    FindClose(find);
    return true;
  }

  struct Link {
    Node* node;
    std::size_t parent_length;  // of chain_path_ before this directory's name
  };

  std::vector<Link> chain_;       // from a root down to the directory in use
  std::wstring chain_path_;       // the path of chain_.back()
  std::wstring scratch_;          // of OpenedWhereNamed and OpenRootNode
  std::vector<DWORD> name_info_;  // of PathInVolume, a FILE_NAME_INFO
  std::vector<Node*> wanted_;     // scratch of Enter
};

}  // namespace

const bool kRemovalsInADirectoryTakeTurns = false;

std::unique_ptr<FileSystem> NewRealFileSystem(ConcurrencyChoice concurrency) {
  return std::make_unique<Win32FileSystem>(concurrency);
}

}  // namespace kolvaxen::platform
