// The walk of one path's steps: the directories each step reaches and the
// bindings of choices they were reached with, merged after every step so
// that paths that meet again go on as one.
#include "cleaning/path_resolution.h"

#include "cleaning/tree_cleaning.h"

namespace kolvaxen {
namespace layout_resolution {
namespace {

bool Uses(const PathStep& step, NamePiece::Kind kind) {
  for (const NamePiece& piece : step.pieces) {
    if (piece.kind == kind) return true;
  }
  return false;
}

}  // namespace

bool PathResolution::Run(DirectoryId from, const OutputPath& path, DirectorySet* found) {
  // Whether a macro is still of use from each step on: a binding no later
  // step uses is let go, so that paths that meet again go on as one.
  std::vector<bool> platform_from(path.size() + 1, false), config_from(path.size() + 1, false);
  for (std::size_t k = path.size(); k-- > 0;) {
    platform_from[k] = platform_from[k + 1] || Uses(path[k], NamePiece::kPlatform);
    config_from[k] = config_from[k + 1] || Uses(path[k], NamePiece::kConfig);
  }
  sets_.push_back({Binding{}});
  std::vector<Place> places{Place{from, 0}};
  for (std::size_t k = 0; k < path.size() && !places.empty(); ++k) {
    const PathStep& step = path[k];
    uses_platform_ = !step.up && Uses(step, NamePiece::kPlatform);
    uses_config_ = !step.up && Uses(step, NamePiece::kConfig);
    keep_platform_ = platform_from[k + 1];
    keep_config_ = config_from[k + 1];
    transformed_.clear();
    Places next;
    if (!(step.up ? StepUp(places, &next) : StepDown(places, step, &next))) return false;
    std::optional<std::vector<Place>> merged = Merged(next);
    if (!merged) return false;
    places = std::move(*merged);
  }
  for (const Place& place : places) found->Add(place.at);
  return true;
}

std::optional<std::vector<PathResolution::Place>> PathResolution::Merged(Places& places) {
  std::vector<Place> merged;
  for (std::size_t i = 0; i < places.order_.size(); ++i) {
    const std::vector<std::size_t>& sets = places.sets_[i];
    if (!budget_.Spend(sets.size())) return std::nullopt;
    if (sets.size() == 1) {
      merged.push_back(Place{places.order_[i], sets.front()});
      continue;
    }
    std::vector<Binding> all;
    std::unordered_set<Binding, BindingHash> seen;
    for (std::size_t set : sets) {
      if (!budget_.Spend(sets_[set].size())) return std::nullopt;
      for (const Binding& binding : sets_[set]) {
        if (seen.insert(binding).second) all.push_back(binding);
      }
    }
    sets_.push_back(std::move(all));
    merged.push_back(Place{places.order_[i], sets_.size() - 1});
  }
  return merged;
}

bool PathResolution::StepUp(const std::vector<Place>& places, Places* next) {
  for (const Place& place : places) {
    if (!budget_.Spend(1)) return false;
    // Never above the directory the user named: a root has no parent.
    std::optional<DirectoryId> parent = fs_.Parent(place.at);
    if (!parent) continue;
    next->Add(*parent, Transformed(place.set, nullptr, Binding{}, Binding{}));
    if (budget_.exhausted()) return false;
  }
  return true;
}

bool PathResolution::StepDown(const std::vector<Place>& places, const PathStep& step,
                              Places* next) {
  for (const Place& place : places) {
    const Listing* listing = fs_.ListDirectory(place.at);
    if (!listing) continue;
    // The set's bindings by what the step's macros are bound to: the step
    // leads each of those the same way, whatever else they hold.
    const std::vector<Binding>& set = sets_[place.set];
    if (!budget_.Spend(set.size())) return false;
    std::vector<Binding> keys;
    std::unordered_map<Binding, std::vector<std::uint32_t>, BindingHash> members;
    for (std::uint32_t i = 0; i < set.size(); ++i) {
      Binding key{uses_platform_ ? set[i].platform : kNone, uses_config_ ? set[i].config : kNone};
      auto [known, first] = members.try_emplace(key);
      if (first) keys.push_back(key);
      known->second.push_back(i);
    }
    for (const Binding& key : keys) {
      std::vector<Target> targets;
      if (!TargetsOf(place.at, *listing, step, key, &targets)) return false;
      const std::vector<std::uint32_t>* of = keys.size() == 1 ? nullptr : &members[key];
      for (const Target& target : targets) {
        std::optional<DirectoryId> child = Enter(place.at, target.index);
        if (!child) continue;
        next->Add(*child, Transformed(place.set, of, key, target.groups));
        if (budget_.exhausted()) return false;
      }
    }
  }
  return true;
}

std::size_t PathResolution::Transformed(std::size_t set, const std::vector<std::uint32_t>* of,
                                        Binding key_from, Binding groups) {
  Binding changed{uses_platform_ ? (keep_platform_ ? groups.platform : kNone) : kCarried,
                  uses_config_ ? (keep_config_ ? groups.config : kNone) : kCarried};
  auto key = std::make_tuple(set, of ? key_from : Binding{kCarried, kCarried}, changed);
  auto known = transformed_.find(key);
  if (known != transformed_.end()) return known->second;
  std::vector<Binding> made;
  std::unordered_set<Binding, BindingHash> seen;
  std::size_t count = of ? of->size() : sets_[set].size();
  if (!budget_.Spend(count)) return 0;
  for (std::size_t k = 0; k < count; ++k) {
    Binding binding = sets_[set][of ? (*of)[k] : k];
    if (changed.platform != kCarried) binding.platform = changed.platform;
    if (changed.config != kCarried) binding.config = changed.config;
    if (!keep_platform_) binding.platform = kNone;
    if (!keep_config_) binding.config = kNone;
    if (seen.insert(binding).second) made.push_back(binding);
  }
  // What is left as it was is the set itself.
  if (!of && made == sets_[set]) {
    transformed_.emplace(key, set);
    return set;
  }
  sets_.push_back(std::move(made));
  transformed_.emplace(key, sets_.size() - 1);
  return sets_.size() - 1;
}

// Down only where the walk goes: never through a link, a hidden or a
// dot-named directory, nor one it could not enter, such as another mount
// (the tree is listed by now, so this reads nothing).
std::optional<DirectoryId> PathResolution::Enter(DirectoryId at, std::size_t index) {
  const Listing* listing = fs_.ListDirectory(at);
  if (!listing || !IsEnteredByTheWalk(listing->at(index))) return std::nullopt;
  std::optional<DirectoryId> child = fs_.OpenChild(at, index);
  if (child && fs_.ListDirectory(*child)) return child;
  return std::nullopt;
}

}  // namespace layout_resolution
}  // namespace kolvaxen
