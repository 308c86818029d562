#include "cleaning/project_adoption.h"

#include <algorithm>
#include <unordered_set>

#include "ascii.h"
#include "cleaning/tree_cleaning.h"
#include "platform/platform.h"
#include "platform/project_description/project_description.h"

namespace kolvaxen {
namespace {

// Far beyond any project description an IDE writes; a bigger file is not
// one and is not read.
constexpr std::size_t kMaxDescriptionSize = 16u << 20;

bool IsLiveFile(const Entry& entry) { return !entry.deleted && !(entry.attributes & kDirectory); }

// A program's project file X.dpr or a package's X.dpk: either may have a
// description X.dproj beside it that names its output directories.
bool IsProjectFile(const Entry& entry) {
  std::string_view extension = ExtractFileExt(entry.name);
  return IsLiveFile(entry) &&
         (EqualsIgnoringAsciiCase(extension, ".dpr") || EqualsIgnoringAsciiCase(extension, ".dpk"));
}

bool IsPackageFile(std::string_view name) {
  return EqualsIgnoringAsciiCase(ExtractFileExt(name), ".dpk");
}

std::string_view BaseName(std::string_view name) {
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

// The entry named `name` as Windows finds it: an exact match first, else
// the first that equals it ignoring case.
std::optional<std::size_t> Lookup(const Listing& listing, std::string_view name) {
  if (std::optional<std::size_t> exact = listing.Find(name)) return exact;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    Entry entry = listing.at(i);
    if (!entry.deleted && platform::EqualNamesIgnoringCase(entry.name, name)) return i;
  }
  return std::nullopt;
}

// X.dproj beside X.dpr or X.dpk, base names compared ignoring ASCII case.
std::optional<std::size_t> DescriptionOf(const Listing& listing, std::string_view project) {
  std::string wanted = std::string(project) + ".dproj";
  std::optional<std::size_t> exact = listing.Find(wanted);
  if (exact && IsLiveFile(listing.at(*exact))) return exact;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (IsLiveFile(listing.at(i)) && EqualsIgnoringAsciiCase(listing.at(i).name, wanted)) return i;
  }
  return std::nullopt;
}

void AddOnce(std::vector<DirectoryId>* ids, DirectoryId id) {
  if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
}

// Whether entry `index` of `dir` has been deleted; a deletion still under
// way is waited for.
bool Gone(FileSystem& fs, DirectoryId dir, const Listing& listing, std::size_t index) {
  if (listing.at(index).pending) fs.Settle(dir);
  return listing.at(index).deleted;
}

}  // namespace

bool IsOwnersExecutable(const AdoptedDirectory& adopted, std::string_view name) {
  return std::any_of(adopted.owners.begin(), adopted.owners.end(), [&](const ExecutableOwner& o) {
    return EqualsIgnoringAsciiCase(BaseName(name), o.name);
  });
}

void ProjectAdoption::FindProjects(const std::string& dir, const std::function<void()>& reached) {
  WalkDirectories(fs_, dir, [&](const std::string&, DirectoryId id) {
    if (reached) reached();
    const Listing* listing = fs_.ListDirectory(id);
    if (!listing || !HasProjectFile(*listing, /*packages_count=*/true)) return;
    project_directories_.push_back(id);
    Read(id);
  });
  // Resolved only now that the whole tree is listed: a path may lead to a
  // directory the walk reaches later.
  for (DirectoryId id : project_directories_) Resolved(id);
}

void ProjectAdoption::BeginPattern() {
  adopted_.clear();
  std::vector<DirectoryId> adopting;
  for (DirectoryId dir : project_directories_) {
    const Listing* listing = fs_.ListDirectory(dir);
    if (listing && HasProjectFile(*listing, /*packages_count=*/true)) adopting.push_back(dir);
  }
  // An adopted directory's gate is open: it adopts in turn.
  std::unordered_set<DirectoryId> adopting_already(adopting.begin(), adopting.end());
  std::vector<DirectoryId> newly;
  for (std::size_t i = 0; i < adopting.size(); ++i) {
    newly.clear();
    AdoptFrom(adopting[i], &newly);
    for (DirectoryId id : newly) {
      if (adopting_already.insert(id).second) adopting.push_back(id);
    }
  }
}

void ProjectAdoption::AdoptFrom(DirectoryId dir, std::vector<DirectoryId>* newly) {
  const ProjectDirectory& resolved = Resolved(dir);
  const Listing* listing = fs_.ListDirectory(dir);
  if (!listing) return;
  for (DirectoryId backup : resolved.backups) Adopt(backup, newly);
  for (const Project& project : resolved.projects) {
    // A project file or description deleted by an earlier pattern no
    // longer adopts anything.
    if (Gone(fs_, dir, *listing, project.project_file) ||
        Gone(fs_, dir, *listing, project.description)) {
      continue;
    }
    for (DirectoryId output : project.outputs) Adopt(output, newly);
    if (project.is_package) {
      // A package's .dpk protects no executable, even in its own folders.
      for (DirectoryId output : project.package_outputs) Adopt(output, newly);
    } else {
      for (DirectoryId executables : project.executable_directories) {
        Adopt(executables, newly)
            .owners.push_back(
                ExecutableOwner{dir, project.project_file, project.description, project.name});
      }
    }
  }
}

AdoptedDirectory& ProjectAdoption::Adopt(DirectoryId dir, std::vector<DirectoryId>* newly) {
  auto [adopted, first] = adopted_.try_emplace(dir);
  if (first) newly->push_back(dir);
  return adopted->second;
}

const AdoptedDirectory* ProjectAdoption::Find(DirectoryId dir) const {
  auto adopted = adopted_.find(dir);
  return adopted == adopted_.end() ? nullptr : &adopted->second;
}

ProjectAdoption::ProjectDirectory& ProjectAdoption::Read(DirectoryId dir) {
  auto known = resolved_.find(dir);
  if (known != resolved_.end()) return known->second;
  ProjectDirectory& read = resolved_[dir];
  const Listing* listing = fs_.ListDirectory(dir);
  if (!listing) return read;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    if (!IsProjectFile(listing->at(i))) continue;
    if (std::optional<Project> project = ReadProject(dir, *listing, i)) {
      read.projects.push_back(std::move(*project));
    }
  }
  return read;
}

const ProjectAdoption::ProjectDirectory& ProjectAdoption::Resolved(DirectoryId dir) {
  ProjectDirectory& resolved = Read(dir);
  if (resolved.resolved) return resolved;
  resolved.resolved = true;
  for (const char* backups : {"__history", "__recovery"}) {
    if (std::optional<DirectoryId> id = Resolve(dir, {backups})) AddOnce(&resolved.backups, *id);
  }
  for (Project& project : resolved.projects) {
    for (const RelativePath& path : project.layout.unit_directories) {
      if (std::optional<DirectoryId> id = Resolve(dir, path)) AddOnce(&project.outputs, *id);
    }
    for (const RelativePath& path : project.layout.executable_directories) {
      if (std::optional<DirectoryId> id = Resolve(dir, path)) {
        AddOnce(&project.outputs, *id);
        AddOnce(&project.executable_directories, *id);
      }
    }
    for (const RelativePath& path : project.layout.package_directories) {
      if (std::optional<DirectoryId> id = Resolve(dir, path)) {
        AddOnce(&project.package_outputs, *id);
      }
    }
    project.layout = ProjectLayout();
  }
  return resolved;
}

std::optional<ProjectAdoption::Project> ProjectAdoption::ReadProject(DirectoryId dir,
                                                                     const Listing& listing,
                                                                     std::size_t project_file) {
  std::string_view file_name = listing.at(project_file).name;
  std::string_view name = BaseName(file_name);
  bool is_package = IsPackageFile(file_name);
  std::optional<std::size_t> description_index = DescriptionOf(listing, name);
  if (!description_index) return std::nullopt;
  // Project files sharing one description (differing in case, or a program
  // and a package of one name): it is read once.
  const ProjectDirectory& known = resolved_[dir];
  for (const Project& other : known.projects) {
    if (other.description == *description_index) {
      Project twin = other;
      twin.project_file = project_file;
      twin.name = std::string(name);
      twin.is_package = is_package;
      return twin;
    }
  }
  std::optional<std::string> bytes = fs_.ReadEntry(dir, *description_index, kMaxDescriptionSize);
  ProjectDescription description;
  // A description that cannot be read or parsed adds nothing, silently.
  if (!bytes || !platform::ReadProjectDescription(*bytes, &description)) return std::nullopt;
  Project project{project_file, *description_index, std::string(name), is_package, {}, {}, {}, {}};
  project.layout = LayoutOf(description, name);
  return project;
}

std::optional<DirectoryId> ProjectAdoption::Resolve(DirectoryId dir, const RelativePath& path) {
  DirectoryId at = dir;
  for (const std::string& step : path) {
    if (step == "..") {
      // Never above the directory the user named: a root has no parent.
      std::optional<DirectoryId> parent = fs_.Parent(at);
      if (!parent) return std::nullopt;
      at = *parent;
      continue;
    }
    const Listing* listing = fs_.ListDirectory(at);
    if (!listing) return std::nullopt;
    std::optional<std::size_t> index = Lookup(*listing, step);
    // Only where the walk goes: never through a link, a hidden or a
    // dot-named directory.
    if (!index || !IsEnteredByTheWalk(listing->at(*index))) return std::nullopt;
    std::optional<DirectoryId> child = fs_.OpenChild(at, *index);
    // Nor through one the walk could not enter, such as another mount:
    // the tree is listed by now, so this reads nothing.
    if (!child || !fs_.ListDirectory(*child)) return std::nullopt;
    at = *child;
  }
  return at;
}

}  // namespace kolvaxen
