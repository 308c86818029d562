// The entries of a listing that one step leads to, each with the groups of
// choices that lead there: the names the choices make looked up, or the
// subdirectories there matched against the step, whichever is less work.
#include <algorithm>
#include <limits>

#include "cleaning/path_resolution.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace layout_resolution {

// Appends to `targets` and returns false when the budget runs out; what was appended by then is
// incomplete. In a Binding, kNone means that no group is set for that macro.
bool PathResolution::TargetsOf(DirectoryId at, const Listing& listing, const PathStep& step,
                               Binding bound, std::vector<Target>* targets) {
  bool unbound_platform = uses_platform_ && bound.platform == kNone;
  bool unbound_config = uses_config_ && bound.config == kNone;
  // With nothing left to choose, the bound groups already determine the name ignoring case.
  if (!unbound_platform && !unbound_config) return ExactTargets(listing, step, bound, targets);
  // The classes the unbound macros may stand for: each way of choosing
  // them looked up, or the subdirectories matched against the step,
  // whichever is less.
  std::size_t platform_classes = unbound_platform ? platforms_.class_count() : 1;
  // A bound macro counts as one class, so it does not raise the number of combinations.
  std::size_t config_classes = unbound_config ? configurations_.class_count() : 1;
  const std::vector<std::uint32_t>& subdirectories = resolution_.EnteredSubdirectories(at, listing);
  std::vector<Binding> classes;
  std::size_t combinations = platform_classes;
  // The product is capped instead of wrapping round to a small number, which would pick the
  // enumeration wrongly. Zero classes skip the division and give zero combinations, hence no
  // targets.
  if (config_classes > 0 &&
      combinations > std::numeric_limits<std::size_t>::max() / config_classes) {
    combinations = std::numeric_limits<std::size_t>::max();
  } else {
    combinations *= config_classes;
  }
  // With 2 platform and 3 configuration classes there are 6 combinations: they are looked up among
  // 10 subdirectories, but with 4 subdirectories those are matched instead.
  bool by_choices = combinations <= subdirectories.size();
  if (by_choices) {
    for (Id p = 0; p < platform_classes; ++p) {
      for (Id c = 0; c < config_classes; ++c) {
        classes.push_back(
            Binding{unbound_platform ? p : bound.platform, unbound_config ? c : bound.config});
      }
    }
  } else {
    // Several subdirectories can lead to the same classes, such as Win32 and WIN32 side by side.
    // Each pair is kept once, or its targets would be added twice.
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
    // For an unbound macro `choice` holds a class number, which WholeClass turns into a group; for
    // a bound one it already holds the group.
    Binding groups{
        unbound_platform ? platforms_.WholeClass(choice.platform, &budget_) : bound.platform,
        unbound_config ? configurations_.WholeClass(choice.config, &budget_) : bound.config};
    if (!ExactTargets(listing, step, groups, targets)) return false;
  }
  return !budget_.exhausted();
}

// Splits `groups` among the entries whose names differ only in case. Finding no entry is a success
// that adds nothing; false means the budget ran out.
bool PathResolution::ExactTargets(const Listing& listing, const PathStep& step, Binding groups,
                                  std::vector<Target>* targets) {
  // Any member will do, since the members' names differ only in case.
  Id p_rep = groups.platform == kNone ? 0 : platforms_.members(groups.platform).front();
  Id c_rep = groups.config == kNone ? 0 : configurations_.members(groups.config).front();
  std::string name = Name(step, p_rep, c_rep);
  if (!budget_.Spend(1)) return false;
  // A single choice makes a single name, so the listing's own lookup settles it without splitting
  // groups.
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
    // Skipped before `first` is set, so a deleted entry cannot take the choices that have no exact
    // match.
    if (entry.deleted) continue;
    if (!first) first = *i;
    // Given the choices Win32, win32 and WIN32 and the entries win32 and WIN32, two choices get
    // their own entry here; Win32 goes to `first` below.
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
    // An id can be met more than once: the pairs (p, c1) and (p, c2) both bring p.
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
    // The pairs left over need not form one group of platforms by one of configurations, so they
    // are split. With platforms p1, p2, configurations c1, c2 and only (p1, c1) exact, p2 goes
    // with both configurations and p1 with c2 alone, so each pair is covered once.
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
  // The group operations above report no failure of their own, so the budget is asked at the end.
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

// Matches the name piece by piece by recursion: `at` is how far the name is used up, `piece` the
// next piece, and `platform` and `config` stay kNone until chosen. `found` is called for every way
// the whole name can be read.
void PathResolution::Exactly(std::string_view name, const PathStep& step, Binding groups,
                             std::size_t at, std::size_t piece, Id platform, Id config,
                             const std::function<void(Id, Id)>& found) const {
  if (piece == step.pieces.size()) {
    // Characters left over mean that this reading does not match.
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
  // A macro that occurs again must repeat its choice: $(Config)_$(Config) matches Debug_Debug but
  // not Debug_Release.
  if (chosen != kNone) {
    const std::string& text = choices.name(chosen);
    if (name.compare(at, text.size(), text) == 0) with(chosen, at + text.size());
    return;
  }
  Id group = is_platform ? groups.platform : groups.config;
  // Every length is tried, as one choice's name may begin another's and the pieces after it
  // decide. Starting at one character, a macro never stands for nothing.
  for (std::size_t end = at + 1; end <= name.size(); ++end) {
    std::optional<Id> choice = choices.Named(name.substr(at, end - at));
    if (choice && choices.Contains(group, *choice)) with(*choice, end);
  }
}

// The counterpart of Exactly on folded names: it reports classes for unbound macros, but the group
// itself for a bound one.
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
    // Folded as the name was, and measured after folding, since folding may change the length.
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
  // A group's members share one folded name, so the first stands for all. `chosen` stays kNone for
  // a bound macro, and the end of the recursion puts the group back.
  if (group != kNone) text = &choices.folded(choices.members(group).front());
  if (chosen != kNone) text = &choices.class_folded(chosen);
  if (text) {
    if (folded.compare(at, text->size(), *text) == 0) with(chosen, at + text->size());
    return;
  }
  for (std::size_t end = at + 1; end <= folded.size(); ++end) {
    const std::vector<Id>* classes = choices.ClassesFolding(folded.substr(at, end - at));
    if (!classes) continue;
    // One folded text may belong to several classes, and each is followed separately.
    for (Id class_id : *classes) with(class_id, end);
  }
}

}  // namespace layout_resolution
}  // namespace kolvaxen
