// A tree that changes under the walk. While the tool cleans, another thread
// keeps exchanging subdirectories for links to outside directories holding a
// project and matching files of the very same names, and project
// directories for outside decoys that hold matching files but no project
// file. However the exchanges fall, nothing outside may be touched and
// nothing inside lost that the patterns do not name. The same race, run
// against a tool that resolves path strings below the target, must catch it
// within the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_tool.h"
#include "safety_support.h"

namespace kolvaxen::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Each test races for this long at most: some ninety rounds on a fast
// machine, fewer under the sanitizers or on a small CI runner.
constexpr auto kRaceTime = std::chrono::seconds(3);
constexpr int kSwapPoints = 4;
// Deeper than the tool keeps handles open for under kFewHandles, so that
// handles are closed and reopened while the exchanges go on.
constexpr int kChainDepth = 20;
constexpr int kTopUnits = 20;
// An open-file limit that leaves the tool far fewer handles than levels.
constexpr long kFewHandles = 24;
// Under the sanitizers, whose runtime needs descriptors of its own (a
// check of a pointer opens a pipe, and fails where none is left), the least
// limit that leaves them room; still fewer handles than the tree has
// directories, so that directories are closed and reopened.
constexpr long kFewHandlesSanitized = 64;

// Files and directories made with bare system calls, and made again where
// they are missing: the rounds should go to the race, not to the set-up.
void MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error("mkdir " + path);
  }
}

void MakeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("create " + path);
  ::close(fd);
}

// Units and backups u0 to u<count - 1>, and a file to keep.
void AddLevelFiles(const std::string& dir, int count) {
  MakeFile(dir + "/keep.pas");
  for (int i = 0; i < count; ++i) {
    MakeFile(dir + "/u" + std::to_string(i) + ".dcu");
    MakeFile(dir + "/u" + std::to_string(i) + ".~pas");
  }
}

// A project chain: at each level a project file, the level's files, and the
// next level "n" below.
void AddProjectChain(const std::string& top) {
  std::string level = top;
  for (int depth = 0; depth < kChainDepth; ++depth) {
    MakeDirectory(level);
    MakeFile(level + "/p.dpr");
    AddLevelFiles(level, depth == 0 ? kTopUnits : 3);
    level += "/n";
  }
}

// An outside decoy: what a chain level below the top holds, but no project
// file, so that nothing in it may ever be deleted.
void AddDecoy(const std::string& top) {
  MakeDirectory(top);
  AddLevelFiles(top, 3);
}

std::string Point(const char* kind, int k) { return kind + std::to_string(k); }

// Exchanges two names: atomically where the file system can, else by three
// renames, which leave a name missing for a moment as well.
void Exchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return;
  std::string away = a + ".away";
  if (::rename(a.c_str(), away.c_str()) == 0) {
    ::rename(b.c_str(), a.c_str());
    ::rename(away.c_str(), b.c_str());
  }
}

// Keeps exchanging each pair of names until destroyed, then puts every pair
// back the way it was.
class Swapper {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  explicit Swapper(Pairs pairs)
      : pairs_(std::move(pairs)), counts_(pairs_.size()), thread_([this] { Run(); }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (counts_[i] % 2 != 0) Exchange(pairs_[i].first, pairs_[i].second);
    }
  }
  long swaps() const { return swaps_; }

 private:
  void Run() {
    while (!stop_) {
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        Exchange(pairs_[i].first, pairs_[i].second);
        ++counts_[i];
      }
      ++swaps_;
    }
  }

  Pairs pairs_;
  std::vector<long> counts_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};  // rounds over all pairs
  std::thread thread_;          // last: starts once everything it uses exists
};

std::size_t CountEnding(const std::vector<std::string>& tree, const std::string& end) {
  return std::count_if(tree.begin(), tree.end(), [&](const std::string& path) {
    return path.size() >= end.size() &&
           path.compare(path.size() - end.size(), end.size(), end) == 0;
  });
}

// Inside T: chains s<k>, each exchanged with a link l<k> to the outside
// chain O<k> of the same names, and chains t<k>, whose second level t<k>/n is
// exchanged with the outside decoy D<k>.
class Race : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < kSwapPoints; ++k) {
      AddProjectChain(outside_.path() + "/" + Point("O", k));
      AddDecoy(outside_.path() + "/" + Point("D", k));
    }
    outside_before_ = ListTree(outside_.path());
  }

  // One run of `binary` on the tree T, made whole again first, with the
  // swapper at work from before the start to after the end. Every other run
  // has so few handles to spare that directories are closed and reopened by
  // name meanwhile.
  ToolResult RaceOnce(const std::string& binary) {
    std::string tree = inside_.path() + "/T/";
    MakeDirectory(tree);
    MakeFile(tree + "p.dpr");
    MakeFile(tree + "keep.pas");
    Swapper::Pairs pairs;
    for (int k = 0; k < kSwapPoints; ++k) {
      AddProjectChain(tree + Point("s", k));
      AddProjectChain(tree + Point("t", k));
      if (runs_ == 0) Link(outside_.path() + "/" + Point("O", k), tree + Point("l", k));
      pairs.emplace_back(tree + Point("s", k), tree + Point("l", k));
      pairs.emplace_back(tree + Point("t", k) + "/n", outside_.path() + "/" + Point("D", k));
    }
    Swapper swapper(std::move(pairs));
    ToolRun run = Args({"T", "*.dcu", "*.~*", "-S"}, "", inside_.path());
    run.binary = binary;
    if (++runs_ % 2 == 0) {
      run.max_open_files =
          LimitLeavesRoomForTheBuild(kFewHandles) ? kFewHandles : kFewHandlesSanitized;
    }
    ToolResult result = RunTool(run);
    swaps_ += swapper.swaps();
    return result;
  }

  // Checked once the swapper has put everything back.
  bool OutsideTouched() const { return ListTree(outside_.path()) != outside_before_; }

  TempDir outside_, inside_;
  std::vector<std::string> outside_before_;
  long swaps_ = 0;
  int runs_ = 0;
};

TEST_F(Race, SwappedDirectoriesNeverLeadOutside) {
  const std::size_t kept = 1 + 2 * kSwapPoints * kChainDepth;
  const std::size_t units = 2 * kSwapPoints * (kTopUnits + 3 * (kChainDepth - 1));
  std::size_t units_deleted = 0;
  int rounds = 0;
  for (Clock::time_point end = Clock::now() + kRaceTime; Clock::now() < end;) {
    ToolResult result = RaceOnce(ToolBinary());
    ++rounds;
    ASSERT_EQ(result.exit_status, 0) << result.error;
    ASSERT_FALSE(OutsideTouched()) << "in round " << rounds;
    std::vector<std::string> inside = ListTree(inside_.path());
    ASSERT_EQ(CountEnding(inside, "/keep.pas"), kept) << "in round " << rounds;
    ASSERT_EQ(CountEnding(inside, "/p.dpr"), kept) << "in round " << rounds;
    units_deleted += units - CountEnding(inside, ".dcu");
  }
  RecordProperty("rounds", rounds);
  // The race had something to race against: swaps, and a tool at work.
  EXPECT_GT(swaps_, rounds);
  EXPECT_GT(units_deleted, 0u);
}

TEST_F(Race, CatchesAToolThatResolvesPathStrings) {
  int rounds = 0;
  Clock::time_point start = Clock::now();
  bool caught = false;
  while (!caught && Clock::now() < start + kRaceTime) {
    RaceOnce(KOLVAXEN_NAIVE_BINARY);
    ++rounds;
    caught = OutsideTouched();
  }
  EXPECT_TRUE(caught) << "not caught in " << rounds << " rounds";
  RecordProperty("rounds", rounds);
  RecordProperty(
      "milliseconds",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
}

}  // namespace
}  // namespace kolvaxen::testing
