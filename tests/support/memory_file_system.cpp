#include "memory_file_system.h"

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
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

}  // namespace

void MemoryFileSystem::AddParents(const std::string& path) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    entries_.emplace(path.substr(0, slash), Node{kDirectory, false, 0, {}});
  }
}

void MemoryFileSystem::AddFile(const std::string& path, std::uint32_t attributes,
                               std::uint64_t size) {
  AddParents(path);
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

DirectoryId MemoryFileSystem::Open(const std::string& path) {
  auto known = ids_.find(path);
  if (known != ids_.end()) return known->second;
  directories_.emplace_back().path = path;
  ids_[path] = directories_.size() - 1;
  return directories_.size() - 1;
}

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

Listing* MemoryFileSystem::ListDirectory(DirectoryId dir) {
  Directory& directory = directories_[dir];
  if (unsearchable_.count(directory.path)) return nullptr;
  if (directory.listed) return &directory.listing;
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
    // Only what lies directly here: "a/b.txt" sorts between "a" and
    // "a/b", so what lies deeper is passed over wherever it comes.
    std::string_view name = std::string_view(path).substr(prefix.size());
    if (name.find('/') == std::string_view::npos) {
      builder.Add(name, it->second.attributes, it->second.is_link);
    }
    ++it;
  }
  directory.listing = builder.Build();
  directory.listed = true;
  return &directory.listing;
}

ErrorCode MemoryFileSystem::PredictDeletion(DirectoryId dir, std::size_t index) {
  Entry entry = directories_[dir].listing.at(index);
  if (entry.attributes & kDirectory) return kDirectoryError;
  if (entry.attributes & kReadOnly) return kReadOnlyError;
  return 0;
}

void MemoryFileSystem::DeleteEntry(DirectoryId dir, std::size_t index) {
  Listing& listing = directories_[dir].listing;
  if (listing.at(index).deleted) return;
  ErrorCode error = PredictDeletion(dir, index);
  errors_.Record(dir, index, error);
  if (error != 0) return;
  entries_.erase(PathOf(dir, index));
  listing.MarkDeleted(index);
}

ErrorCode MemoryFileSystem::DeletionError(DirectoryId dir, std::size_t index) {
  return errors_.Of(dir, index);
}

std::optional<std::uint64_t> MemoryFileSystem::EntrySize(DirectoryId dir, std::size_t index) {
  auto entry = entries_.find(PathOf(dir, index));
  if (entry == entries_.end()) return std::nullopt;
  return entry->second.size;
}

std::optional<std::string> MemoryFileSystem::ReadEntry(DirectoryId dir, std::size_t index,
                                                       std::size_t max_size) {
  Listing* listing = ListDirectory(dir);
  if (!listing || index >= listing->size() || listing->at(index).deleted) return std::nullopt;
  std::string path = PathOf(dir, index);
  auto entry = entries_.find(path);
  if (entry == entries_.end() || entry->second.attributes & kDirectory || entry->second.is_link ||
      entry->second.size > max_size) {
    return std::nullopt;
  }
  ++file_reads_[path];
  return entry->second.contents;
}

}  // namespace kolvaxen
