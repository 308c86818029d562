// The tool with a file system that names every directory and file below the
// target by its full path string, the way a careless port would: opendir and
// unlink of "target/sub/name". The kernel resolves each such path afresh, so a
// directory swapped for a link between two calls leads outside the tree. The
// race test must catch this variant; it exists for nothing else.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "kolvaxen.h"
#include "platform/file_system/real_file_system.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

class PathStringFileSystem : public FileSystem {
 public:
  TargetLook LookAtTarget(const std::string& path) override {
    return platform::LookAtTargetPath(path);
  }

  std::optional<DirectoryId> OpenRoot(const std::string& path) override {
    auto known = roots_.find(path);
    if (known != roots_.end()) return known->second;
    return roots_[path] = NewDirectory(path);
  }

  std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) override {
    Listing* listing = ListDirectory(parent);
    if (!listing || index >= listing->size()) return std::nullopt;
    Entry entry = listing->at(index);
    if (!(entry.attributes & kDirectory) || entry.is_link) return std::nullopt;
    DirectoryId child = NewDirectory(dirs_[parent].path + std::string(entry.name) + "/");
    dirs_[child].parent = parent;
    return child;
  }

  std::optional<DirectoryId> Parent(DirectoryId id) override { return dirs_[id].parent; }

  Listing* ListDirectory(DirectoryId id) override {
    Directory& dir = dirs_[id];
    if (dir.listed) return dir.searchable ? &dir.listing : nullptr;
    dir.listed = true;
    DIR* stream = ::opendir(dir.path.c_str());
    dir.searchable = stream != nullptr;
    if (!stream) {
      dir.error = errno;
      return nullptr;
    }
    Listing::Builder builder;
    while (const dirent* entry = ::readdir(stream)) {
      unsigned char type = entry->d_type;
      struct stat status;
      if (type == DT_UNKNOWN && ::lstat((dir.path + entry->d_name).c_str(), &status) == 0) {
        type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
      }
      builder.Add(entry->d_name, type == DT_DIR ? std::uint32_t{kDirectory} : 0u, type == DT_LNK);
    }
    ::closedir(stream);
    dir.listing = builder.Build();
    return &dir.listing;
  }

  ErrorCode ListingError(DirectoryId id) override { return dirs_[id].error; }

  void DeleteEntry(DirectoryId id, std::size_t index) override {
    Directory& dir = dirs_[id];
    if (::unlink(PathOf(dir, index).c_str()) != 0) {
      errors_.Record(id, index, errno);
      return;
    }
    dir.listing.MarkDeleted(index);
  }

  ErrorCode DeletionError(DirectoryId id, std::size_t index) override {
    return errors_.Of(id, index);
  }

  ErrorCode PredictDeletion(DirectoryId, std::size_t) override { return 0; }

  std::optional<std::uint64_t> EntrySize(DirectoryId id, std::size_t index) override {
    struct stat status;
    if (::lstat(PathOf(dirs_[id], index).c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }

  // The tool's runs that this variant serves never ask for contents.
  std::optional<std::string> ReadEntry(DirectoryId, std::size_t, std::size_t) override {
    return std::nullopt;
  }

 private:
  struct Directory {
    std::string path;  // a directory prefix
    bool listed = false;
    bool searchable = false;
    ErrorCode error = 0;
    Listing listing;
    std::optional<DirectoryId> parent;  // none for a root
  };

  DirectoryId NewDirectory(const std::string& path) {
    dirs_.emplace_back().path = path;
    return dirs_.size() - 1;
  }

  static std::string PathOf(const Directory& dir, std::size_t index) {
    return dir.path + std::string(dir.listing.at(index).name);
  }

  std::deque<Directory> dirs_;
  std::map<std::string, DirectoryId> roots_;
  DeletionErrors errors_;
};

}  // namespace
}  // namespace kolvaxen

int main(int argc, char** argv) {
  kolvaxen::platform::InitProcess();
  kolvaxen::PathStringFileSystem fs;
  return kolvaxen::RunKolvaxen(kolvaxen::platform::Arguments(argc, argv), fs);
}
