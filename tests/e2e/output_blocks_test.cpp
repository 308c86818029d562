// The output of a run held and written in pieces: through a pipe, into a
// file and on a terminal the bytes are exactly those of the listing, however
// many blocks it spans; a terminal gets at most one write per line, a pipe
// or a file blocks, and a real run writes before it touches each directory.
// A write that fails after the first ends the run as the first would:
// nothing is deleted after it, and no file whose name it did not write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

constexpr char kStrace[] = "/usr/bin/strace";
constexpr int kProjects = 3;
// Some 45 KB a line: the listing spans blocks. A terminal, whose test reads
// what it shows only at the end, gets a tree of fewer units.
constexpr int kUnits = 1500;
constexpr int kTerminalUnits = 40;
// Where no one watches, the tool writes once this much is held.
constexpr std::size_t kBlock = 64 * 1024;

std::string Unit(int i) {
  std::string number = std::to_string(i);
  return "unit_with_a_longer_name_" + std::string(4 - number.size(), '0') + number + ".dcu";
}

void Fill(const TempDir& dir, int units) {
  for (int p = 0; p < kProjects; ++p) {
    const std::string project = "W/P" + std::to_string(p) + "/";
    dir.Add(project + "p.dpr");
    dir.Add(project + "p.dsk", "12345");
    for (int i = 0; i < units; ++i) dir.Add(project + Unit(i), "x");
  }
}

// The listing of "*.DCU" and "*.DSK" over the tree, line by line.
std::string Listing(int units) {
  std::string listing;
  for (const char* pattern : {"*.DCU", "*.DSK"}) {
    for (int p = 0; p < kProjects; ++p) {
      listing += "\nW/P" + std::to_string(p) + "/" + pattern + ":";
      if (std::string(pattern) == "*.DSK") {
        listing += " p.dsk";
        continue;
      }
      for (int i = 0; i < units; ++i) listing += " " + Unit(i);
    }
  }
  return listing;
}

std::string DryRunOutput(int units) {
  return Listing(units) + "\nProbelauf: " + std::to_string(kProjects * (units + 1)) + " Dateien, " +
         std::to_string(kProjects * (units + 5)) + " Bytes w\xc3\xbcrden gel\xc3\xb6scht.";
}

enum class Sink { kPipe, kFile, kTerminal };

int UnitsFor(Sink sink) { return sink == Sink::kTerminal ? kTerminalUnits : kUnits; }

// What a run with `options` writes.
std::string Expected(Sink sink, const std::string& options) {
  return options == "-N" ? DryRunOutput(UnitsFor(sink)) : Listing(UnitsFor(sink));
}

struct Written {
  std::string output;
  int writes = -1;  // to standard output; -1 when not traced
};

// Equal, without pages of listing where they are not.
::testing::AssertionResult Same(const std::string& seen, const std::string& expected) {
  if (seen == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << seen.size() << " bytes where " << expected.size() << " were expected, apart from " << at
         << ": \"" << seen.substr(at, 60) << "\" for \"" << expected.substr(at, 60) << "\"";
}

// One run with `options` on a fresh tree, its output going to `sink`;
// traced, when `traced`, to count its writes.
Written RunInto(Sink sink, const char* options, bool traced) {
  TempDir dir;
  Fill(dir, UnitsFor(sink));
  std::vector<std::string> arguments = {"W", "*.DCU", "*.DSK", options};
  const std::string trace = dir.path() + "/trace";
  if (traced) {
    arguments.insert(arguments.begin(),
                     {"-f", "-qq", "-e", "trace=write", "-o", trace, ToolBinary()});
  }
  ToolRun run = Args(arguments, "", dir.path());
  if (traced) {
    run.binary = kStrace;
    run.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  }
  const std::string file = dir.path() + "/out";
  if (sink == Sink::kFile) {
    dir.Add("out");
    run.output_to = file;
  }
  run.output_to_terminal = sink == Sink::kTerminal;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  Written written;
  written.output = result.output;
  if (sink == Sink::kFile) {
    std::ifstream in(file, std::ios::binary);
    written.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (traced) {
    std::ifstream lines(trace);
    written.writes = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("write(1,") != std::string::npos) ++written.writes;
    }
  }
  if (std::string(options) != "-N") {
    std::vector<std::string> tree = dir.Tree();
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(),
                            [](const std::string& path) { return path.rfind("W/", 0) == 0; }),
              1 + 2 * kProjects)
        << "units left";
  }
  return written;
}

TEST(OutputBlocks, BytesAreTheListingOnEverySink) {
  for (Sink sink : {Sink::kPipe, Sink::kFile, Sink::kTerminal}) {
    SCOPED_TRACE(static_cast<int>(sink));
    for (const char* options : {"-N", "-SV"}) {
      EXPECT_TRUE(Same(RunInto(sink, options, false).output, Expected(sink, options)));
    }
  }
}

TEST(OutputBlocks, WritesAreBlocksOrLinesOrDirectories) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "no " << kStrace << " to count the writes";
  const int lines = 2 * kProjects + 1;
  const int blocks = static_cast<int>(DryRunOutput(kUnits).size() / kBlock) + 1;
  struct Case {
    Sink sink;
    const char* options;
    int most_writes;
  } cases[] = {
      // Where no one watches: blocks, and at the end what is left.
      {Sink::kPipe, "-N", blocks + 1},
      {Sink::kFile, "-N", blocks + 1},
      // On a terminal, the walk's lines as they are complete.
      {Sink::kTerminal, "-N", lines},
      // A real run writes before each directory it cleans, and each of its
      // lines once.
      {Sink::kPipe, "-SV", lines},
      {Sink::kTerminal, "-SV", lines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + std::to_string(static_cast<int>(c.sink)));
    Written written = RunInto(c.sink, c.options, true);
    if (written.output.find("ptrace") != std::string::npos) GTEST_SKIP() << written.output;
    EXPECT_TRUE(Same(written.output, Expected(c.sink, c.options)));
    EXPECT_GE(written.writes, 1);
    EXPECT_LE(written.writes, c.most_writes);
  }
}

// Standard output takes the first writes and then fails: a disk that fills
// in the middle of a long listing, a reader that goes after the first block,
// a terminal that hangs up after the first lines.
struct LaterFailure {
  const char* name;
  Sink sink;
  const char* options;
  int failing_write;  // from 1; the real runs write once for each directory's line
  int error;
};

void PrintTo(const LaterFailure& c, std::ostream* out) { *out << c.name; }

class OutputFailsLater : public ::testing::TestWithParam<LaterFailure> {};

// The names a listing shows, each with its directory ("W/P0/u.dcu").
std::set<std::string> NamesListed(const std::string& listing) {
  std::set<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::size_t colon = line.find("/*.");
    if (line.rfind("W/", 0) != 0 || colon == std::string::npos) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) names.insert(line.substr(0, colon + 1) + word);
  }
  return names;
}

TEST_P(OutputFailsLater, EndsTheRunThere) {
  if (!CallFilterRefusal().empty())
    GTEST_SKIP() << "no system call filter: " << CallFilterRefusal();
  const LaterFailure& c = GetParam();
  TempDir dir;
  Fill(dir, UnitsFor(c.sink));
  const std::vector<std::string> before = dir.Tree();
  ToolRun run = Args({"W", "*.DCU", "*.DSK", c.options}, "", dir.path());
  const std::string file = dir.path() + "/out";
  if (c.sink == Sink::kFile) {
    dir.Add("out");
    run.output_to = file;
  }
  run.output_to_terminal = c.sink == Sink::kTerminal;
  run.faults.failing_write = c.failing_write;
  run.faults.write_error = c.error;
  ToolResult result = RunTool(run);
  std::string written = result.output;
  if (c.sink == Sink::kFile) {
    std::ifstream in(file, std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error,
            "Fehler beim Schreiben der Ausgabe: " + std::string(std::strerror(c.error)) + "\n");
  // What went out is the start of the listing, its first block at least.
  const std::string listing = Listing(UnitsFor(c.sink));
  EXPECT_TRUE(Same(written, listing.substr(0, written.size())));
  EXPECT_GE(written.size(), c.sink == Sink::kTerminal        ? listing.find('\n', 1)
                            : std::string(c.options) == "-N" ? kBlock
                                                             : listing.find("\nW/P1/"));
  EXPECT_LT(written.size(), listing.size());
  // Every file deleted was named in what went out; none named later was.
  std::vector<std::string> after = dir.Tree();
  if (c.sink == Sink::kFile) after.erase(std::find(after.begin(), after.end(), "out"));
  std::set<std::string> listed = NamesListed(written);
  std::vector<std::string> deleted;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(deleted));
  for (const std::string& path : deleted) {
    EXPECT_TRUE(listed.count(path)) << path << " deleted, but its name was not written";
  }
  if (std::string(c.options) == "-N") {
    EXPECT_EQ(deleted, std::vector<std::string>{});
  } else {
    EXPECT_FALSE(deleted.empty()) << "nothing deleted before the failure";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFailsLater,
    ::testing::Values(LaterFailure{"DryRunDiskFull", Sink::kFile, "-N", 2, ENOSPC},
                      LaterFailure{"DryRunReaderGone", Sink::kPipe, "-N", 2, EPIPE},
                      LaterFailure{"DryRunTerminalGone", Sink::kTerminal, "-N", 3, EIO},
                      LaterFailure{"VerboseDiskFull", Sink::kFile, "-SV", 2, ENOSPC},
                      LaterFailure{"VerboseReaderGone", Sink::kPipe, "-SV", 2, EPIPE},
                      LaterFailure{"VerboseTerminalGone", Sink::kTerminal, "-SV", 3, EIO},
                      LaterFailure{"TotalsDiskFull", Sink::kFile, "-SVZ", 2, ENOSPC},
                      LaterFailure{"TotalsReaderGone", Sink::kPipe, "-SVZ", 3, EPIPE},
                      LaterFailure{"TotalsTerminalGone", Sink::kTerminal, "-SVZ", 3, EIO}),
    [](const ::testing::TestParamInfo<LaterFailure>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace kolvaxen::testing
