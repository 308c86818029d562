#include "cleaning/project_layout_resolution.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <tuple>

#include "cleaning/tree_cleaning.h"
#include "platform/name_case.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

using Id = MacroChoices::Id;
constexpr Id kNone = MacroChoices::kNoGroup;
// In a key: the binding of a macro the step leaves as it was.
constexpr Id kCarried = kNone - 1;

// A budget that never runs out, where none is given.
WorkBudget Unbounded() { return WorkBudget(std::numeric_limits<std::size_t>::max()); }

// Whether every character of `name` is a whole UTF-8 character: only then
// is the folded form of a name made with it the folded parts joined.
bool WellFormed(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = CharacterLength(name, at);
    if (length == 1 && static_cast<unsigned char>(name[at]) >= 0x80) return false;
    at += length;
  }
  return true;
}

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

bool Uses(const PathStep& step, NamePiece::Kind kind) {
  for (const NamePiece& piece : step.pieces) {
    if (piece.kind == kind) return true;
  }
  return false;
}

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

bool PathResolution::TargetsOf(DirectoryId at, const Listing& listing, const PathStep& step,
                               Binding bound, std::vector<Target>* targets) {
  bool unbound_platform = uses_platform_ && bound.platform == kNone;
  bool unbound_config = uses_config_ && bound.config == kNone;
  if (!unbound_platform && !unbound_config) return ExactTargets(listing, step, bound, targets);
  // The classes the unbound macros may stand for: each way of choosing
  // them looked up, or the subdirectories matched against the step,
  // whichever is less.
  std::size_t platform_classes = unbound_platform ? platforms_.class_count() : 1;
  std::size_t config_classes = unbound_config ? configurations_.class_count() : 1;
  const std::vector<std::uint32_t>& subdirectories = resolution_.EnteredSubdirectories(at, listing);
  std::vector<Binding> classes;
  std::size_t combinations = platform_classes;
  if (config_classes > 0 &&
      combinations > std::numeric_limits<std::size_t>::max() / config_classes) {
    combinations = std::numeric_limits<std::size_t>::max();
  } else {
    combinations *= config_classes;
  }
  bool by_choices = combinations <= subdirectories.size();
  if (by_choices) {
    for (Id p = 0; p < platform_classes; ++p) {
      for (Id c = 0; c < config_classes; ++c) {
        classes.push_back(
            Binding{unbound_platform ? p : bound.platform, unbound_config ? c : bound.config});
      }
    }
  } else {
    std::unordered_set<Binding, BindingHash> met;
    for (std::uint32_t index : subdirectories) {
      std::string_view name = listing.at(index).name;
      if (!budget_.Spend(name.size() + 1)) return false;
      Folding(platform::FoldedName(name), step, bound, 0, 0, kNone, kNone, [&](Id p, Id c) {
        if (met.insert(Binding{p, c}).second) classes.push_back(Binding{p, c});
      });
    }
  }
  for (const Binding& choice : classes) {
    if (!budget_.Spend(1)) return false;
    Binding groups{
        unbound_platform ? platforms_.WholeClass(choice.platform, &budget_) : bound.platform,
        unbound_config ? configurations_.WholeClass(choice.config, &budget_) : bound.config};
    if (!ExactTargets(listing, step, groups, targets)) return false;
  }
  return !budget_.exhausted();
}

bool PathResolution::ExactTargets(const Listing& listing, const PathStep& step, Binding groups,
                                  std::vector<Target>* targets) {
  Id p_rep = groups.platform == kNone ? 0 : platforms_.members(groups.platform).front();
  Id c_rep = groups.config == kNone ? 0 : configurations_.members(groups.config).front();
  std::string name = Name(step, p_rep, c_rep);
  if (!budget_.Spend(1)) return false;
  bool single = (groups.platform == kNone || platforms_.members(groups.platform).size() == 1) &&
                (groups.config == kNone || configurations_.members(groups.config).size() == 1);
  if (single) {
    if (std::optional<std::size_t> index = LayoutResolution::Lookup(listing, name)) {
      targets->push_back(Target{*index, groups});
    }
    return true;
  }
  // Every name the group's choices make is one name ignoring case: a choice
  // goes to the entry it names exactly, else to the first there of that
  // name ignoring case.
  std::optional<std::size_t> first;
  std::vector<std::pair<Id, Id>> exact;
  for (std::optional<std::size_t> i = listing.FirstIgnoringCase(name); i;
       i = listing.NextIgnoringCase(*i)) {
    Entry entry = listing.at(*i);
    if (!budget_.Spend(entry.name.size() + 1)) return false;
    if (entry.deleted) continue;
    if (!first) first = *i;
    Exactly(entry.name, step, groups, 0, 0, kNone, kNone, [&](Id p, Id c) {
      exact.emplace_back(p, c);
      targets->push_back(Target{
          *i, Binding{groups.platform == kNone ? kNone : platforms_.Single(p, &budget_),
                      groups.config == kNone ? kNone : configurations_.Single(c, &budget_)}});
    });
  }
  if (!first) return true;
  // The rest, as groups whose pairs are all among them.
  auto sorted = [](std::vector<Id> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  };
  std::vector<Id> platforms_met, configs_met;
  for (const auto& [p, c] : exact) {
    platforms_met.push_back(p);
    configs_met.push_back(c);
  }
  if (groups.config == kNone) {
    Id rest = platforms_.Without(groups.platform, sorted(platforms_met), &budget_);
    if (rest != kNone) targets->push_back(Target{*first, Binding{rest, kNone}});
  } else if (groups.platform == kNone) {
    Id rest = configurations_.Without(groups.config, sorted(configs_met), &budget_);
    if (rest != kNone) targets->push_back(Target{*first, Binding{kNone, rest}});
  } else {
    platforms_met = sorted(platforms_met);
    Id rest = platforms_.Without(groups.platform, platforms_met, &budget_);
    if (rest != kNone) targets->push_back(Target{*first, Binding{rest, groups.config}});
    for (Id p : platforms_met) {
      std::vector<Id> with;
      for (const auto& [q, c] : exact) {
        if (q == p) with.push_back(c);
      }
      Id configs_rest = configurations_.Without(groups.config, sorted(with), &budget_);
      if (configs_rest != kNone) {
        targets->push_back(Target{*first, Binding{platforms_.Single(p, &budget_), configs_rest}});
      }
    }
  }
  return !budget_.exhausted();
}

std::string PathResolution::Name(const PathStep& step, Id platform, Id config) const {
  std::string name;
  for (const NamePiece& piece : step.pieces) {
    if (piece.kind == NamePiece::kText) name.append(piece.text);
    if (piece.kind == NamePiece::kPlatform) name.append(platforms_.name(platform));
    if (piece.kind == NamePiece::kConfig) name.append(configurations_.name(config));
  }
  return name;
}

void PathResolution::Exactly(std::string_view name, const PathStep& step, Binding groups,
                             std::size_t at, std::size_t piece, Id platform, Id config,
                             const std::function<void(Id, Id)>& found) const {
  if (piece == step.pieces.size()) {
    if (at == name.size()) found(platform, config);
    return;
  }
  const NamePiece& current = step.pieces[piece];
  if (current.kind == NamePiece::kText) {
    if (name.compare(at, current.text.size(), current.text) == 0) {
      Exactly(name, step, groups, at + current.text.size(), piece + 1, platform, config, found);
    }
    return;
  }
  bool is_platform = current.kind == NamePiece::kPlatform;
  const MacroChoices& choices = Choices(current.kind);
  Id chosen = is_platform ? platform : config;
  auto with = [&](Id choice, std::size_t end) {
    Exactly(name, step, groups, end, piece + 1, is_platform ? choice : platform,
            is_platform ? config : choice, found);
  };
  if (chosen != kNone) {
    const std::string& text = choices.name(chosen);
    if (name.compare(at, text.size(), text) == 0) with(chosen, at + text.size());
    return;
  }
  Id group = is_platform ? groups.platform : groups.config;
  for (std::size_t end = at + 1; end <= name.size(); ++end) {
    std::optional<Id> choice = choices.Named(name.substr(at, end - at));
    if (choice && choices.Contains(group, *choice)) with(*choice, end);
  }
}

void PathResolution::Folding(const std::string& folded, const PathStep& step, Binding bound,
                             std::size_t at, std::size_t piece, Id platform, Id config,
                             const std::function<void(Id, Id)>& found) const {
  if (piece == step.pieces.size()) {
    if (at == folded.size()) {
      found(bound.platform != kNone ? bound.platform : platform,
            bound.config != kNone ? bound.config : config);
    }
    return;
  }
  const NamePiece& current = step.pieces[piece];
  if (current.kind == NamePiece::kText) {
    std::string text = platform::FoldedName(current.text);
    if (folded.compare(at, text.size(), text) == 0) {
      Folding(folded, step, bound, at + text.size(), piece + 1, platform, config, found);
    }
    return;
  }
  bool is_platform = current.kind == NamePiece::kPlatform;
  const MacroChoices& choices = Choices(current.kind);
  Id group = is_platform ? bound.platform : bound.config;
  Id chosen = is_platform ? platform : config;
  auto with = [&](Id class_id, std::size_t end) {
    Folding(folded, step, bound, end, piece + 1, is_platform ? class_id : platform,
            is_platform ? config : class_id, found);
  };
  // A bound macro, or one chosen earlier in this name: its folded name.
  const std::string* text = nullptr;
  if (group != kNone) text = &choices.folded(choices.members(group).front());
  if (chosen != kNone) text = &choices.class_folded(chosen);
  if (text) {
    if (folded.compare(at, text->size(), *text) == 0) with(chosen, at + text->size());
    return;
  }
  for (std::size_t end = at + 1; end <= folded.size(); ++end) {
    const std::vector<Id>* classes = choices.ClassesFolding(folded.substr(at, end - at));
    if (!classes) continue;
    for (Id class_id : *classes) with(class_id, end);
  }
}

}  // namespace

MacroChoices::MacroChoices(const std::vector<std::string>& names) : names_(names) {
  folded_.reserve(names_.size());
  for (const std::string& name : names_) folded_.push_back(platform::FoldedName(name));
  for (Id i = 0; i < names_.size(); ++i) {
    by_name_.emplace(names_[i], i);
    // Names of one class make names of one class with any text; a name
    // that is not whole UTF-8 is a class of its own.
    bool whole = WellFormed(names_[i]);
    std::vector<Id>& classes = classes_by_folded_[folded_[i]];
    Id joined = kNoGroup;
    for (Id class_id : classes) {
      if (whole && well_formed_[class_id]) joined = class_id;
    }
    if (joined == kNoGroup) {
      joined = static_cast<Id>(classes_.size());
      classes.push_back(joined);
      classes_.emplace_back();
      well_formed_.push_back(whole);
    }
    classes_[joined].push_back(i);
  }
  whole_.assign(classes_.size(), kNoGroup);
}

const std::vector<MacroChoices::Id>* MacroChoices::ClassesFolding(const std::string& folded) const {
  auto found = classes_by_folded_.find(folded);
  return found == classes_by_folded_.end() ? nullptr : &found->second;
}

std::optional<MacroChoices::Id> MacroChoices::Named(std::string_view name) const {
  auto found = by_name_.find(name);
  if (found == by_name_.end()) return std::nullopt;
  return found->second;
}

MacroChoices::Id MacroChoices::Make(std::vector<Id> members, WorkBudget* budget) {
  if (members.empty()) return kNoGroup;
  auto known = group_ids_.find(members);
  if (known != group_ids_.end()) return known->second;
  budget->Spend(members.size());
  Id id = static_cast<Id>(groups_.size());
  groups_.push_back(members);
  group_ids_.emplace(std::move(members), id);
  return id;
}

MacroChoices::Id MacroChoices::WholeClass(Id class_id, WorkBudget* budget) {
  if (whole_[class_id] == kNoGroup) whole_[class_id] = Make(classes_[class_id], budget);
  return whole_[class_id];
}

MacroChoices::Id MacroChoices::Single(Id choice, WorkBudget* budget) {
  return Make({choice}, budget);
}

MacroChoices::Id MacroChoices::Without(Id group, const std::vector<Id>& sorted_choices,
                                       WorkBudget* budget) {
  if (sorted_choices.empty()) return group;
  std::vector<Id> rest;
  std::set_difference(groups_[group].begin(), groups_[group].end(), sorted_choices.begin(),
                      sorted_choices.end(), std::back_inserter(rest));
  if (rest.size() == groups_[group].size()) return group;
  return Make(std::move(rest), budget);
}

bool MacroChoices::Contains(Id group, Id choice) const {
  return std::binary_search(groups_[group].begin(), groups_[group].end(), choice);
}

std::optional<std::size_t> LayoutResolution::Lookup(const Listing& listing,
                                                    const std::string& name) {
  if (std::optional<std::size_t> exact = listing.Find(name)) return exact;
  for (std::optional<std::size_t> i = listing.FirstIgnoringCase(name); i;
       i = listing.NextIgnoringCase(*i)) {
    if (!listing.at(*i).deleted) return i;
  }
  return std::nullopt;
}

const std::vector<std::uint32_t>& LayoutResolution::EnteredSubdirectories(DirectoryId dir,
                                                                          const Listing& listing) {
  auto [known, first] = subdirectories_.try_emplace(dir);
  if (first) {
    for (std::uint32_t i = 0; i < listing.size(); ++i) {
      Entry entry = listing.at(i);
      if (!entry.deleted && IsEnteredByTheWalk(entry)) known->second.push_back(i);
    }
  }
  return known->second;
}

bool LayoutResolution::Resolve(DirectoryId from, const OutputPath& path, MacroChoices& platforms,
                               MacroChoices& configurations, DirectorySet* found,
                               WorkBudget* budget) {
  WorkBudget unbounded = Unbounded();
  DirectorySet reached;
  PathResolution resolution(fs_, *this, platforms, configurations, budget ? *budget : unbounded);
  if (!resolution.Run(from, path, &reached)) return false;
  for (DirectoryId id : reached.ids()) found->Add(id);
  return true;
}

}  // namespace kolvaxen
