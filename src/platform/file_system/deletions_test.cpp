// The deletions handed to workers when the target is lost among them: each
// job running stops at its first failure, the jobs not begun are never
// tried, and a lone failure with the root still answering changes nothing.
#include "platform/file_system/deletion_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file_system/directory_cache.h"

namespace kolvaxen::platform {
namespace {

#ifdef _WIN32
constexpr ErrorCode kGone = 64;      // ERROR_NETNAME_DELETED
constexpr ErrorCode kLoneIo = 1117;  // ERROR_IO_DEVICE
#else
constexpr ErrorCode kGone = ENOTCONN;
constexpr ErrorCode kLoneIo = EIO;
#endif

struct Node : DirectoryNode<Node> {};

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
  ErrorCode Delete(const char* name) {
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

// One directory of many files, deleted by workers through the real jobs.
class OneDirectory : public DeletionJobs<Node> {
 public:
  OneDirectory(Server& server, std::size_t files) : DeletionJobs(kWorkers), server_(server) {
    concurrency_.workers = kWorkers;
    concurrency_.job_size = 4;
    concurrency_.whole_directories = false;
    concurrency_.one_job_per_directory = false;
    Listing::Builder builder;
    for (std::size_t i = 0; i < files; ++i) builder.Add(std::to_string(i), 0, false);
    node_.listing = builder.Build();
    node_.state = Node::kListed;
    node_.concurrency = &concurrency_;
    pool().AllowWorkers(kWorkers);
  }
  ~OneDirectory() override { FinishDeletions(); }

  static constexpr std::size_t kWorkers = 4;

  const Listing& listing() const { return node_.listing; }
  ErrorCode Error(std::size_t index) { return DeletionError(0, index); }

  TargetLook LookAtTarget(const std::string&) override { return TargetLook{}; }
  std::optional<DirectoryId> OpenRoot(const std::string&) override { return 0; }
  std::optional<DirectoryId> OpenChild(DirectoryId, std::size_t) override { return std::nullopt; }
  std::optional<DirectoryId> Parent(DirectoryId) override { return std::nullopt; }
  Listing* ListDirectory(DirectoryId) override { return &node_.listing; }
  ErrorCode ListingError(DirectoryId) override { return 0; }
  ErrorCode PredictDeletion(DirectoryId, std::size_t) override { return 0; }
  std::optional<std::uint64_t> EntrySize(DirectoryId, std::size_t) override { return 0; }
  std::optional<std::string> ReadEntry(DirectoryId, std::size_t, std::size_t) override {
    return std::nullopt;
  }

 protected:
  Node& NodeAt(DirectoryId) override { return node_; }
  Node* ListedNode(DirectoryId, std::size_t index) override {
    return node_.listing.at(index).deleted ? nullptr : &node_;
  }
  ErrorCode DeleteNow(Node& node, std::size_t index) override {
    return server_.Delete(std::string(node.listing.at(index).name).c_str());
  }
  std::unique_ptr<DeletionTarget> NewTarget(Node&) override {
    return std::make_unique<Target>(server_);
  }
  ErrorCode AskRoot(Node&) override { return server_.AskRoot(); }

 private:
  class Target : public DeletionTarget {
   public:
    explicit Target(Server& server) : server_(server) {}
    ErrorCode Delete(const char* name) override { return server_.Delete(name); }
    ErrorCode AskRoot() override { return server_.AskRoot(); }

   private:
    Server& server_;
  };

  Server& server_;
  Concurrency concurrency_;
  Node node_;
};

TEST(DeletionJobs, LostTargetStopsTheWorkersAfterWhatWasInFlight) {
  constexpr std::size_t kFiles = 4000;
  Server server;
  server.gone_after = 100;
  OneDirectory fs(server, kFiles);
  for (std::size_t i = 0; i < kFiles && fs.TargetLost() == 0; ++i) fs.DeleteEntry(0, i);
  fs.SettleAll();
  EXPECT_EQ(fs.TargetLost(), kGone);
  // One failure at most for each deletion under way when the server went.
  EXPECT_LE(server.tried_after_gone.load(), static_cast<int>(OneDirectory::kWorkers));
  std::size_t deleted = 0, failed = 0, never_tried = 0;
  for (std::size_t i = 0; i < kFiles; ++i) {
    Entry entry = fs.listing().at(i);
    if (entry.deleted) {
      ++deleted;
    } else if (entry.pending) {
      ++never_tried;
    } else if (fs.Error(i) != 0) {
      EXPECT_EQ(fs.Error(i), kGone);
      ++failed;
    }
  }
  // Deletions already past the server's door when it went still succeed.
  EXPECT_GE(deleted, 100u);
  EXPECT_LT(deleted, 100u + OneDirectory::kWorkers);
  EXPECT_EQ(deleted, static_cast<std::size_t>(server.deleted.load()));
  EXPECT_EQ(failed, static_cast<std::size_t>(server.tried_after_gone.load()));
  EXPECT_GE(failed, 1u);
  EXPECT_GT(never_tried, 0u);
}

TEST(DeletionJobs, LoneFailureWithTheRootAnsweringChangesNothing) {
  constexpr std::size_t kFiles = 400;
  Server server;
  server.failing = "17";
  OneDirectory fs(server, kFiles);
  for (std::size_t i = 0; i < kFiles; ++i) fs.DeleteEntry(0, i);
  fs.SettleAll();
  EXPECT_EQ(fs.TargetLost(), 0);
  EXPECT_EQ(server.deleted.load(), static_cast<int>(kFiles) - 1);
  EXPECT_EQ(fs.Error(fs.listing().Find("17").value()), kLoneIo);
}

}  // namespace
}  // namespace kolvaxen::platform
