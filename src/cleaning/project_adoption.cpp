#include "cleaning/project_adoption.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "ascii.h"
#include "cleaning/tree_cleaning.h"
#include "platform/project_description/project_options.h"

namespace kolvaxen {
namespace {

// Far beyond any project description an IDE writes; a bigger file is not
// one and is not read.
constexpr std::size_t kMaxDescriptionSize = 16u << 20;

// The work resolving a description may do (LayoutResolution's units):
// sixteen a byte, far more than any description an IDE writes asks (a few
// for each value), so that the work of every description read together
// stays within a multiple of their bytes, however many there are.
constexpr std::size_t kResolutionWorkBase = 1024;
constexpr std::size_t kResolutionWorkPerByte = 16;

bool IsLiveFile(const Entry& entry) { return !entry.deleted && !(entry.attributes & kDirectory); }

std::string_view BaseName(std::string_view name) {
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

// Whether entry `index` of `dir` has been deleted; a deletion still under
// way is waited for.
bool Gone(FileSystem& fs, DirectoryId dir, const Listing& listing, std::size_t index) {
  if (listing.at(index).pending) fs.Settle(dir);
  return listing.at(index).deleted;
}

// Whether one of `files` in `dir` is still there; those found gone from the
// front on are passed over from then on.
bool AnyLeft(FileSystem& fs, DirectoryId dir, const Listing& listing,
             const std::vector<std::size_t>& files, std::size_t* gone) {
  while (*gone < files.size() && Gone(fs, dir, listing, files[*gone])) ++*gone;
  return *gone < files.size();
}

// The project name of a description, for $(ProjectName) and
// $(MSBuildProjectName): its own ProjectName property, else the base name
// of its file, as MSBuild has it.
std::string_view ProjectNameOf(const ProjectDescription& description, std::string_view file_name) {
  const std::string& named = description.project_name;
  if (!named.empty() && named.find("$(") == std::string::npos) return named;
  return BaseName(file_name);
}

}  // namespace

bool IsOwnersExecutable(const AdoptedDirectory& adopted, std::string_view name) {
  return adopted.owners.count(UpperCase(std::string(BaseName(name)))) > 0;
}

void ProjectAdoption::FindProjects(const std::string& dir, const std::function<void()>& reached) {
  WalkDirectories(fs_, dir, [&](const std::string& prefix, DirectoryId id) {
    if (reached) reached();
    const Listing* listing = fs_.ListDirectory(id);
    if (!listing || !HasProjectFile(*listing, /*packages_count=*/true)) return;
    project_directories_.push_back(id);
    Read(id, prefix);
  });
  // Resolved only now that the whole tree is listed: a path may lead to a
  // directory the walk reaches later.
  LayoutResolution resolution(fs_);
  for (DirectoryId id : project_directories_) Resolved(id, &resolution);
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
  LayoutResolution resolution(fs_);
  ProjectDirectory& resolved = Resolved(dir, &resolution);
  const Listing* listing = fs_.ListDirectory(dir);
  if (!listing) return;
  for (DirectoryId backup : resolved.backups) Adopt(backup, newly);
  for (const Description& description : resolved.descriptions) {
    // A description or project file deleted by an earlier pattern no
    // longer adopts anything.
    if (Gone(fs_, dir, *listing, description.index)) continue;
    ProjectFiles& files = resolved.files[description.files];
    bool program = AnyLeft(fs_, dir, *listing, files.programs, &files.programs_gone);
    bool package = AnyLeft(fs_, dir, *listing, files.packages, &files.packages_gone);
    if (!program && !package) continue;
    for (DirectoryId output : description.outputs) Adopt(output, newly);
    // A package's .dpk protects no executable, even in its own folders.
    if (package) {
      for (DirectoryId output : description.package_outputs) Adopt(output, newly);
    }
    // A C++Builder library or DLL builds no executable.
    if (!program || (description.executable && description.executable->empty())) continue;
    std::string name = description.executable
                           ? *description.executable
                           : UpperCase(std::string(
                                 BaseName(listing->at(files.programs[files.programs_gone]).name)));
    for (DirectoryId executables : description.executable_directories) {
      Adopt(executables, newly).owners.insert(name);
    }
    if (description.executable_beside) Adopt(dir, newly).owners.insert(name);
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

ProjectAdoption::Description ProjectAdoption::DescriptionOf(std::size_t index, std::size_t files,
                                                            const ProjectDescription& description,
                                                            std::string_view file_name,
                                                            std::size_t size) {
  Description described;
  described.index = index;
  described.files = files;
  described.layout = LayoutOf(description, ProjectNameOf(description, file_name));
  described.work_budget = kResolutionWorkBase + kResolutionWorkPerByte * size;
  return described;
}

std::vector<ProjectAdoption::GivenUp> ProjectAdoption::given_up() const {
  std::vector<GivenUp> given_up;
  for (const auto& [order, file] : given_up_) given_up.push_back(file);
  return given_up;
}

void ProjectAdoption::GiveUp(const ProjectDirectory& read, const Listing& listing,
                             std::size_t index, bool out_of_memory) {
  given_up_.insert_or_assign(
      std::make_pair(read.order, index),
      GivenUp{read.prefix + std::string(listing.at(index).name), out_of_memory});
}

ProjectAdoption::ProjectDirectory& ProjectAdoption::Read(DirectoryId dir,
                                                         const std::string& prefix) {
  auto known = resolved_.find(dir);
  if (known != resolved_.end()) return known->second;
  ProjectDirectory& read = resolved_[dir];
  read.prefix = prefix;
  read.order = project_directories_.size();
  const Listing* listing = fs_.ListDirectory(dir);
  if (!listing) return read;
  // The project files by name and by base name, and the option files, in
  // one pass over the listing; a group of project files is kept only where
  // an option file belongs to it.
  std::unordered_map<std::string, ProjectFiles> by_name, by_base;
  std::vector<std::pair<std::size_t, OptionFileKind>> options;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    Entry entry = listing->at(i);
    if (!IsLiveFile(entry)) continue;
    std::string_view extension = ExtractFileExt(entry.name);
    bool program = EqualsIgnoringAsciiCase(extension, ".dpr");
    if (program || EqualsIgnoringAsciiCase(extension, ".dpk")) {
      for (ProjectFiles* files : {&by_name[UpperCase(std::string(entry.name))],
                                  &by_base[UpperCase(std::string(BaseName(entry.name)))]}) {
        (program ? files->programs : files->packages).push_back(i);
      }
    } else if (std::optional<OptionFileKind> kind = OptionFileKindOf(entry.name)) {
      options.emplace_back(i, *kind);
    }
  }
  bool projects_themselves = std::any_of(options.begin(), options.end(), [](const auto& option) {
    return IsProjectFileItself(option.second);
  });
  if (by_base.empty() && !projects_themselves) return read;
  read.descriptions.reserve(options.size());
  read.files.reserve(options.size());
  std::unordered_map<const ProjectFiles*, std::size_t> kept;
  auto keep = [&](const ProjectFiles& files) {
    auto [known, first] = kept.try_emplace(&files, read.files.size());
    if (first) read.files.push_back(files);
    return known->second;
  };
  for (const auto& [index, kind] : options) {
    std::string_view file_name = listing->at(index).name;
    auto same_base = by_base.find(UpperCase(std::string(BaseName(file_name))));
    // A .dof belongs to the project file of its own base name only.
    if (kind == OptionFileKind::kDof && same_base == by_base.end()) continue;
    std::optional<std::string> bytes;
    ProjectDescription description;
    // A description that cannot be read or parsed adds nothing, silently;
    // one that cannot be held, or nests deeper than any, is given up by name.
    try {
      bytes = fs_.ReadEntry(dir, index, kMaxDescriptionSize);
      if (!bytes || !ReadOptionFile(kind, *bytes, &description)) continue;
    } catch (const std::bad_alloc&) {
      GiveUp(read, *listing, index, /*out_of_memory=*/true);
      continue;
    } catch (const DescriptionTooLarge&) {
      GiveUp(read, *listing, index, /*out_of_memory=*/false);
      continue;
    }
    try {
      if (IsProjectFileItself(kind)) {
        // Its own project, alone in a group.
        OwnProject own = OwnProjectOf(kind, file_name, description);
        ProjectFiles itself;
        (own.package ? itself.packages : itself.programs).push_back(index);
        read.files.push_back(std::move(itself));
        Description described =
            DescriptionOf(index, read.files.size() - 1, description, file_name, bytes->size());
        described.executable = UpperCase(own.executable);
        described.executable_beside = kind == OptionFileKind::kCbproj && !own.executable.empty();
        read.descriptions.push_back(std::move(described));
        continue;
      }
      const ProjectFiles* files = nullptr;
      if (std::optional<std::string_view> named = NamedProjectFile(kind, description)) {
        auto found = by_name.find(UpperCase(std::string(*named)));
        if (found != by_name.end()) files = &found->second;
      }
      // A main source that names no project file here: paired by base name.
      if (!files && same_base != by_base.end()) files = &same_base->second;
      if (!files) continue;
      read.descriptions.push_back(
          DescriptionOf(index, keep(*files), description, file_name, bytes->size()));
    } catch (const std::bad_alloc&) {
      GiveUp(read, *listing, index, /*out_of_memory=*/true);
    }
  }
  return read;
}

ProjectAdoption::ProjectDirectory& ProjectAdoption::Resolved(DirectoryId dir,
                                                             LayoutResolution* resolution) {
  ProjectDirectory& resolved = Read(dir);
  if (resolved.resolved) return resolved;
  resolved.resolved = true;
  MacroChoices none({});
  DirectorySet backups;
  for (const char* name : {"__history", "__recovery"}) {
    resolution->Resolve(dir, {StepDown(name)}, none, none, &backups);
  }
  resolved.backups = backups.ids();
  const Listing* listing = fs_.ListDirectory(dir);
  for (Description& description : resolved.descriptions) {
    ProjectLayout layout = std::move(description.layout);
    description.layout = ProjectLayout();
    bool out_of_memory = false;
    try {
      MacroChoices platforms(layout.platforms), configurations(layout.configurations);
      WorkBudget budget(description.work_budget);
      DirectorySet outputs, executables, packages;
      for (const OutputPath& path : layout.unit_directories) {
        if (!resolution->Resolve(dir, path, platforms, configurations, &outputs, &budget)) break;
      }
      for (const OutputPath& path : layout.executable_directories) {
        if (budget.exhausted() ||
            !resolution->Resolve(dir, path, platforms, configurations, &executables, &budget)) {
          break;
        }
      }
      for (DirectoryId id : executables.ids()) outputs.Add(id);
      for (const OutputPath& path : layout.package_directories) {
        if (budget.exhausted() ||
            !resolution->Resolve(dir, path, platforms, configurations, &packages, &budget)) {
          break;
        }
      }
      if (!budget.exhausted()) {
        description.outputs = outputs.ids();
        description.executable_directories = executables.ids();
        description.package_outputs = packages.ids();
        continue;
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    // Given up: it adopts nothing.
    description.outputs.clear();
    description.executable_directories.clear();
    description.package_outputs.clear();
    if (listing) GiveUp(resolved, *listing, description.index, out_of_memory);
  }
  return resolved;
}

}  // namespace kolvaxen
