/*
 * Keeps one record per tree node and moves a single chain of open handles from directory to
 * directory: Enter leaves what the next directory does not share with the last, then opens the
 * rest downwards through Hold, extending one path string as it goes. HeldOf duplicates those
 * handles for workers, and LetGoOfPassed drops them as the walk moves on. Attach must come before
 * Of, which reads the tree.
 */
#include "platform/file_system/win32/win32_chain.h"

#include <utility>

#include "platform/win32_text.h"

namespace kolvaxen::platform {

Win32Directory& Win32Chain::Of(const TreeNode& node) {
  // A node's parent was made before it: its directory comes first.
  while (table_.size() <= node.id) {
    TreeNode& next = (*tree_)[table_.size()];
    // `parent`, chain_ and wanted_ point at these records, so growing the table must not move
    // them.
    Win32Directory& dir = table_.emplace_back();
    dir.node = &next;
    if (next.parent) dir.parent = &table_[next.parent->id];
  }
  return table_[node.id];
}

bool Win32Chain::OpenRoot(Win32Directory& root, const std::string& path, ErrorCode* error) {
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

bool Win32Chain::Enter(Win32Directory& dir) {
  enter_error_ = 0;
  wanted_.clear();
  for (Win32Directory* d = &dir; d; d = d->parent) wanted_.push_back(d);  // dir up to its root
  std::size_t common = 0;
  // wanted_ runs from the deepest up, chain_ from the root down, hence the index from the end.
  // From r, a, b to r, a, c, `common` is 2: b is left, c opened.
  while (common < chain_.size() && common < wanted_.size() &&
         chain_[common].dir == wanted_[wanted_.size() - 1 - common]) {
    ++common;
  }
  while (chain_.size() > common) Leave();
  for (std::size_t depth = chain_.size(); depth < wanted_.size(); ++depth) {
    Win32Directory& next = *wanted_[wanted_.size() - 1 - depth];
    std::size_t parent_length = chain_path_.size();
    if (next.parent) {
      chain_path_ += L'\\';
      chain_path_ += Wide(next.node->name);
      if (!Hold(next)) {
        // Path and chain agree again at the last directory held, so a later Enter can start from
        // there.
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

bool Win32Chain::Hold(Win32Directory& dir) {
  OpenedDirectoryFacts facts;
  bool refused;
  HANDLE handle =
      OpenDirectoryBelow(chain_path_, Of(DirectoryTree::RootOf(*dir.node)).place, &facts, &refused);
  if (handle == INVALID_HANDLE_VALUE) {
    if (!refused) enter_error_ = static_cast<ErrorCode>(GetLastError());
    return false;
  }
  if (dir.identified && (facts.volume != dir.volume || facts.file_index != dir.file_index)) {
    CloseHandle(handle);
    enter_error_ = ERROR_PATH_NOT_FOUND;  // the directory listed here is gone
    return false;
  }
  if (!dir.identified) Identify(dir, facts);
  dir.handle = handle;
  return true;
}

void Win32Chain::Leave() {
  Link link = chain_.back();
  chain_.pop_back();
  // Enter takes a root as already open and never reopens it, so its handle must outlast the chain.
  if (link.dir->parent) {
    CloseHandle(link.dir->handle);
    link.dir->handle = INVALID_HANDLE_VALUE;
  }
  chain_path_.resize(link.parent_length);
}

std::shared_ptr<const HeldDirectory> Win32Chain::HeldOf(Win32Directory& dir) {
  if (dir.held) return dir.held;
  if (dir.handle == INVALID_HANDLE_VALUE) return nullptr;
  std::shared_ptr<const HeldDirectory> parent;
  if (dir.parent) {
    parent = HeldOf(*dir.parent);
    if (!parent) return nullptr;
  }
  HANDLE held;
  // The duplicate stays open for workers when Leave closes the chain's own handle.
  if (!DuplicateHandle(GetCurrentProcess(), dir.handle, GetCurrentProcess(), &held, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  // Built before the next call, which moves `parent` away.
  std::wstring path = parent ? PathBelow(parent->path(), dir.node->name) : dir.root_path;
  Keep(dir, std::make_shared<const HeldDirectory>(std::move(parent), held, std::move(path)));
  return dir.held;
}

void Win32Chain::Keep(Win32Directory& dir, std::shared_ptr<const HeldDirectory> held) {
  dir.held = std::move(held);
  holding_.insert(dir.node);
}

void Win32Chain::LetGoOfPassed(const TreeNode& at) {
  // The set is in the walk's order, so the scan stops at the first directory not before `at`. With
  // r, r/a and r/b held and the walk at r/b, r is skipped and r/a let go.
  for (auto next = holding_.begin(); next != holding_.end() && WalkedBefore(*next, &at);) {
    if (DirectoryTree::IsAbove(**next, at)) {
      ++next;
      continue;
    }
    table_[(*next)->id].held.reset();
    next = holding_.erase(next);
  }
}

// Leaves the duplicates in `held` alone.
void Win32Chain::CloseAll() {
  for (Win32Directory& dir : table_) {
    if (dir.handle != INVALID_HANDLE_VALUE) CloseHandle(dir.handle);
    dir.handle = INVALID_HANDLE_VALUE;
  }
}

}  // namespace kolvaxen::platform
