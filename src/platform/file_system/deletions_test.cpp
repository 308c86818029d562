// The real file system over a seam in memory: deletions handed to workers
// when the target is lost among them (each job running stops at its first
// failure, the jobs not begun are never tried, and a lone failure with the
// root still answering changes nothing), a target lost in the read path,
// and listings read ahead by workers that are those the walk would read.
#include "platform/file_system/deletions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "memory_directories.h"
#include "platform/file_system/real_file_system_core.h"

namespace kolvaxen::platform {
namespace {

#ifdef _WIN32
constexpr ErrorCode kGone = 64;      // ERROR_NETNAME_DELETED
constexpr ErrorCode kLoneIo = 1117;  // ERROR_IO_DEVICE
#else
constexpr ErrorCode kGone = ENOTCONN;
constexpr ErrorCode kLoneIo = EIO;
#endif

// A file server that goes away after a given number of deletions, and may
// fail one name as a disk would.
struct Server {
  std::atomic<int> deleted{0};
  std::atomic<int> tried_after_gone{0};
  std::atomic<bool> gone{false};
  int gone_after = -1;  // deletions; -1: never
  std::string failing;  // a name failing with kLoneIo
  std::mutex door;

  // One deletion at a time at the door, so that the server goes exactly
  // after `gone_after` of them, however the workers are scheduled.
  ErrorCode Delete(const std::string& name) {
    std::lock_guard<std::mutex> lock(door);
    if (gone.load()) {
      ++tried_after_gone;
      return kGone;
    }
    if (failing == name) return kLoneIo;
    if (++deleted == gone_after) gone = true;
    return 0;
  }
  ErrorCode AskRoot() const { return gone.load() ? kGone : 0; }
};

constexpr std::size_t kWorkers = 4;

// One directory of many files, deleted by workers in small jobs.
class OneDirectory {
 public:
  OneDirectory(Server& server, std::size_t files) {
    auto dirs = std::make_unique<MemoryDirectories>();
    for (std::size_t i = 0; i < files; ++i) dirs->AddFile(std::to_string(i));
    dirs->delete_file = [&server](const std::string& path) { return server.Delete(path); };
    dirs->ask_root = [&server] { return server.AskRoot(); };
    ConcurrencyChoice choice;
    choice.local.workers = kWorkers;
    choice.local.job_size = 4;
    choice.local.whole_directories = false;
    choice.local.one_job_per_directory = false;
    fs_ = std::make_unique<RealFileSystem>(std::move(dirs), choice);
    root_ = *fs_->OpenRoot("T/");
    listing_ = fs_->ListDirectory(root_);
  }

  FileSystem& fs() { return *fs_; }
  DirectoryId root() const { return root_; }
  const Listing& listing() const { return *listing_; }

 private:
  std::unique_ptr<RealFileSystem> fs_;
  DirectoryId root_ = 0;
  const Listing* listing_ = nullptr;
};

TEST(Deletions, LostTargetStopsTheWorkersAfterWhatWasInFlight) {
  constexpr std::size_t kFiles = 4000;
  Server server;
  server.gone_after = 100;
  OneDirectory dir(server, kFiles);
  FileSystem& fs = dir.fs();
  for (std::size_t i = 0; i < kFiles && fs.TargetLost() == 0; ++i) fs.DeleteEntry(dir.root(), i);
  fs.SettleAll();
  EXPECT_EQ(fs.TargetLost(), kGone);
  // One failure at most for each deletion under way when the server went.
  EXPECT_LE(server.tried_after_gone.load(), static_cast<int>(kWorkers));
  std::size_t deleted = 0, failed = 0, never_tried = 0;
  for (std::size_t i = 0; i < kFiles; ++i) {
    Entry entry = dir.listing().at(i);
    if (entry.deleted) {
      ++deleted;
    } else if (entry.pending) {
      ++never_tried;
    } else if (fs.DeletionError(dir.root(), i) != 0) {
      EXPECT_EQ(fs.DeletionError(dir.root(), i), kGone);
      ++failed;
    }
  }
  // Deletions already past the server's door when it went still succeed.
  EXPECT_GE(deleted, 100u);
  EXPECT_LT(deleted, 100u + kWorkers);
  EXPECT_EQ(deleted, static_cast<std::size_t>(server.deleted.load()));
  EXPECT_EQ(failed, static_cast<std::size_t>(server.tried_after_gone.load()));
  EXPECT_GE(failed, 1u);
  EXPECT_GT(never_tried, 0u);
  fs.Finish();
}

TEST(Deletions, LoneFailureWithTheRootAnsweringChangesNothing) {
  constexpr std::size_t kFiles = 400;
  Server server;
  server.failing = "17";
  OneDirectory dir(server, kFiles);
  FileSystem& fs = dir.fs();
  for (std::size_t i = 0; i < kFiles; ++i) fs.DeleteEntry(dir.root(), i);
  fs.SettleAll();
  EXPECT_EQ(fs.TargetLost(), 0);
  EXPECT_EQ(server.deleted.load(), static_cast<int>(kFiles) - 1);
  EXPECT_EQ(fs.DeletionError(dir.root(), dir.listing().Find("17").value()), kLoneIo);
}

// A job's directories come one after another, and what a directory's target
// opened (a directory reopened on the worker) goes before the next one's
// first deletion: a job holds one directory's handles at a time.
TEST(DeletionJob, FinishesEachDirectoryBeforeTheNext) {
  struct Recorder : DeletionTarget {
    Recorder(std::vector<std::string>& events, std::string dir) : events(events), dir(dir) {}
    ErrorCode Delete(const char* name) override {
      events.push_back(dir + "/" + name);
      return 0;
    }
    void Finished() override { events.push_back(dir + " finished"); }
    ErrorCode AskRoot() override { return 0; }
    std::vector<std::string>& events;
    std::string dir;
  };
  std::vector<std::string> events;
  std::atomic<bool> lost{false};
  DeletionJob job(&lost);
  job.AddTarget(0, std::make_unique<Recorder>(events, "A"));
  job.Add(0, "a");
  job.Add(1, "b");
  job.AddTarget(1, std::make_unique<Recorder>(events, "B"));
  job.Add(0, "c");
  job.Run();
  // At its end the job finishes every target (once more, for those done).
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"A/a", "A/b", "A finished", "B/c"}));
  EXPECT_EQ(events.back(), "B finished");
}

// A worker finds the target lost, and the root answers again when this
// thread asks: the deletions it never tried are done here, and reopening a
// handle for one of them closes another directory's, settling the job still
// being filled there. Applying and letting go of the jobs keep to the jobs
// that are still there.
TEST(Deletions, DeletingNowWhileSettlingSettlesAnotherDirectorySafely) {
  auto dirs = std::make_unique<MemoryDirectories>();
  for (const char* path : {"a/0", "a/1", "a/2", "a/3", "a/4", "a/5", "b/0"}) dirs->AddFile(path);
  std::atomic<int> root_asked{0};
  // The file server blinks: "a/3" fails as though it were gone, and the
  // root does not answer the worker that asks first.
  dirs->delete_file = [](const std::string& path) { return path == "a/3" ? kGone : ErrorCode{0}; };
  dirs->ask_root = [&root_asked] { return root_asked++ == 0 ? kGone : ErrorCode{0}; };
  std::optional<DirectoryId> b;
  dirs->closes_on_delete_now = [&b](const std::string& path) {
    return path == "a/" ? b : std::nullopt;
  };
  ConcurrencyChoice choice;
  choice.local.workers = 1;
  choice.local.start_after = 0;
  choice.local.job_size = 3;
  choice.local.whole_directories = false;
  choice.local.one_job_per_directory = false;
  RealFileSystem fs(std::move(dirs), choice);
  DirectoryId root = *fs.OpenRoot("T/");
  const Listing& top = *fs.ListDirectory(root);
  DirectoryId a = *fs.OpenChild(root, top.Find("a").value());
  b = *fs.OpenChild(root, top.Find("b").value());
  const Listing& in_a = *fs.ListDirectory(a);
  const Listing& in_b = *fs.ListDirectory(*b);
  // Two jobs in "a", the second stopped after "a/3"; "b/0" in the job
  // still being filled.
  for (std::size_t i = 0; i < in_a.size(); ++i) fs.DeleteEntry(a, i);
  fs.DeleteEntry(*b, 0);
  fs.Settle(a);
  EXPECT_EQ(fs.TargetLost(), 0);
  for (std::size_t i = 0; i < in_a.size(); ++i) {
    EXPECT_EQ(in_a.at(i).deleted, in_a.at(i).name != "3") << in_a.at(i).name;
  }
  EXPECT_EQ(fs.DeletionError(a, in_a.Find("3").value()), kGone);
  // Whether settling "a" went through "b" depends on when the second job
  // ran: done before "b/0" was handed over, it was applied then, and
  // deleting "a/4" here found nothing to settle in "b". "b/0" is deleted
  // either way, once "b" is settled.
  fs.Settle(*b);
  EXPECT_TRUE(in_b.at(0).deleted);
  fs.Finish();
}

// A job of whole directories goes to a worker once it holds as many
// directories as a job may, however few deletions it holds: settling the
// first directory waits for that job alone, and the directory after it is
// still in the job being filled.
TEST(Deletions, AJobHoldsAtMostItsShareOfDirectories) {
  auto dirs = std::make_unique<MemoryDirectories>();
  for (const char* path : {"a/0", "b/0", "c/0"}) dirs->AddFile(path);
  ConcurrencyChoice choice;
  choice.local.workers = 1;
  choice.local.start_after = 0;
  choice.local.job_directories = 2;
  RealFileSystem fs(std::move(dirs), choice);
  DirectoryId root = *fs.OpenRoot("T/");
  const Listing& top = *fs.ListDirectory(root);
  std::vector<const Listing*> listings;
  std::vector<DirectoryId> ids;
  for (const char* name : {"a", "b", "c"}) {
    ids.push_back(*fs.OpenChild(root, top.Find(name).value()));
    listings.push_back(fs.ListDirectory(ids.back()));
    fs.DeleteEntry(ids.back(), 0);
  }
  fs.Settle(ids[0]);
  EXPECT_TRUE(listings[0]->at(0).deleted);
  EXPECT_TRUE(listings[1]->at(0).deleted);
  EXPECT_TRUE(listings[2]->at(0).pending);
  fs.SettleAll();
  EXPECT_TRUE(listings[2]->at(0).deleted);
  fs.Finish();
}

// A directory that cannot be read with an error that may mean the file
// system is gone: the target is lost only when the root does not answer
// either, and then nothing more is read or deleted.
TEST(TargetWatch, ReadFailingAsGoneLosesTheTargetOnlyWithTheRoot) {
  for (bool root_answers : {true, false}) {
    SCOPED_TRACE(root_answers ? "root answers" : "root gone");
    auto dirs = std::make_unique<MemoryDirectories>();
    for (const char* path : {"a/x.dcu", "b/y.dcu", "z.dcu"}) dirs->AddFile(path);
    dirs->read_error = [](const std::string& path) { return path == "a/" ? kGone : 0; };
    dirs->ask_root = [root_answers] { return root_answers ? ErrorCode{0} : kGone; };
    std::atomic<int> deleted{0};
    dirs->delete_file = [&deleted](const std::string&) {
      ++deleted;
      return ErrorCode{0};
    };
    MemoryDirectories& seam = *dirs;
    RealFileSystem fs(std::move(dirs), ConcurrencyChoice{});
    DirectoryId root = *fs.OpenRoot("T/");
    const Listing& listing = *fs.ListDirectory(root);
    DirectoryId a = *fs.OpenChild(root, listing.Find("a").value());
    EXPECT_EQ(fs.ListDirectory(a), nullptr);
    EXPECT_EQ(fs.ListingError(a), kGone);
    EXPECT_EQ(fs.TargetLost(), root_answers ? 0 : kGone);
    std::size_t reads = seam.read_by_walk();
    DirectoryId b = *fs.OpenChild(root, listing.Find("b").value());
    EXPECT_EQ(fs.ListDirectory(b) != nullptr, root_answers);
    EXPECT_EQ(seam.read_by_walk(), reads + (root_answers ? 1 : 0));
    std::size_t z = listing.Find("z.dcu").value();
    fs.DeleteEntry(root, z);
    fs.SettleAll();
    // Once the target is lost, a deletion handed over is never begun.
    EXPECT_EQ(deleted.load(), root_answers ? 1 : 0);
    EXPECT_EQ(listing.at(z).deleted, root_answers);
    EXPECT_EQ(listing.at(z).pending, !root_answers);
  }
}

bool EntersDirectories(const Entry& entry) { return (entry.attributes & kDirectory) != 0; }

// Every file's path, depth first, as the walk lists them.
void Walk(FileSystem& fs, DirectoryId dir, const std::string& path,
          std::vector<std::string>* seen) {
  fs.WalkReached(dir);
  const Listing* listing = fs.ListDirectory(dir);
  ASSERT_NE(listing, nullptr) << path;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    Entry entry = listing->at(i);
    std::string named = path + std::string(entry.name);
    seen->push_back(named);
    if (!EntersDirectories(entry)) continue;
    std::optional<DirectoryId> child = fs.OpenChild(dir, i);
    ASSERT_TRUE(child.has_value()) << named;
    Walk(fs, *child, named + "/", seen);
  }
}

TEST(ReadAhead, ListingsReadByWorkersAreTheWalks) {
  auto dirs = std::make_unique<MemoryDirectories>();
  std::vector<std::string> expected;
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 5; ++b) {
      dirs->AddFile("d" + std::to_string(a) + "/e" + std::to_string(b) + "/f.dcu");
    }
  }
  MemoryDirectories& seam = *dirs;
  ConcurrencyChoice choice = DefaultConcurrency();
  choice.every_root_remote = true;
  RealFileSystem fs(std::move(dirs), choice);
  DirectoryId root = *fs.OpenRoot("T/");
  fs.ReadAhead(root, EntersDirectories, nullptr);
  std::vector<std::string> seen;
  Walk(fs, root, "", &seen);
  fs.Finish();
  // 20 directories with 5 each, each holding one file.
  EXPECT_EQ(seen.size(), 20u + 20u * 5u * 2u);
  EXPECT_EQ(seam.read_by_walk() + seam.read_ahead(), 1u + 20u + 100u);
  EXPECT_GT(seam.read_ahead(), 0u);
}

}  // namespace
}  // namespace kolvaxen::platform
