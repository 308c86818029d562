/*
 * Keeps the whole tree as one sorted map from path to node, and gives each opened directory an id
 * that indexes a deque of directories. A directory's listing is built from the map on first use
 * and then kept, so entry indices stay valid while deletions erase nodes and only mark the
 * listing. Listing, predicting and deleting go through Act, which decides whether the operation
 * fails and whether the target is lost. Deletions run at once or wait in a queue, oldest first,
 * until it overflows or is settled.
 */
#include "memory_file_system.h"

#include "platform/file_system/lost_file_system.h"

namespace kolvaxen {
namespace {

std::string Join(const std::string& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
}

// A directory prefix as the walk builds it, with the platform's separator,
// turned into the tree's own form: "/" between names, none at the end.
std::string Trim(std::string prefix) {
  for (char& c : prefix) {
    if (c == '\\') c = '/';
  }
  // Only one separator is dropped: "W\P\" becomes "W/P".
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

}  // namespace

void MemoryFileSystem::AddParents(const std::string& path) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // emplace leaves a path that is already there alone, so a parent added earlier as a hidden
    // directory or a link keeps its attributes. "a/b/c" adds "a" and "a/b".
    entries_.emplace(path.substr(0, slash), Node{kDirectory, false, 0, {}});
  }
}

void MemoryFileSystem::AddFile(const std::string& path, std::uint32_t attributes,
                               std::uint64_t size) {
  AddParents(path);
  // Masking out kDirectory keeps a file from being taken for a directory. The assignment replaces
  // whatever stood at this path.
  entries_[path] = Node{attributes & ~kDirectory, false, size, {}};
}

void MemoryFileSystem::AddTextFile(const std::string& path, std::string contents) {
  AddParents(path);
  std::uint64_t size = contents.size();
  entries_[path] = Node{0, false, size, std::move(contents)};
}

void MemoryFileSystem::AddDirectory(const std::string& path, std::uint32_t attributes) {
  AddParents(path);
  entries_[path] = Node{attributes | kDirectory, false, 0, {}};
}

void MemoryFileSystem::AddLink(const std::string& path, std::uint32_t attributes) {
  AddParents(path);
  entries_[path] = Node{attributes, true, 0, {}};
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, node] : entries_) paths.push_back(path);
  return paths;
}

// Looks only at the map and not through Act, so it neither sets off the loss of the target nor
// meets an error set with FailWith. The empty path, the top of the tree, needs no entry.
TargetLook MemoryFileSystem::LookAtTarget(const std::string& prefix) {
  std::string path = Trim(prefix);
  if (path.empty()) return TargetLook{};
  auto entry = entries_.find(path);
  if (entry == entries_.end()) return TargetLook{TargetLook::kMissing, 0};
  if (!(entry->second.attributes & kDirectory)) return TargetLook{TargetLook::kNotADirectory, 0};
  if (unsearchable_.count(path)) return TargetLook{TargetLook::kUnsearchable, kUnsearchableError};
  return TargetLook{};
}

std::optional<DirectoryId> MemoryFileSystem::OpenRoot(const std::string& prefix) {
  std::string path = Trim(prefix);
  auto entry = entries_.find(path);
  if (!ids_.count(path) && !path.empty() &&
      (entry == entries_.end() || !(entry->second.attributes & kDirectory))) {
    return std::nullopt;
  }
  DirectoryId id = Open(path);
  directories_[id].root = true;
  return id;
}

// Gives one path the same id however it is reached, so its listing and deletion marks are shared.
// The deque matters: adding at its end leaves the listings already handed out where they are,
// which a vector would not.
DirectoryId MemoryFileSystem::Open(const std::string& path) {
  auto known = ids_.find(path);
  if (known != ids_.end()) return known->second;
  directories_.emplace_back().path = path;
  ids_[path] = directories_.size() - 1;
  return directories_.size() - 1;
}

// Takes the name from the kept listing, so the directory must have been listed before.
std::string MemoryFileSystem::PathOf(DirectoryId dir, std::size_t index) {
  return Join(directories_[dir].path, directories_[dir].listing.at(index).name);
}

std::optional<DirectoryId> MemoryFileSystem::OpenChild(DirectoryId parent, std::size_t index) {
  Listing* listing = ListDirectory(parent);
  if (!listing || index >= listing->size()) return std::nullopt;
  Entry entry = listing->at(index);
  if (!(entry.attributes & kDirectory)) return std::nullopt;
  DirectoryId child = Open(PathOf(parent, index));
  directories_[child].parent = parent;
  return child;
}

std::optional<DirectoryId> MemoryFileSystem::Parent(DirectoryId dir) {
  if (directories_[dir].root) return std::nullopt;
  return directories_[dir].parent;
}

// gone_ is the state of the file system, lost_ what has been found out about it. Reaching lost_at_
// sets gone_, and the resulting kGoneError leads to a question to the root, which sets lost_. A
// lone EIO from FailWith also asks the root, but gone_ is false, so lost_ stays 0 and the run can
// go on. Once lost_ is set the root is not asked again.
ErrorCode MemoryFileSystem::Act(const std::string& path) {
  if (path == lost_at_) gone_ = true;
  ErrorCode error = gone_ ? kGoneError : 0;
  auto failing = failing_.find(path);
  // A file system that has gone outweighs an error set for a single path.
  if (!gone_ && failing != failing_.end()) error = failing->second;
  if (error != 0 && lost_ == 0 && platform::MayMeanFileSystemGone(error)) {
    ++root_questions_;
    if (gone_) lost_ = kGoneError;
  }
  return error;
}

Listing* MemoryFileSystem::ListDirectory(DirectoryId dir) {
  Listing* listing = ReadListing(directories_[dir]);
  if (!listing || !list_ahead_ || !enters_) return listing;
  for (std::size_t i = 0; i < listing->size() && lost_ == 0; ++i) {
    if (!enters_(listing->at(i))) continue;
    std::optional<DirectoryId> child = OpenRoot(PathOf(dir, i));
    // ReadListing rather than ListDirectory keeps reading ahead to one level; the latter would go
    // on down the whole tree.
    if (child) ReadListing(directories_[*child]);
  }
  return listing;
}

void MemoryFileSystem::ReadAhead(DirectoryId /*root*/, EnterRule enters, EntryRule /*looked_up*/) {
  enters_ = enters;
}

Listing* MemoryFileSystem::ReadListing(Directory& directory) {
  if (unsearchable_.count(directory.path)) return nullptr;
  // Comes before the check of lost_, so a listing read earlier can still be used after the target
  // is lost. A failed read is not kept: the next call tries again.
  if (directory.listed) return &directory.listing;
  if (lost_ != 0) return nullptr;
  directory.error = Act(directory.path);
  if (directory.error != 0) return nullptr;
  Listing::Builder builder;
  // A real directory lists itself and its parent too.
  builder.Add(".", kDirectory, false);
  builder.Add("..", kDirectory, false);
  std::string prefix = directory.path.empty() ? "" : directory.path + "/";
  for (auto it = entries_.lower_bound(prefix); it != entries_.end();) {
    const std::string& path = it->first;
    if (path.compare(0, prefix.size(), prefix) != 0) break;
    if (path.size() == prefix.size()) {
      ++it;
      continue;
    }
    // Only what lies directly here: "a/b.txt" sorts between "a/b" and
    // "a/b/c", so what lies deeper is passed over wherever it comes, a
    // whole subtree at a time ("0" follows "/"), so that a deep tree lists
    // in time linear in its depth.
    std::string_view name = std::string_view(path).substr(prefix.size());
    std::size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
      // With prefix "a/" and name "b/c" the search resumes at "a/b0", behind everything that
      // starts with "a/b/".
      it = entries_.lower_bound(prefix + std::string(name.substr(0, slash)) + "0");
      continue;
    }
    builder.Add(name, it->second.attributes, it->second.is_link);
    ++it;
  }
  directory.listing = builder.Build();
  directory.listed = true;
  return &directory.listing;
}

ErrorCode MemoryFileSystem::ListingError(DirectoryId dir) {
  // ReadListing turns an unsearchable directory away before it stores an error, so the answer is
  // worked out here.
  return unsearchable_.count(directories_[dir].path) ? kUnsearchableError : directories_[dir].error;
}

ErrorCode MemoryFileSystem::PredictDeletion(DirectoryId dir, std::size_t index) {
  if (lost_ != 0) return lost_;
  Entry entry = directories_[dir].listing.at(index);
  // Acting comes before the attributes are looked at, so an error set with FailWith wins over
  // kReadOnlyError. As this can lose the target, a mere prediction can do so too.
  if (ErrorCode error = Act(PathOf(dir, index))) return error;
  if (entry.attributes & kDirectory) return kDirectoryError;
  if (entry.attributes & kReadOnly) return kReadOnlyError;
  return 0;
}

void MemoryFileSystem::DeleteEntry(DirectoryId dir, std::size_t index) {
  Listing& listing = directories_[dir].listing;
  Entry entry = listing.at(index);
  // A second request for the same entry does nothing, which keeps it from being queued twice.
  if (entry.deleted || entry.pending) return;
  if (lost_ != 0 || in_flight_ > 0) listing.MarkPending(index, true);
  if (lost_ != 0) return;  // never begun
  if (in_flight_ == 0) {
    CarryOut(dir, index);
    return;
  }
  under_way_.emplace_back(dir, index);
  // With in_flight_ at 2, the first two deletions wait and the third makes the queue 3 long, so
  // the first is carried out.
  if (under_way_.size() > in_flight_) CarryOutOldest();
}

// What is under way when the target is lost fails with the system's answer.
void MemoryFileSystem::CarryOut(DirectoryId dir, std::size_t index) {
  Listing& listing = directories_[dir].listing;
  listing.MarkPending(index, false);
  ErrorCode error = lost_ != 0 ? kGoneError : PredictDeletion(dir, index);
  // Recorded for success too, as 0, before the return on failure.
  errors_.Record(dir, index, error);
  if (error != 0) return;
  entries_.erase(PathOf(dir, index));
  listing.MarkDeleted(index);
}

void MemoryFileSystem::CarryOutOldest() {
  // The pair is copied, so it outlives pop_front.
  auto [dir, index] = under_way_.front();
  under_way_.pop_front();
  CarryOut(dir, index);
}

// The queue is shared by all directories, so settling one carries out everything under way, in the
// order it was handed over.
void MemoryFileSystem::Settle(DirectoryId /*dir*/) { SettleAll(); }

void MemoryFileSystem::SettleAll() {
  while (!under_way_.empty()) CarryOutOldest();
}

ErrorCode MemoryFileSystem::DeletionError(DirectoryId dir, std::size_t index) {
  return errors_.Of(dir, index);
}

std::optional<std::uint64_t> MemoryFileSystem::EntrySize(DirectoryId dir, std::size_t index) {
  if (lost_ != 0) return std::nullopt;
  auto entry = entries_.find(PathOf(dir, index));
  if (entry == entries_.end()) return std::nullopt;
  return entry->second.size;
}

std::optional<std::string> MemoryFileSystem::ReadEntry(DirectoryId dir, std::size_t index,
                                                       std::size_t max_size) {
  Listing* listing = ListDirectory(dir);
  if (lost_ != 0 || !listing || index >= listing->size() || listing->at(index).deleted) {
    return std::nullopt;
  }
  std::string path = PathOf(dir, index);
  auto entry = entries_.find(path);
  // A file of exactly max_size bytes is still read; one byte more gives nothing. The limit is held
  // against the stated size, which for AddFile is the caller's number while the contents are
  // empty.
  if (entry == entries_.end() || !IsRegularFile(listing->at(index)) ||
      entry->second.size > max_size) {
    return std::nullopt;
  }
  // Counts only reads that return contents, not refused ones.
  ++file_reads_[path];
  return entry->second.contents;
}

}  // namespace kolvaxen
