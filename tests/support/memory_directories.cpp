/*
 * Serves directory reads and deletions from a map of directory paths to entries, while the test's
 * own functions decide which of them fail. A directory's path is "" for the root and otherwise
 * ends in "/", so joining a name to it needs no separator. Reads by the walk and jobs reading
 * ahead both fill their listing through List; deletions on the walking thread and through a
 * deletion target both end in delete_file. Files must be added before workers start, as the map
 * has no lock.
 */
#include "memory_directories.h"

#include <utility>

namespace kolvaxen::platform {

namespace {

class MemoryReadAhead : public ReadAheadJob {
 public:
  explicit MemoryReadAhead(std::function<void(Listing::Builder*)> list) : list_(std::move(list)) {}

 private:
  // Keeps the built listing in the job before setting the outcome that says it is there.
  void Read() override {
    Listing::Builder builder;
    list_(&builder);
    listing = builder.Build();
    outcome = kListed;
  }

  const std::function<void(Listing::Builder*)> list_;
};

// Holds a reference to the directories, which must outlive it, but its own copy of the path, so it
// needs no tree node when it deletes.
class MemoryTarget : public DeletionTarget {
 public:
  MemoryTarget(const MemoryDirectories& dirs, std::string path)
      : dirs_(dirs), path_(std::move(path)) {}
  ErrorCode Delete(const char* name) override { return dirs_.delete_file(path_ + name); }
  ErrorCode AskRoot() override { return dirs_.ask_root(); }

 private:
  const MemoryDirectories& dirs_;
  const std::string path_;
};

}  // namespace

// Walks the path slash by slash: "a/b.dcu" marks "a" as a directory in "", creates "a/", then
// enters "b.dcu" there as a file.
void MemoryDirectories::AddFile(const std::string& path) {
  std::string dir;
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    std::string name = path.substr(start, slash - start);
    dirs_[dir][name] = true;
    dir += name + "/";
    dirs_[dir];
  }
  dirs_[dir][path.substr(start)] = false;
}

void MemoryDirectories::Attach(DirectoryTree&, WorkerPool&, Callbacks callbacks) {
  callbacks_ = std::move(callbacks);
}

bool MemoryDirectories::OpenRoot(TreeNode&, const std::string&, ErrorCode*) { return true; }

bool MemoryDirectories::Read(TreeNode& node, Listing::Builder* builder, ErrorCode* error) {
  // Counted before the error is asked for, so a failed read counts too.
  ++read_by_walk_;
  std::string path = PathOf(node);
  if ((*error = read_error(path)) != 0) return false;
  List(path, builder);
  return true;
}

// The path is worked out here and captured by value, so the job does not touch the node when it
// runs. The counter tells how many jobs were made, whether or not they have run.
std::unique_ptr<ReadAheadJob> MemoryDirectories::NewReadAhead(TreeNode& node,
                                                              const FileSystem::AskedRule*) {
  ++read_ahead_;
  return std::make_unique<MemoryReadAhead>(
      [this, path = PathOf(node)](Listing::Builder* builder) { List(path, builder); });
}

ReadAheadJob::Outcome MemoryDirectories::AdoptReadAhead(TreeNode&, ReadAheadJob& job) {
  return job.outcome;
}

ErrorCode MemoryDirectories::DeleteNow(TreeNode& node, std::size_t index) {
  const std::string path = PathOf(node);
  // Settling comes before the deletion, so the other directory's deletions are done when this one
  // begins.
  if (std::optional<DirectoryId> closed = closes_on_delete_now(path)) callbacks_.settle(*closed);
  return delete_file(path + std::string(node.listing.at(index).name));
}

std::unique_ptr<DeletionTarget> MemoryDirectories::NewDeletionTarget(TreeNode& node) {
  return std::make_unique<MemoryTarget>(*this, PathOf(node));
}

// Climbs to the root, whose own name is left out: "b" in "a" below the root gives "a/b/".
std::string MemoryDirectories::PathOf(const TreeNode& node) {
  if (!node.parent) return "";
  return PathOf(*node.parent) + std::string(node.name) + "/";
}

void MemoryDirectories::List(const std::string& path, Listing::Builder* builder) const {
  auto dir = dirs_.find(path);
  // An unknown path leaves the builder empty and reports no error.
  if (dir == dirs_.end()) return;
  for (const auto& [name, is_directory] : dir->second) {
    builder->Add(name, is_directory ? std::uint32_t{kDirectory} : 0u, false);
  }
}

}  // namespace kolvaxen::platform
