// The real tool and the plain model of its rules, side by side on a few
// hundred random small trees with random patterns and options: what is left
// of each tree, and every byte written, must agree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cleaning_model.h"
#include "run_tool.h"
#include "safety_support.h"

namespace kolvaxen::testing {
namespace {

using model::Kind;

// A few hundred random trees, a handful side by side below the target of
// each run, so that the tool is started less often.
constexpr int kRuns = 60;
constexpr int kTreesPerRun = 5;

// Names chosen to meet the rules' corners: project files in any case, a
// directory named like one, executables in any case with and without their
// project, names with several dots, none, or a dot first.
const std::vector<std::string> kFileNames = {
    "a.dpr",     "A.DPR", "b.Dpr",     "a.exe",  "A.EXE", "b.exe", "B.eXe",   "c.exe",
    "x.dcu",     "Y.DCU", "z.dsk",     "m.~pas", "n",     "n.",    "a.b.dcu", ".x.dcu",
    "c.dpr.bak", ".exe",  "p.exe.dpr", "p.exe",  "1.dcu", "_.dcu"};
const std::vector<std::string> kDirectoryNames = {"s",    "Sub", "u.dpr", "b.dpr",
                                                  ".git", ".h",  "d.dcu", "e.exe"};
const std::vector<std::string> kPatterns = {
    "*.dcu", "*.DCU", "*.exe", "*.EXE", "*.*", "*",     "?.dpr", "*.DPR",   "a*",    "*.~*",
    ".*",    "*.",    "?",     "*.b*",  "A.*", "x?dcu", "*x*",   "*.dpr.*", "b.exe", "1*"};

// Random trees: one at the target T and the others in T/r1, T/r2 and so on,
// beside an outside directory O that links may lead to. Links point
// anywhere: outside, back up, to files, to nothing.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : random_(seed) {}

  model::Tree Make(int trees) {
    tree_ = {{"O", Kind::kDirectory},  {"O/o.dpr", Kind::kFile},  {"O/o.dcu", Kind::kFile},
             {"O/o.exe", Kind::kFile}, {"O/s", Kind::kDirectory}, {"O/s/x.dcu", Kind::kFile}};
    links_.clear();
    tree_["T"] = Kind::kDirectory;
    Fill("T", 0);
    for (int i = 1; i < trees; ++i) {
      std::string top = "T/r" + std::to_string(i);
      tree_[top] = Kind::kDirectory;
      Fill(top, 0);
    }
    return tree_;
  }

  // The targets of the links, relative to the tree's base directory.
  const std::map<std::string, std::string>& links() const { return links_; }

 private:
  const std::string& Pick(const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
  }
  int Roll(int sides) { return std::uniform_int_distribution<int>(0, sides - 1)(random_); }

  void Fill(const std::string& dir, int depth) {
    for (int count = Roll(7); count > 0; --count) {
      int kind = Roll(10);
      bool directory = kind < 3 && depth < 3;
      std::string path = dir + "/" + Pick(directory ? kDirectoryNames : kFileNames);
      if (tree_.count(path)) continue;
      if (directory) {
        tree_[path] = Kind::kDirectory;
        Fill(path, depth + 1);
      } else if (kind < 5) {
        static const std::vector<std::string> kTargets = {"O",   "O/o.dpr", "O/o.dcu",
                                                          "O/s", "T",       "missing"};
        tree_[path] = Kind::kLink;
        links_[path] = Pick(kTargets);
      } else {
        tree_[path] = Kind::kFile;
      }
    }
  }

  std::mt19937 random_;
  model::Tree tree_;
  std::map<std::string, std::string> links_;
};

void Materialize(const std::string& base, const model::Tree& tree,
                 const std::map<std::string, std::string>& links) {
  for (const auto& [path, kind] : tree) {
    std::string full = base + "/" + path;
    if (kind == Kind::kDirectory) {
      if (::mkdir(full.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + full);
    } else if (kind == Kind::kLink) {
      Link(base + "/" + links.at(path), full);
    } else if (!std::ofstream(full)) {
      throw std::runtime_error("cannot create " + full);
    }
  }
}

// Patterns and option clusters in random order after the target; the
// options are -S with or without -V, or the question with a random answer.
struct Invocation {
  std::vector<std::string> arguments;
  std::string input;
};

Invocation RandomInvocation(std::mt19937& random) {
  auto roll = [&](int sides) { return std::uniform_int_distribution<int>(0, sides - 1)(random); };
  std::vector<std::string> rest;
  for (int count = roll(6); count > 0; --count) rest.push_back(kPatterns[roll(kPatterns.size())]);
  static const std::vector<std::vector<std::string>> kOptions = {
      {"-S"}, {"-SV"}, {"-s", "-v"}, {"/VS"}, {}, {"-V"}, {"-vx"}};
  for (const std::string& cluster : kOptions[roll(kOptions.size())]) {
    rest.insert(rest.begin() + roll(rest.size() + 1), cluster);
  }
  static const std::vector<std::string> kAnswers = {"j\n", "J\n", "n\n", ""};
  Invocation invocation{{"T"}, kAnswers[roll(kAnswers.size())]};
  invocation.arguments.insert(invocation.arguments.end(), rest.begin(), rest.end());
  return invocation;
}

std::string Describe(const model::Tree& tree, const Invocation& invocation) {
  std::string text = "arguments:";
  for (const std::string& argument : invocation.arguments) text += " '" + argument + "'";
  text += "\ninput: '" + invocation.input + "'\ntree:";
  for (const std::string& path : model::Listed(tree)) text += " " + path;
  return text;
}

TEST(Differential, ToolAgreesWithTheModel) {
  TreeMaker maker(20240601);
  std::mt19937 random(7);
  for (int run = 0; run < kRuns; ++run) {
    TempDir dir;
    model::Tree tree = maker.Make(kTreesPerRun);
    Invocation invocation = RandomInvocation(random);
    Materialize(dir.path(), tree, maker.links());

    ToolResult result = RunTool(Args(invocation.arguments, invocation.input, dir.path()));
    model::Outcome expected = model::Run(tree, invocation.arguments, invocation.input);
    SCOPED_TRACE("run " + std::to_string(run) + "\n" + Describe(tree, invocation));
    ASSERT_EQ(result.exit_status, 0) << result.error;
    ASSERT_EQ(result.output, expected.output);
    ASSERT_EQ(ListTree(dir.path()), model::Listed(expected.tree));
  }
}

}  // namespace
}  // namespace kolvaxen::testing
