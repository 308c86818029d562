// Inside the resolution of output paths (project_layout_resolution.h): one
// path resolved from one directory, run by LayoutResolution. The walk of
// the path's steps is in path_resolution.cpp, the finding of a step's
// targets in a listing in step_targets.cpp; nothing outside the
// resolution includes this header.
#ifndef KOLVAXEN_CLEANING_PATH_RESOLUTION_H_
#define KOLVAXEN_CLEANING_PATH_RESOLUTION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cleaning/macro_choices.h"
#include "cleaning/project_layout.h"
#include "cleaning/project_layout_resolution.h"
#include "cleaning/work_budget.h"
#include "platform/file_system/file_system.h"

namespace kolvaxen {
namespace layout_resolution {

using Id = MacroChoices::Id;
constexpr Id kNone = MacroChoices::kNoGroup;
// In a key: the binding of a macro the step leaves as it was.
constexpr Id kCarried = kNone - 1;

// The groups of choices a path has bound so far, for the macros still of
// use to the steps to come (kNone: unbound, or of no further use).
struct Binding {
  Id platform = kNone;
  Id config = kNone;
  bool operator==(const Binding& other) const {
    return platform == other.platform && config == other.config;
  }
};

struct BindingHash {
  std::size_t operator()(const Binding& b) const {
    return (static_cast<std::size_t>(b.platform) * 1000003u) ^ b.config;
  }
};

// Entry `index` of a listing, reached with `groups` for the step's macros.
struct Target {
  std::size_t index;
  Binding groups;
};

// One path resolved from one directory.
class PathResolution {
 public:
  PathResolution(FileSystem& fs, LayoutResolution& resolution, MacroChoices& platforms,
                 MacroChoices& configurations, WorkBudget& budget)
      : fs_(fs),
        resolution_(resolution),
        platforms_(platforms),
        configurations_(configurations),
        budget_(budget) {}

  bool Run(DirectoryId from, const OutputPath& path, DirectorySet* found);

 private:
  // A directory reached, and the set of bindings it was reached with.
  struct Place {
    DirectoryId at;
    std::size_t set;
  };
  // The places of the next step, each directory once, in the order reached.
  class Places {
   public:
    void Add(DirectoryId at, std::size_t set) {
      auto [known, first] = position_.try_emplace(at, sets_.size());
      if (first) {
        order_.push_back(at);
        sets_.emplace_back();
      }
      if (added_.emplace(known->second, set).second) sets_[known->second].push_back(set);
    }
    std::vector<DirectoryId> order_;
    std::vector<std::vector<std::size_t>> sets_;
    std::unordered_map<DirectoryId, std::size_t> position_;

   private:
    struct PairHash {
      std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const {
        return p.first * 1000003u ^ p.second;
      }
    };
    std::unordered_set<std::pair<std::size_t, std::size_t>, PairHash> added_;
  };

  std::optional<std::vector<Place>> Merged(Places& places);
  bool StepUp(const std::vector<Place>& places, Places* next);
  bool StepDown(const std::vector<Place>& places, const PathStep& step, Places* next);
  bool TargetsOf(DirectoryId at, const Listing& listing, const PathStep& step, Binding bound,
                 std::vector<Target>* targets);
  bool ExactTargets(const Listing& listing, const PathStep& step, Binding groups,
                    std::vector<Target>* targets);
  // The set of `set`'s bindings `members` (all of it when null), each with
  // the step's macros bound to `groups` and what is of no further use let go.
  std::size_t Transformed(std::size_t set, const std::vector<std::uint32_t>* members,
                          Binding key_from, Binding groups);
  std::optional<DirectoryId> Enter(DirectoryId at, std::size_t index);

  std::string Name(const PathStep& step, Id platform, Id config) const;
  // Calls found(platform, config) for each pair of choices of the groups
  // that makes `name` exactly.
  void Exactly(std::string_view name, const PathStep& step, Binding groups, std::size_t at,
               std::size_t piece, Id platform, Id config,
               const std::function<void(Id, Id)>& found) const;
  // Calls found(platform, config) with the classes (for an unbound macro)
  // or groups (for a bound one) whose folded names make `folded`.
  void Folding(const std::string& folded, const PathStep& step, Binding bound, std::size_t at,
               std::size_t piece, Id platform, Id config,
               const std::function<void(Id, Id)>& found) const;

  const MacroChoices& Choices(NamePiece::Kind kind) const {
    return kind == NamePiece::kPlatform ? platforms_ : configurations_;
  }

  FileSystem& fs_;
  LayoutResolution& resolution_;
  MacroChoices& platforms_;
  MacroChoices& configurations_;
  WorkBudget& budget_;
  std::vector<std::vector<Binding>> sets_;
  // Of the step under way: which macros it uses, and which are of use after it.
  bool uses_platform_ = false, uses_config_ = false;
  bool keep_platform_ = false, keep_config_ = false;
  struct KeyHash {
    std::size_t operator()(const std::tuple<std::size_t, Binding, Binding>& k) const {
      return std::get<0>(k) * 31u ^ BindingHash()(std::get<1>(k)) * 7u ^
             BindingHash()(std::get<2>(k));
    }
  };
  std::unordered_map<std::tuple<std::size_t, Binding, Binding>, std::size_t, KeyHash> transformed_;
};

}  // namespace layout_resolution
}  // namespace kolvaxen

#endif  // KOLVAXEN_CLEANING_PATH_RESOLUTION_H_
