#include "platform/file_system/linux/posix_directory_facts.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace kolvaxen::platform {

namespace {

// Asked once: the capabilities of a run do not change.
bool HasEffectiveCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

// The id a status shows for one the namespace does not map.
std::uint32_t OverflowId(const char* path) {
  std::uint32_t id = 65534;  // the kernel's default
  if (std::FILE* file = std::fopen(path, "re")) {
    if (std::fscanf(file, "%" SCNu32, &id) != 1) id = 65534;
    std::fclose(file);
  }
  return id;
}

// Whether an id map of the process (/proc/self/uid_map, gid_map) maps
// every id, as that of the initial namespace does ("0 0 4294967295"). A
// system without the file has no user namespaces: all ids are mapped.
bool MapsEveryId(const char* path) {
  std::FILE* file = std::fopen(path, "re");
  if (!file) return true;
  std::uint64_t inside = 0, outside = 0, count = 0, mapped = 0;
  bool every = false;
  // The kernel writes the ranges in order and without overlaps.
  while (std::fscanf(file, "%" SCNu64 " %" SCNu64 " %" SCNu64, &inside, &outside, &count) == 3) {
    if (inside != mapped) break;
    mapped += count;
    if (mapped >= 0xFFFFFFFFu) every = true;
  }
  std::fclose(file);
  return every;
}

bool HasAttribute(std::uint64_t mask, std::uint64_t attributes, std::uint64_t attribute) {
  return (mask & attribute) && (attributes & attribute);
}

bool HasAttribute(const struct statx& status, std::uint64_t attribute) {
  return HasAttribute(status.stx_attributes_mask, status.stx_attributes, attribute);
}

}  // namespace

DirectoryFacts DirectoryFacts::Of(int fd) {
  DirectoryFacts facts;
  // The user does not change during a run.
  static const uid_t user = ::geteuid();
  static const bool owner_capable = HasEffectiveCapability(CAP_FOWNER);
  facts.user = user;
  struct statvfs volume;
  struct statx status;
  if (::fstatvfs(fd, &volume) == 0 && (volume.f_flag & ST_RDONLY)) {
    facts.error = EROFS;
  } else if (::statx(fd, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &status) != 0) {
    facts.error = errno;
  } else if (HasAttribute(status, STATX_ATTR_IMMUTABLE)) {
    facts.error = EPERM;
  } else if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    // Asked of the kernel for the effective user, so that ACLs count, and
    // capabilities as the kernel counts them in a user namespace.
    facts.error = errno;
  } else if (HasAttribute(status, STATX_ATTR_APPEND)) {
    facts.error = EPERM;
  } else {
    facts.sticky_not_own = (status.stx_mode & S_ISVTX) && status.stx_uid != facts.user;
    facts.owner_capable = owner_capable;
  }
  return facts;
}

EntryStatus EntryStatus::Of(int dir_fd, const char* name) {
  EntryStatus entry;
  struct statx status;
  if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID | STATX_GID | STATX_SIZE,
              &status) != 0) {
    entry.error = errno;
    return entry;
  }
  entry.mode = status.stx_mode;
  entry.uid = status.stx_uid;
  entry.gid = status.stx_gid;
  entry.attributes = status.stx_attributes;
  entry.attributes_mask = status.stx_attributes_mask;
  entry.size = status.stx_size;
  return entry;
}

ErrorCode DirectoryFacts::PredictUnlink(const EntryStatus& status) const {
  if (error != 0) return error;
  if (status.error != 0) return status.error;
  auto has = [&status](std::uint64_t attribute) {
    return HasAttribute(status.attributes_mask, status.attributes, attribute);
  };
  // The kernel's sticky rule: the user's own file, or CAP_FOWNER over a
  // file whose owner and group the user's namespace maps.
  bool sticky_refuses = sticky_not_own && status.uid != user &&
                        !(owner_capable && OwnerMapped(status.uid, status.gid));
  if (sticky_refuses || has(STATX_ATTR_IMMUTABLE) || has(STATX_ATTR_APPEND)) return EPERM;
  if (S_ISDIR(status.mode)) return EISDIR;
#ifdef STATX_ATTR_MOUNT_ROOT
  if (has(STATX_ATTR_MOUNT_ROOT)) return EBUSY;
#endif
  return 0;
}

bool OwnerMapped(uid_t uid, gid_t gid) {
  static const bool every_uid = MapsEveryId("/proc/self/uid_map");
  static const bool every_gid = MapsEveryId("/proc/self/gid_map");
  static const std::uint32_t overflow_uid = OverflowId("/proc/sys/kernel/overflowuid");
  static const std::uint32_t overflow_gid = OverflowId("/proc/sys/kernel/overflowgid");
  return (every_uid || uid != overflow_uid) && (every_gid || gid != overflow_gid);
}

bool MountFactsOf(int fd, MountFacts* facts) {
#ifdef STATX_MNT_ID
  // glibc's statx: where the kernel lacks the call, it answers from fstat,
  // and then neither the mount root nor the mount id is known.
  struct statx status;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &status) != 0) return false;
  facts->device = makedev(status.stx_dev_major, status.stx_dev_minor);
  facts->inode = status.stx_ino;
  facts->knows_mount_root = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
  facts->mount_root = (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  facts->knows_mount_id = (status.stx_mask & STATX_MNT_ID) != 0;
  facts->mount_id = status.stx_mnt_id;
#else
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  facts->device = status.st_dev;
  facts->inode = status.st_ino;
#endif
  return true;
}

bool OnOtherMount(const MountFacts& child, const MountFacts& parent) {
  if (child.knows_mount_root) return child.mount_root;
  if (child.knows_mount_id && parent.knows_mount_id) return child.mount_id != parent.mount_id;
  return child.device != parent.device;
}

FileSystemKind KindOfFileSystem(int fd) {
  // The kernel's magic numbers of these file systems.
  constexpr std::uint32_t kFuse = 0x65735546;
  static constexpr std::uint32_t kRemoteTypes[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9p
      0x00C36400,  // Ceph
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x73757245,  // Coda
      0x564C,      // NCP
      0x47504653,  // GPFS
      0x0BD00BD0,  // Lustre
  };
  struct statfs volume;
  if (::fstatfs(fd, &volume) != 0) return FileSystemKind::kLocal;
  auto type = static_cast<std::uint32_t>(volume.f_type);
  if (type == kFuse) return FileSystemKind::kUserSpace;
  for (std::uint32_t remote : kRemoteTypes) {
    if (type == remote) return FileSystemKind::kRemote;
  }
  return FileSystemKind::kLocal;
}

}  // namespace kolvaxen::platform
