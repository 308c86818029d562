// Letter "A": the directories a project directory adopts, its __history and
// __recovery and the output directories its project descriptions name, for
// programs (X.dpr) and packages (X.dpk) alike. An adopted directory is
// cleaned like a project directory when the walk reaches it, for the
// pattern under which it was adopted.
#ifndef KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_
#define KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_

#include <cstddef>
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
// of its owners (its base name equal to X ignoring ASCII case) whose project
// file and description are still there.
bool IsOwnersExecutable(FileSystem& fs, const AdoptedDirectory& adopted, std::string_view name);

// The adoptions of one run. Each project directory's descriptions are read
// and resolved once per run; what is adopted is decided afresh for each
// pattern, from the project files still there.
class ProjectAdoption {
 public:
  explicit ProjectAdoption(FileSystem& fs) : fs_(fs) {}

  // Forgets the adoptions of the pattern walked before.
  void BeginPattern() { adopted_.clear(); }

  // Adopts for the current pattern what project directory `dir` adopts; its
  // gate is open for that pattern.
  void AdoptFrom(DirectoryId dir);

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
  };
  struct ProjectDirectory {
    std::vector<DirectoryId> backups;  // __history, __recovery
    std::vector<Project> projects;
  };

  const ProjectDirectory& Resolved(DirectoryId dir);
  std::optional<Project> ReadProject(DirectoryId dir, const Listing& listing,
                                     std::size_t project_file);
  std::optional<DirectoryId> Resolve(DirectoryId dir, const RelativePath& path);

  FileSystem& fs_;
  std::unordered_map<DirectoryId, ProjectDirectory> resolved_;
  std::unordered_map<DirectoryId, AdoptedDirectory> adopted_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PROJECT_ADOPTION_H_
