// Letter "A": the directories a project directory adopts, its __history and
// __recovery and the output directories its projects' option files name
// (X.dproj, X.bdsproj, X.dof: every IDE generation), for programs (X.dpr)
// and packages (X.dpk) alike, and those of C++Builder's projects, which are
// their own option files (X.cbproj, X.bpr, X.bpk), wherever they lie inside
// the target. An
// adopted directory is cleaned like a project directory when the walk
// reaches it, for the pattern under which it was adopted; as an output
// directory may come before its project in the walk, every adoption of a
// pattern is known before the pattern's walk begins.
#ifndef KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_
#define KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cleaning/project_layout.h"
#include "cleaning/project_layout_resolution.h"
#include "platform/file_system/file_system.h"

namespace kolvaxen {

// The project files of one directory that a description belongs to: those
// of one name (its main source), or of one base name, ASCII case ignored.
struct ProjectFiles {
  // X.dpr (or a C++Builder project but a package's), by their indexes in
  // the listing.
  std::vector<std::size_t> programs;
  std::vector<std::size_t> packages;  // X.dpk (X.bpk, a package's X.cbproj)
  // How many of each, from the first, are known to be gone: a deleted
  // entry never comes back.
  std::size_t programs_gone = 0;
  std::size_t packages_gone = 0;
};

struct AdoptedDirectory {
  // The programs whose executable folder this is, by base name with ASCII
  // letters upper-cased: those whose program file and a description whose
  // main source it is stood when the pattern began. A package owns no
  // executable.
  std::unordered_set<std::string> owners;
};

// Whether executable `name` in an adopted directory is the executable of one
// of its owners (its base name equal to the program's ignoring ASCII case).
// The owners are fixed when the pattern begins (ProjectAdoption::
// BeginPattern): what the pattern deletes of them meanwhile changes nothing,
// wherever the walk meets them first.
bool IsOwnersExecutable(const AdoptedDirectory& adopted, std::string_view name);

// The adoptions of one run. The tree's project directories are found, and
// their descriptions read and resolved, once per run, before anything is
// cleaned; what is adopted is decided afresh for each pattern, from the
// project files and descriptions still there.
class ProjectAdoption {
 public:
  explicit ProjectAdoption(FileSystem& fs) : fs_(fs) {}

  // Before the first pattern: walks the tree at prefix `dir` as the
  // cleaning does, reads the descriptions of its project directories where
  // the walk is, then resolves what they name.
  // `reached` is told of each directory the walk reaches.
  void FindProjects(const std::string& dir, const std::function<void()>& reached = nullptr);

  // Decides what the current pattern adopts, from the project directories
  // whose gate is open now, and from the directories they adopt in turn
  // (an adopted directory's __history and __recovery).
  void BeginPattern();

  // How `dir` is adopted for the current pattern; nullptr when it is not.
  const AdoptedDirectory* Find(DirectoryId dir) const;

  // An option file given up: one that could not be held in memory, or
  // that asked for more work than any description an IDE writes (nested
  // too deep, or naming more folders than its size can account for). It
  // adopts nothing, as one that cannot be read.
  struct GivenUp {
    std::string path;  // directory prefix and name, as listed
    bool out_of_memory;
  };
  // In the order the walk met them.
  std::vector<GivenUp> given_up() const;

 private:
  // One option file, and the project files it belongs to.
  struct Description {
    std::size_t index;  // in the project directory's listing
    std::size_t files;  // in ProjectDirectory::files
    std::vector<DirectoryId> outputs;
    std::vector<DirectoryId> executable_directories;
    // Where the description puts a package's .bpl, .dcp and .bpi: adopted
    // only for a package (a description may serve a program and a package).
    std::vector<DirectoryId> package_outputs;
    // What the description names, until it is resolved.
    ProjectLayout layout;
    // Of a project file itself (X.cbproj, X.bpr): the base name, with ASCII
    // letters upper-cased, of the executable it builds, empty when it
    // builds none; unset where the program's project file (X.dpr) tells.
    std::optional<std::string> executable;
    // An application's X.cbproj, which protects X.exe beside it.
    bool executable_beside = false;
    std::size_t work_budget = 0;  // for resolving it
  };
  struct ProjectDirectory {
    std::vector<DirectoryId> backups;  // __history, __recovery
    // Never resized once read: owners point into it.
    std::vector<ProjectFiles> files;
    std::vector<Description> descriptions;
    bool resolved = false;
    std::string prefix;     // for naming what is given up
    std::size_t order = 0;  // in the walk, among the project directories
  };

  // Adopts for the current pattern what `dir`, whose gate is open, adopts;
  // a directory adopted here for the first time is added to `newly`.
  void AdoptFrom(DirectoryId dir, std::vector<DirectoryId>* newly);
  AdoptedDirectory& Adopt(DirectoryId dir, std::vector<DirectoryId>* newly);
  ProjectDirectory& Read(DirectoryId dir, const std::string& prefix = std::string());
  // The description in option file `index` of a listing, named `file_name`,
  // belonging to the project files read.files[files].
  // `size` bytes long, which bound the work of resolving it.
  static Description DescriptionOf(std::size_t index, std::size_t files,
                                   const ProjectDescription& description,
                                   std::string_view file_name, std::size_t size);
  ProjectDirectory& Resolved(DirectoryId dir, LayoutResolution* resolution);
  void GiveUp(const ProjectDirectory& read, const Listing& listing, std::size_t index,
              bool out_of_memory);

  FileSystem& fs_;
  std::vector<DirectoryId> project_directories_;  // in the walk's order
  std::unordered_map<DirectoryId, ProjectDirectory> resolved_;
  std::unordered_map<DirectoryId, AdoptedDirectory> adopted_;
  std::map<std::pair<std::size_t, std::size_t>, GivenUp> given_up_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_
