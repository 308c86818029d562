// What the kernel tells of an open directory on POSIX systems: whether a
// name in it may be removed, by the kernel's own rules, and which mount it
// belongs to. Asked by the POSIX file system; kept apart so that the rules
// read on their own.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_FACTS_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_FACTS_H_

#include <sys/types.h>

#include <cstdint>

#include "platform/file_system/file_system.h"
#include "platform/file_system/real_file_system.h"

namespace kolvaxen::platform {

// What one statx of an entry (not following a link) tells about removing
// it and its size: every question a dry run has about a file.
struct EntryStatus {
  ErrorCode error = 0;  // of the statx itself
  std::uint32_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::uint64_t attributes = 0;
  std::uint64_t attributes_mask = 0;
  std::uint64_t size = 0;

  static EntryStatus Of(int dir_fd, const char* name);
};

// Whether unlink may remove a name in a directory, by the kernel's rules in
// the kernel's order: what holds for the whole directory is asked once
// through its handle, the rest for each name.
struct DirectoryFacts {
  ErrorCode error = 0;  // what every unlink in the directory meets
  // Sticky and not the user's: only the user's own files may go, and those
  // that CAP_FOWNER lets go (owner_capable).
  bool sticky_not_own = false;
  // The user has CAP_FOWNER in the user namespace it runs in. The kernel
  // lets it count only for a file whose owner and group that namespace
  // maps (OwnerMapped): a file of the host's seen from a rootless
  // container keeps its sticky rule.
  bool owner_capable = false;
  uid_t user = 0;

  static DirectoryFacts Of(int fd);

  // From the status of the name, asked without following a link. A name
  // that something is mounted on fails with EBUSY: the status, which is
  // then the mounted file's, says so where the kernel tells the root of a
  // mount.
  ErrorCode PredictUnlink(const EntryStatus& status) const;
};

// Whether the user namespace of the process maps the owner and the group
// that a status shows: a status shows an id the namespace does not map as
// the overflow id (/proc/sys/kernel/overflowuid, overflowgid). Where the
// namespace maps every id (the initial one) that is an id like any other;
// elsewhere it is taken for one not mapped, which it is unless the
// namespace maps the overflow id itself as well, which no status tells.
bool OwnerMapped(uid_t uid, gid_t gid);

// A directory's identity and the mount it belongs to.
struct MountFacts {
  dev_t device = 0;
  ino_t inode = 0;
  bool knows_mount_root = false;  // the system tells whether it is the root of a mount
  bool mount_root = false;
  bool knows_mount_id = false;
  std::uint64_t mount_id = 0;
};

// The facts of an open directory, from a single call.
bool MountFactsOf(int fd, MountFacts* facts);

// Whether a directory is the root of another mount than the directory above
// it: the system's own word where it gives one, else the mount ids, else the
// devices (which miss a directory bound onto one of its own file system).
bool OnOtherMount(const MountFacts& child, const MountFacts& parent);

// What every call costs on the file system of the open directory: a round
// trip to a server on a network share (NFS, SMB/CIFS, AFS, Ceph, ...) or a
// virtual machine's share (9p), one to a process of this machine on FUSE
// (sshfs, virtiofs and others).
FileSystemKind KindOfFileSystem(int fd);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_POSIX_DIRECTORY_FACTS_H_
