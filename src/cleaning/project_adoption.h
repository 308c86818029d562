// Letter "A": the directories a project directory adopts, its __history and
// __recovery and the output directories its project descriptions name, for
// programs (X.dpr) and packages (X.dpk) alike, wherever they lie inside the
// target. An adopted directory is cleaned like a project directory when the
// walk reaches it, for the pattern under which it was adopted; as an output
// directory may come before its project in the walk, every adoption of a
// pattern is known before the pattern's walk begins.
#ifndef KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_
#define KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleaning/project_layout.h"
#include "platform/file_system/file_system.h"

namespace kolvaxen {

// A program whose executable folder an adopted directory is: X of X.dpr
// and X.dproj in `directory`, at those indexes of its listing. A package
// owns no executable.
struct ExecutableOwner {
  DirectoryId directory;
  std::size_t project_file;
  std::size_t description;
  std::string name;
};

struct AdoptedDirectory {
  std::vector<ExecutableOwner> owners;
};

// Whether executable `name` in an adopted directory is the executable of one
// of its owners (its base name equal to X ignoring ASCII case). The owners
// are those whose project file and description stood when the pattern
// began (ProjectAdoption::BeginPattern): what the pattern deletes of them
// meanwhile changes nothing, wherever the walk meets them first.
bool IsOwnersExecutable(const AdoptedDirectory& adopted, std::string_view name);

// The adoptions of one run. The tree's project directories are found, and
// their descriptions read and resolved, once per run, before anything is
// cleaned; what is adopted is decided afresh for each pattern, from the
// project files still there.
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

 private:
  struct Project {
    std::size_t project_file;  // X.dpr or X.dpk, in the project directory's listing
    std::size_t description;   // X.dproj
    std::string name;
    bool is_package;
    std::vector<DirectoryId> outputs;
    std::vector<DirectoryId> executable_directories;
    // Where the description puts a package's .bpl and .dcp: adopted only
    // for a package (a description may serve a program and a package).
    std::vector<DirectoryId> package_outputs;
    // What the description names, until it is resolved.
    ProjectLayout layout;
  };
  struct ProjectDirectory {
    std::vector<DirectoryId> backups;  // __history, __recovery
    std::vector<Project> projects;
    bool resolved = false;
  };

  // Adopts for the current pattern what `dir`, whose gate is open, adopts;
  // a directory adopted here for the first time is added to `newly`.
  void AdoptFrom(DirectoryId dir, std::vector<DirectoryId>* newly);
  AdoptedDirectory& Adopt(DirectoryId dir, std::vector<DirectoryId>* newly);
  ProjectDirectory& Read(DirectoryId dir);
  const ProjectDirectory& Resolved(DirectoryId dir);
  std::optional<Project> ReadProject(DirectoryId dir, const Listing& listing,
                                     std::size_t project_file);
  std::optional<DirectoryId> Resolve(DirectoryId dir, const RelativePath& path);

  FileSystem& fs_;
  std::vector<DirectoryId> project_directories_;  // in the walk's order
  std::unordered_map<DirectoryId, ProjectDirectory> resolved_;
  std::unordered_map<DirectoryId, AdoptedDirectory> adopted_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_
