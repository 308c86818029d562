// The cleaning rules written out plainly, as a user would state them, to run
// side by side with the real tool. Nothing here shares code with the tool.
#ifndef KOLVAXEN_TESTS_SAFETY_CLEANING_MODEL_H_
#define KOLVAXEN_TESTS_SAFETY_CLEANING_MODEL_H_

#include <map>
#include <string>
#include <vector>

namespace kolvaxen::model {

enum class Kind { kFile, kDirectory, kLink };

// A tree: every path (relative, "/" between names, no "/" at the end) and
// what stands there. A link's target does not matter to the rules: a link is
// never entered and is no directory.
using Tree = std::map<std::string, Kind>;

struct Outcome {
  Tree tree;
  std::string output;
};

// What a run with these arguments (the target first) and this standard
// input leaves of `tree` and writes, for the runs the model knows: a target,
// then patterns and option clusters of the letters S and V in any order.
Outcome Run(Tree tree, const std::vector<std::string>& arguments, const std::string& input);

// The tree in the form TempDir::Tree gives: directories with a "/" after
// them, everything sorted.
std::vector<std::string> Listed(const Tree& tree);

}  // namespace kolvaxen::model

#endif  // KOLVAXEN_TESTS_SAFETY_CLEANING_MODEL_H_
