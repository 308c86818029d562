// On random trees and argument sets, a dry run lists exactly what the real
// run that follows it deletes, leaves the tree as it was, and its totals
// match what the real run removed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

// Every file below the directory with its size.
std::map<std::string, std::uintmax_t> Files(const TempDir& dir) {
  std::map<std::string, std::uintmax_t> files;
  for (const std::string& path : dir.Tree()) {
    if (path.back() == '/') continue;
    struct stat status;
    if (::lstat((dir.path() + "/" + path).c_str(), &status) == 0) {
      files[path] = static_cast<std::uintmax_t>(status.st_size);
    }
  }
  return files;
}

// Below T: each of the directories but one in `skip` on average, each with
// about a third of the files, of random sizes.
template <std::size_t kDirectoryCount, std::size_t kFileCount>
void AddRandomFiles(const TempDir& dir, const char* const (&directories)[kDirectoryCount],
                    const char* const (&files)[kFileCount], unsigned skip, std::mt19937& random) {
  dir.Add("T/");
  for (const char* directory : directories) {
    if (random() % skip == 0) continue;
    for (const char* file : files) {
      if (random() % 3 == 0) {
        dir.Add(std::string("T/") + directory + "/" + file, std::string(random() % 50, 'x'));
      }
    }
  }
}

void MakeRandomTree(const TempDir& dir, std::mt19937& random) {
  static const char* const kDirectories[] = {"A", "B", "Lib", ".svn", "A/Lib", "B/Sub"};
  static const char* const kFiles[] = {"A.dpr", "B.dpr",  "A.exe", "B.EXE", "c.exe", "u.dcu",
                                       "V.DCU", "x.~pas", "A.dsk", "notes", "p.pas", "B.Exe"};
  AddRandomFiles(dir, kDirectories, kFiles, 3, random);
  for (const char* file : kFiles) {
    if (random() % 4 == 0) dir.Add(std::string("T/") + file, std::string(random() % 50, 'y'));
  }
}

std::vector<std::string> RandomPatterns(std::mt19937& random) {
  static const char* const kPatterns[] = {"*.DCU", "*.dcu", "*.~*",  "*.EXE", "*.DPR",
                                          "*.*",   "A*",    "?.pas", "*.dsk", "B.*"};
  std::vector<std::string> patterns;
  for (const char* pattern : kPatterns) {
    if (random() % 4 == 0) patterns.push_back(pattern);
  }
  return patterns;
}

// Splits the output at its last `lines` line ends: the listing, and the
// totals after it.
std::pair<std::string, std::string> SplitTotals(const std::string& output, int lines) {
  std::size_t cut = output.size();
  for (int i = 0; i < lines && cut != std::string::npos && cut > 0; ++i) {
    cut = output.rfind('\n', cut - 1);
  }
  if (cut == std::string::npos) return {"", output};
  return {output.substr(0, cut), output.substr(cut)};
}

// Runs the dry run and then the real run on the tree, with the option
// letters `letters` added to both, and checks that the first predicted the
// second.
void ExpectDryRunPredictsTheRealRun(const TempDir& dir, const std::vector<std::string>& patterns,
                                    const std::string& letters, std::mt19937& random, int round) {
  auto before = Files(dir);

  std::vector<std::string> dry{"T"};
  dry.insert(dry.end(), patterns.begin(), patterns.end());
  std::vector<std::string> real = dry;
  dry.push_back((random() % 2 ? "-N" : "/nv") + letters);
  real.push_back("-SVZ" + letters);

  ToolResult predicted = RunTool(Args(dry, "", dir.path()));
  ASSERT_EQ(predicted.exit_status, 0);
  ASSERT_EQ(Files(dir), before) << "round " << round;
  ToolResult done = RunTool(Args(real, "", dir.path()));
  ASSERT_EQ(done.exit_status, 0);
  auto after = Files(dir);

  std::uintmax_t removed_files = 0, removed_bytes = 0;
  for (const auto& [path, size] : before) {
    if (!after.count(path)) ++removed_files, removed_bytes += size;
  }
  const std::string files = std::to_string(removed_files) +
                            (removed_files == 1 ? " Datei, " : " Dateien, ") +
                            std::to_string(removed_bytes);
  auto [predicted_listing, predicted_totals] = SplitTotals(predicted.output, 1);
  EXPECT_EQ(predicted_totals, "\nProbelauf: " + files + " Bytes w\xC3\xBCrden gel\xC3\xB6scht.")
      << "round " << round;
  // A real run adds a line when some listed entry could not be deleted.
  bool failures = done.output.find(" nicht gel\xC3\xB6scht.") != std::string::npos;
  auto [done_listing, done_totals] = SplitTotals(done.output, failures ? 2 : 1);
  EXPECT_EQ(done_totals.substr(0, done_totals.find('.') + 1),
            "\n" + files + " Bytes gel\xC3\xB6scht.")
      << "round " << round;
  EXPECT_EQ(predicted_listing, done_listing) << "round " << round;
}

TEST(DryRunEndToEnd, PredictsTheRealRunOnRandomTrees) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 150; ++round) {
    TempDir dir;
    MakeRandomTree(dir, random);
    ExpectDryRunPredictsTheRealRun(dir, RandomPatterns(random), "", random, round);
  }
}

// Projects as a current IDE leaves them: descriptions naming output
// directories, backups in __history, output directories shared or not.
void MakeRandomCurrentTree(const TempDir& dir, std::mt19937& random) {
  static const char* const kDescriptions[] = {
      ("<Project><PropertyGroup><DCC_DcuOutput>.\\$(Platform)\\$(Config)</DCC_DcuOutput>"
       "<DCC_ExeOutput>.\\$(Platform)\\$(Config)</DCC_ExeOutput></PropertyGroup>"
       "<PropertyGroup Condition=\"'$(Platform)'=='Win32'\"/><ItemGroup>"
       "<BuildConfiguration Include=\"Debug\"/></ItemGroup></Project>"),
      ("<Project><PropertyGroup><DCC_DcuOutput>Out</DCC_DcuOutput>"
       "<DCC_ExeOutput>..\\A\\Out</DCC_ExeOutput></PropertyGroup></Project>"),
      "<Project><PropertyGroup><DCC_ExeOutput>Out</DCC_ExeOutput></PropertyGroup>",
  };
  static const char* const kDirectories[] = {
      "A", "B", "A/__history", "B/__history", "A/Win32/Debug", "B/Win32/Debug", "A/Out", "B/Out"};
  static const char* const kFiles[] = {"A.dpr", "B.dpr", "A.exe",  "B.EXE",
                                       "c.exe", "u.dcu", "x.~pas", "p.pas.~1~"};
  AddRandomFiles(dir, kDirectories, kFiles, 4, random);
  for (const char* project : {"A/A", "B/B"}) {
    if (random() % 4 != 0) {
      dir.Add(std::string("T/") + project + ".dproj", kDescriptions[random() % 3]);
    }
  }
}

TEST(DryRunEndToEnd, PredictsTheRealRunWithAdoptedDirectories) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 100; ++round) {
    TempDir dir;
    MakeRandomCurrentTree(dir, random);
    std::vector<std::string> patterns = RandomPatterns(random);
    if (random() % 3 == 0) patterns.push_back("*.DPROJ");
    ExpectDryRunPredictsTheRealRun(dir, patterns, "A", random, round);
  }
}

}  // namespace
}  // namespace kolvaxen::testing
