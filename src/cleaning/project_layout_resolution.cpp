#include "cleaning/project_layout_resolution.h"

#include <functional>

#include "cleaning/tree_cleaning.h"
#include "platform/name_case.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

constexpr std::size_t kUnbound = static_cast<std::size_t>(-1);

// Where a path stands while it is resolved: a directory, and the choices
// its macros were matched with so far (kUnbound: not yet, or no longer of
// use to the steps still to come).
struct State {
  DirectoryId at;
  std::size_t platform;
  std::size_t config;
  bool operator==(const State& other) const {
    return at == other.at && platform == other.platform && config == other.config;
  }
};

struct StateHash {
  std::size_t operator()(const State& s) const {
    std::size_t h = std::hash<std::size_t>()(s.at);
    h = h * 1000003u ^ std::hash<std::size_t>()(s.platform);
    return h * 1000003u ^ std::hash<std::size_t>()(s.config);
  }
};

bool Uses(const PathStep& step, NamePiece::Kind kind) {
  for (const NamePiece& piece : step.pieces) {
    if (piece.kind == kind) return true;
  }
  return false;
}

// A step's name matched against one folded name: every way of choosing
// its unbound macros that makes the two equal.
class StepMatch {
 public:
  StepMatch(const PathStep& step, const MacroChoices& platforms, const MacroChoices& configurations)
      : step_(step), platforms_(platforms), configurations_(configurations) {
    for (const NamePiece& piece : step.pieces) {
      folded_text_.push_back(piece.kind == NamePiece::kText ? platform::FoldedName(piece.text)
                                                            : "");
    }
  }

  // Calls found(platform, config) for each choice, from `state` on.
  void Match(const std::string& folded, const State& state,
             const std::function<void(std::size_t, std::size_t)>& found) const {
    Next(folded, 0, 0, state.platform, state.config, found);
  }

  // The step's name with these choices.
  std::string Name(std::size_t platform, std::size_t config) const {
    std::string name;
    for (const NamePiece& piece : step_.pieces) {
      if (piece.kind == NamePiece::kText) name.append(piece.text);
      if (piece.kind == NamePiece::kPlatform) name.append(platforms_.name(platform));
      if (piece.kind == NamePiece::kConfig) name.append(configurations_.name(config));
    }
    return name;
  }

 private:
  void Next(const std::string& folded, std::size_t at, std::size_t piece, std::size_t platform,
            std::size_t config, const std::function<void(std::size_t, std::size_t)>& found) const {
    if (piece == step_.pieces.size()) {
      if (at == folded.size()) found(platform, config);
      return;
    }
    NamePiece::Kind kind = step_.pieces[piece].kind;
    if (kind == NamePiece::kText) {
      const std::string& text = folded_text_[piece];
      if (folded.compare(at, text.size(), text) == 0) {
        Next(folded, at + text.size(), piece + 1, platform, config, found);
      }
      return;
    }
    const MacroChoices& choices = kind == NamePiece::kPlatform ? platforms_ : configurations_;
    std::size_t bound = kind == NamePiece::kPlatform ? platform : config;
    auto with = [&](std::size_t choice) {
      const std::string& text = choices.folded(choice);
      if (folded.compare(at, text.size(), text) != 0) return;
      Next(folded, at + text.size(), piece + 1, kind == NamePiece::kPlatform ? choice : platform,
           kind == NamePiece::kConfig ? choice : config, found);
    };
    if (bound != kUnbound) {
      with(bound);
      return;
    }
    for (std::size_t end = at + 1; end <= folded.size(); ++end) {
      const std::vector<std::size_t>* folding = choices.Folding(folded.substr(at, end - at));
      if (!folding) continue;
      for (std::size_t choice : *folding) with(choice);
    }
  }

  const PathStep& step_;
  const MacroChoices& platforms_;
  const MacroChoices& configurations_;
  std::vector<std::string> folded_text_;
};

}  // namespace

MacroChoices::MacroChoices(const std::vector<std::string>& names) : names_(names) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    folded_.push_back(platform::FoldedName(names_[i]));
    by_folded_[folded_.back()].push_back(i);
  }
}

const std::vector<std::size_t>* MacroChoices::Folding(const std::string& folded) const {
  auto found = by_folded_.find(folded);
  return found == by_folded_.end() ? nullptr : &found->second;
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

void LayoutResolution::Resolve(DirectoryId from, const OutputPath& path,
                               const MacroChoices& platforms, const MacroChoices& configurations,
                               DirectorySet* found) {
  // Whether a macro is still to come from each step on: a choice no later
  // step uses is let go, so that paths that meet again go on as one.
  std::vector<bool> platform_from(path.size() + 1, false), config_from(path.size() + 1, false);
  for (std::size_t k = path.size(); k-- > 0;) {
    platform_from[k] = platform_from[k + 1] || Uses(path[k], NamePiece::kPlatform);
    config_from[k] = config_from[k + 1] || Uses(path[k], NamePiece::kConfig);
  }
  std::vector<State> states{State{from, kUnbound, kUnbound}};
  for (std::size_t k = 0; k < path.size() && !states.empty(); ++k) {
    const PathStep& step = path[k];
    std::vector<State> next;
    std::unordered_set<State, StateHash> met;
    auto go = [&](DirectoryId at, std::size_t platform, std::size_t config) {
      State state{at, platform_from[k + 1] ? platform : kUnbound,
                  config_from[k + 1] ? config : kUnbound};
      if (met.insert(state).second) next.push_back(state);
    };
    // Down only where the walk goes: never through a link, a hidden or a
    // dot-named directory, nor one it could not enter, such as another
    // mount (the tree is listed by now, so this reads nothing).
    auto enter = [&](DirectoryId at, std::size_t index, std::size_t platform, std::size_t config) {
      const Listing* listing = fs_.ListDirectory(at);
      if (!listing || !IsEnteredByTheWalk(listing->at(index))) return;
      std::optional<DirectoryId> child = fs_.OpenChild(at, index);
      if (child && fs_.ListDirectory(*child)) go(*child, platform, config);
    };
    StepMatch match(step, platforms, configurations);
    for (const State& state : states) {
      if (step.up) {
        // Never above the directory the user named: a root has no parent.
        if (std::optional<DirectoryId> parent = fs_.Parent(state.at)) {
          go(*parent, state.platform, state.config);
        }
        continue;
      }
      const Listing* listing = fs_.ListDirectory(state.at);
      if (!listing) continue;
      bool unbound = (Uses(step, NamePiece::kPlatform) && state.platform == kUnbound) ||
                     (Uses(step, NamePiece::kConfig) && state.config == kUnbound);
      if (!unbound) {
        std::string name = match.Name(state.platform, state.config);
        if (std::optional<std::size_t> index = Lookup(*listing, name)) {
          enter(state.at, *index, state.platform, state.config);
        }
        continue;
      }
      // Each subdirectory there is matched against the step, by the names
      // its macros may stand for; it is taken for a choice only where
      // looking that name up finds it, as for a name without a macro.
      for (std::size_t i = 0; i < listing->size(); ++i) {
        Entry entry = listing->at(i);
        if (entry.deleted || !IsEnteredByTheWalk(entry)) continue;
        match.Match(platform::FoldedName(entry.name), state,
                    [&](std::size_t platform, std::size_t config) {
                      if (Lookup(*listing, match.Name(platform, config)) == i) {
                        enter(state.at, i, platform, config);
                      }
                    });
      }
    }
    states = std::move(next);
  }
  for (const State& state : states) found->Add(state.at);
}

}  // namespace kolvaxen
