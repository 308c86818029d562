/*
 * Opens, checks and lists directories below a root, and asks about single files in them. A
 * read-ahead job opens its directory first and lists it by path second, so the open handle pins
 * the place while the search runs; the handle then passes to a HeldDirectory or closes with the
 * job. A HeldDirectory keeps its parent alive, and so the chain of open handles above it.
 * Questions run on paths built beforehand, and answers are matched to entry indexes by position.
 */
#include "platform/file_system/win32/win32_directory_reading.h"

#include <algorithm>

#include "platform/win32_text.h"

namespace kolvaxen::platform {

HANDLE OpenDirectory(const std::wstring& path, DWORD flags) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Leaving out
  // FILE_SHARE_DELETE is what blocks renaming and removal.
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Two checks, either enough to refuse a directory swapped for a link: the
// handle's attributes and reparse tag (no link), and its final path, which
// must be the path it was opened by. The second does not rely on what the
// system says of the handle's attributes (Wine calls a host's symbolic link
// a plain directory there).
HANDLE OpenDirectoryBelow(const std::wstring& path, const RootPlace& root,
                          OpenedDirectoryFacts* facts, bool* refused) {
  *refused = false;
  HANDLE handle = OpenDirectory(path, FILE_FLAG_OPEN_REPARSE_POINT);
  // *refused stays false and no call comes between, so the caller can still take the reason from
  // GetLastError.
  if (handle == INVALID_HANDLE_VALUE) return handle;
  *facts = FactsOfOpenedDirectory(handle);
  if (!IsDirectoryToEnter(*facts) || !OpenedWhereNamed(handle, path, root, facts->volume)) {
    CloseHandle(handle);
    *refused = true;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

ErrorCode ReadListing(const std::wstring& path, Listing::Builder* builder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Nothing matched at all, as in the root of an empty drive, which has no "." or ".." entries:
    // an empty listing, not a failure.
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<ErrorCode>(error);
  }
  do {
    AddFindRecord(data, builder);
  } while (FindNextFileW(find, &data));
  // Taken before FindClose, which may overwrite it. After a failure part way, the records already
  // added stay in the builder.
  DWORD error = GetLastError();
  FindClose(find);
  return error == ERROR_NO_MORE_FILES ? 0 : static_cast<ErrorCode>(error);
}

std::atomic<std::size_t> HeldDirectory::count_{0};

HeldDirectory::HeldDirectory(std::shared_ptr<const HeldDirectory> parent, HANDLE handle,
                             std::wstring path)
    : parent_(std::move(parent)), handle_(handle), path_(std::move(path)) {
  count_.fetch_add(1, std::memory_order_relaxed);
}

HeldDirectory::~HeldDirectory() {
  // The reference to the parent is dropped only after this body, so a handle closes before those
  // above it.
  CloseHandle(handle_);
  count_.fetch_sub(1, std::memory_order_relaxed);
}

// path_ is built from parent_, not from the moved-from parameter, so parent_ must stay declared
// before path_.
Win32ReadAhead::Win32ReadAhead(std::shared_ptr<const HeldDirectory> parent, std::string_view name,
                               const RootPlace& root)
    : parent_(std::move(parent)), path_(PathBelow(parent_->path(), name)), root_(root) {}

Win32ReadAhead::~Win32ReadAhead() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

void Win32ReadAhead::Read() {
  bool refused = false;
  handle_ = OpenDirectoryBelow(path_, root_, &facts, &refused);
  if (handle_ == INVALID_HANDLE_VALUE) {
    if (refused) {
      outcome = kRefused;
    } else {
      error = static_cast<ErrorCode>(GetLastError());
    }
    return;
  }
  Listing::Builder builder;
  error = ReadListing(path_, &builder);
  if (error != 0) return;  // the walk tries itself
  listing = builder.Build();
  outcome = kListed;
}

std::shared_ptr<const HeldDirectory> Win32ReadAhead::TakeHeld() {
  HANDLE handle = handle_;
  // Ownership moves to the HeldDirectory; cleared so that the destructor does not close the handle
  // again.
  handle_ = INVALID_HANDLE_VALUE;
  return std::make_shared<const HeldDirectory>(parent_, handle, path_);
}

FileAnswer AnswerAt(const std::wstring& path) {
  FileAnswer answer;
  // Sharing everything, and closed again without deleting.
  HANDLE handle =
      CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    answer.deletion = static_cast<ErrorCode>(GetLastError());
    return answer;
  }
  // The size from the handle just opened, where it tells it: no second
  // look-up of the path.
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size)) answer.size = static_cast<std::uint64_t>(size.QuadPart);
  CloseHandle(handle);
  if (!answer.size) answer.size = SizeAt(path);
  return answer;
}

std::optional<std::uint64_t> SizeAt(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void Win32Questions::Add(std::size_t index, std::string_view name) {
  indexes_.push_back(index);
  names_.push_back(PathBelow(dir_->path(), name));
}

void Win32Questions::Run() {
  answers_.resize(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) {
    answers_[i] = AnswerAt(names_[i]);
  }
}

const FileAnswer& Win32Questions::AnswerFor(std::size_t index) const {
  auto at = std::find(indexes_.begin(), indexes_.end(), index);
  // Add keeps indexes_ and names_ in step and Run fills answers_ in the same order: with 4, 7 and
  // 9 added, index 7 is answered by answers_[1]. The index must have been added, and Run must have
  // finished.
  return answers_[static_cast<std::size_t>(at - indexes_.begin())];
}

}  // namespace kolvaxen::platform
