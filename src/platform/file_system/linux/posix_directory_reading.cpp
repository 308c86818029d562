#include "platform/file_system/linux/posix_directory_reading.h"

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/file_system/device_waits.h"

namespace kolvaxen::platform {

void AddDirectoryRecords(int dir_fd, const char* records, std::size_t size,
                         Listing::Builder* builder) {
  for (std::size_t offset = 0; offset < size;) {
    // The kernel's record: inode, offset, record length, type, name.
    struct Header {
      std::uint64_t inode;
      std::int64_t next;
      unsigned short length;
      unsigned char type;
    };
    Header header;
    std::memcpy(&header, records + offset, sizeof header);
    const char* name = records + offset + offsetof(Header, type) + 1;
    offset += header.length;
    unsigned char type = header.type;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (::fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        type = IFTODT(status.st_mode);
      }
    }
    // Anything but a regular file, a directory or a link, and an entry
    // whose type stayed unknown, is never opened for reading.
    std::uint32_t attributes = type == DT_DIR                     ? std::uint32_t{kDirectory}
                               : type == DT_REG || type == DT_LNK ? 0u
                                                                  : std::uint32_t{kDevice};
    builder->Add(name, attributes, type == DT_LNK);
  }
}

int OpenSubdirectory(int parent_fd, const char* name) {
  // Learned once for the run, by whichever thread meets it first.
  static std::atomic<bool> without_openat2{false};
  if (!without_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = kSubdirectoryOpenFlags;
    how.resolve = RESOLVE_NO_XDEV;
    int fd = static_cast<int>(::syscall(SYS_openat2, parent_fd, name, &how, sizeof how));
    int refused = errno;
    if (fd >= 0 || (refused != ENOSYS && refused != EPERM)) return fd;
    // EPERM may also be the directory's own answer: then the open below
    // gives it again, and openat2 stays in use.
    int plain = ::openat(parent_fd, name, kSubdirectoryOpenFlags);
    if (refused == ENOSYS || plain >= 0) without_openat2.store(true, std::memory_order_relaxed);
    return plain;
  }
  return ::openat(parent_fd, name, kSubdirectoryOpenFlags);
}

ErrorCode ReadListing(int fd, Listing::Builder* builder) {
  // One buffer for each thread that reads.
  alignas(8) thread_local char buffer[32768];
  for (;;) {
    long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    AddDirectoryRecords(fd, buffer, static_cast<std::size_t>(got), builder);
  }
}

PosixReadAhead::~PosixReadAhead() {
  if (fd_ >= 0) ::close(fd_);
}

void PosixReadAhead::Read() {
  if (!tells_device_reads_) {
    ReadAndAsk();
    return;
  }
  DeviceReadsBeside reads;
  ReadAndAsk();
  read_the_device = reads.Read();
}

void PosixReadAhead::ReadAndAsk() {
  // Whatever goes wrong here, the walk opens the directory itself and meets
  // it there, with the same answer as without reading ahead.
  int fd = OpenSubdirectory(parent_fd_, name_.c_str());
  if (fd < 0 && errno == EXDEV) {
    outcome = kRefused;
    return;
  }
  if (fd < 0) {
    error = errno;
    return;
  }
  if (!MountFactsOf(fd, &mount)) {
    ::close(fd);
    return;
  }
  if (OnOtherMount(mount, parent_mount_)) {
    ::close(fd);
    outcome = kRefused;
    return;
  }
  Listing::Builder builder;
  error = ReadListing(fd, &builder);
  if (error != 0) {
    ::close(fd);
    return;
  }
  listing = builder.Build();
  fd_ = fd;
  outcome = kListed;
  if (!asked_) return;
  asked = true;
  auto asking = std::make_unique<PosixQuestions>(fd, /*with_facts=*/true);
  for (std::size_t i = 0; i < listing.size(); ++i) {
    Entry entry = listing.at(i);
    if (FileSystem::IsAsked(*asked_, entry)) asking->Add(i, entry.name);
  }
  if (asking->indexes().empty()) return;
  asking->Run();
  questions = std::move(asking);
}

void PosixQuestions::Add(std::size_t index, std::string_view name) {
  indexes_.push_back(index);
  names_.append(name);
  names_.push_back('\0');
}

void PosixQuestions::Run() {
  if (with_facts_) facts = DirectoryFacts::Of(dir_fd_);
  statuses_.reserve(indexes_.size());
  for (const char* name = names_.c_str(); statuses_.size() < indexes_.size();
       name += std::strlen(name) + 1) {
    statuses_.push_back(EntryStatus::Of(dir_fd_, name));
  }
}

const EntryStatus& PosixQuestions::StatusOf(std::size_t index) const {
  // Added in listing order: a search, not a scan, so that a large
  // directory's answers cost no more than its size.
  auto found = std::lower_bound(indexes_.begin(), indexes_.end(), index);
  return statuses_[static_cast<std::size_t>(found - indexes_.begin())];
}

std::optional<std::string> ReadPlainFile(int fd, std::size_t max_size) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uintmax_t>(status.st_size) > max_size) {
    return std::nullopt;
  }
  std::string contents(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t got = 0;
  while (got < contents.size()) {
    ssize_t chunk = ::read(fd, contents.data() + got, contents.size() - got);
    if (chunk < 0 && errno == EINTR) continue;
    if (chunk < 0) return std::nullopt;
    if (chunk == 0) break;  // shorter than it was a moment ago
    got += static_cast<std::size_t>(chunk);
  }
  contents.resize(got);
  return contents;
}

}  // namespace kolvaxen::platform
