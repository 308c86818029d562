// The directories of the Windows file system as its side of the seam keeps
// them: the chain from a root down to the directory in use, held open
// without FILE_SHARE_DELETE so that none of them can be renamed, removed or
// swapped for a junction while their paths are used; and the directories
// held open for workers (HeldDirectory) as the chain holds them, where they
// delete, read or ask, until the walk has passed them, so that each stays
// where it was listed.
//
// A directory is opened without following a reparse point and taken only
// when it is a directory and no link (IsDirectoryToEnter: a cloud folder is
// one, a junction is not); opened again later in the run, it must be the one
// first seen there (same volume, same file index).
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_CHAIN_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_CHAIN_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system/directory_tree.h"
#include "platform/file_system/win32/win32_directory_reading.h"
#include "platform/file_system/win32/win32_entries.h"
#include "platform/file_system/win32/win32_paths.h"
#include "stable_vector.h"

namespace kolvaxen::platform {

// One directory of the tree, as Windows keeps it.
struct Win32Directory {
  TreeNode* node = nullptr;
  Win32Directory* parent = nullptr;      // none for a root
  std::wstring root_path;                // a root's literal path, without a final "\"
  RootPlace place;                       // a root's, so that paths below can be checked
  HANDLE handle = INVALID_HANDLE_VALUE;  // held while on the chain; a root's always
  bool identified = false;
  DWORD volume = 0;
  std::uint64_t file_index = 0;
  // Held open for workers that read, ask or delete through it, until the
  // walk has passed it.
  std::shared_ptr<const HeldDirectory> held;
};

class Win32Chain {
 public:
  Win32Chain() = default;
  ~Win32Chain() { CloseAll(); }
  Win32Chain(const Win32Chain&) = delete;
  Win32Chain& operator=(const Win32Chain&) = delete;

  void Attach(DirectoryTree& tree) { tree_ = &tree; }

  // The directory of `node`, kept from its first use on.
  Win32Directory& Of(const TreeNode& node);

  // Opens `root` at the path the user named (a junction there is
  // followed); false with the system's reason in *error.
  bool OpenRoot(Win32Directory& root, const std::string& path, ErrorCode* error);

  // Makes the directories from the root down to `dir` the chain, and path()
  // the path of `dir`. False when one of them cannot be opened or is no
  // longer the directory first seen there, with enter_error() the system's
  // reason (0 when it is not to be entered: a link, say).
  bool Enter(Win32Directory& dir);
  ErrorCode enter_error() const { return enter_error_; }
  const std::wstring& path() const { return chain_path_; }
  std::wstring EntryPath(std::string_view name) const { return PathBelow(chain_path_, name); }

  // Directories held for workers (reading, asking or deleting there) are
  // few beside what a share serves; where deletions are behind, reading
  // further ahead would not make the run shorter.
  static bool RoomForWorkers() { return HeldDirectory::count() < kMostHeld; }
  // `dir` held open for workers: what an earlier worker left, or else the
  // chain's own handles, duplicated; none when `dir` is neither.
  std::shared_ptr<const HeldDirectory> HeldOf(Win32Directory& dir);
  void Keep(Win32Directory& dir, std::shared_ptr<const HeldDirectory> held);
  // The walk has reached `at`: directories it has passed are let go (the
  // workers still using one hold it themselves). Those above `at` stay
  // held for the rest of their subdirectories.
  void LetGoOfPassed(const TreeNode& at);

  static void Identify(Win32Directory& dir, const OpenedDirectoryFacts& facts) {
    dir.volume = facts.volume;
    dir.file_index = facts.file_index;
    dir.identified = true;
  }

  // Closes the handle of every directory; a second time closes none.
  void CloseAll();

 private:
  static constexpr std::size_t kMostHeld = 1024;

  // Opens the directory at chain_path_ for `dir`, a directory below a
  // root, as OpenDirectoryBelow checks it; opened again later in the run,
  // it must be the directory first seen there.
  bool Hold(Win32Directory& dir);
  // Takes the deepest directory off the chain; a root stays open.
  void Leave();

  struct Link {
    Win32Directory* dir;
    std::size_t parent_length;  // of chain_path_ before this directory's name
  };

  DirectoryTree* tree_ = nullptr;
  StableVector<Win32Directory> table_;   // by directory id
  std::vector<Link> chain_;              // from a root down to the directory in use
  std::wstring chain_path_;              // the path of chain_.back()
  std::vector<Win32Directory*> wanted_;  // scratch of Enter
  ErrorCode enter_error_ = 0;            // why Enter last failed
  // The directories held for workers, in the walk's order.
  std::set<const TreeNode*, WalkOrder> holding_;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_WIN32_CHAIN_H_
