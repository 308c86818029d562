// Output held and written in pieces: what waits for it runs only once the
// bytes before it are out, and not at all when they are not.
#include "console/held_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvaxen {
namespace {

// A sink that takes at most `room` bytes in all, then fails.
struct Device {
  std::size_t room = std::string::npos;
  std::vector<std::string> writes;

  HeldOutput::Sink Sink() {
    return [this](std::string_view bytes, std::size_t* written, std::string* error) {
      std::size_t taken = std::min(bytes.size(), room);
      if (taken > 0) writes.emplace_back(bytes.substr(0, taken));
      room -= taken;
      *written = taken;
      if (taken == bytes.size()) return true;
      *error = "No space left on device";
      return false;
    };
  }
  std::string All() const {
    std::string all;
    for (const std::string& write : writes) all += write;
    return all;
  }
};

TEST(HeldOutput, WhereNoOneWatchesWritesInBlocksAndAtTheEnd) {
  Device device;
  HeldOutput held(device.Sink(), /*watched=*/false);
  std::string error;
  const std::string line = "\nW/P/*.DCU: " + std::string(1000, 'u');
  std::string all;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(held.Add(line, &error));
    ASSERT_TRUE(held.AtNextDirectory(&error));
    all += line;
  }
  EXPECT_EQ(device.writes.size(), all.size() / HeldOutput::kBlock);
  ASSERT_TRUE(held.Flush(&error));
  EXPECT_EQ(device.All(), all);
  EXPECT_EQ(device.writes.size(), all.size() / HeldOutput::kBlock + 1);
}

TEST(HeldOutput, OnATerminalWritesAtEachDirectory) {
  Device device;
  HeldOutput held(device.Sink(), /*watched=*/true);
  std::string error;
  for (const char* piece : {"\nW/A/*.DCU:", " a.dcu", " b.dcu"})
    ASSERT_TRUE(held.Add(piece, &error));
  ASSERT_TRUE(held.AtNextDirectory(&error));
  ASSERT_TRUE(held.Add("\nW/B/*.DCU:", &error));
  ASSERT_TRUE(held.AtNextDirectory(&error));
  EXPECT_EQ(device.writes, (std::vector<std::string>{"\nW/A/*.DCU: a.dcu b.dcu", "\nW/B/*.DCU:"}));
}

TEST(HeldOutput, WhatWaitsRunsOnlyOnceItsBytesAreOut) {
  Device device;
  device.room = 20;
  HeldOutput held(device.Sink(), /*watched=*/false);
  std::string error;
  std::vector<std::string> done;
  held.After([&] { done.push_back("at once"); });
  EXPECT_EQ(done, std::vector<std::string>{"at once"});
  ASSERT_TRUE(held.Add("\nW/P/*.DCU:", &error));  // 11 bytes
  for (const char* name : {" 1.dcu", " 2.dcu", " 3.dcu"}) {
    ASSERT_TRUE(held.Add(name, &error));
    held.After([&done, name] { done.push_back(name); });
  }
  EXPECT_TRUE(held.Waiting());
  EXPECT_EQ(done.size(), 1u);
  // A directory follows: nothing is touched there before the names are out.
  EXPECT_FALSE(held.AtNextDirectory(&error));
  EXPECT_EQ(error, "No space left on device");
  // 20 bytes went: the header and the first name; the second only in part.
  EXPECT_EQ(done, (std::vector<std::string>{"at once", " 1.dcu"}));
  EXPECT_TRUE(held.Empty());
}

// Many things in one action, each waiting for its own bytes: all once they
// are out, and on a failed write only those whose bytes went.
TEST(HeldOutput, ThingsInOneActionEachWaitForTheirBytes) {
  Device device;
  device.room = 20;
  HeldOutput held(device.Sink(), /*watched=*/false);
  std::string error;
  std::vector<std::size_t> done;
  auto record = [&done](std::size_t n) { done.push_back(n); };
  held.AfterEach({held.Mark(), held.Mark()}, record);
  EXPECT_EQ(done, std::vector<std::size_t>{2});   // nothing held: at once
  ASSERT_TRUE(held.Add("\nW/P/*.DCU:", &error));  // 11 bytes
  std::vector<std::uint64_t> marks;
  for (const char* name : {" 1.dcu", " 2.dcu", " 3.dcu"}) {
    ASSERT_TRUE(held.Add(name, &error));
    marks.push_back(held.Mark());
  }
  held.AfterEach(marks, record);
  EXPECT_TRUE(held.Waiting());
  EXPECT_FALSE(held.AtNextDirectory(&error));
  // 20 bytes went: the header and the first name.
  EXPECT_EQ(done, (std::vector<std::size_t>{2, 1}));
  // Given after the failure, only what went before it runs.
  held.AfterEach({11, 17, 23}, record);
  EXPECT_EQ(done, (std::vector<std::size_t>{2, 1, 2}));
  held.AfterEach({23}, record);
  EXPECT_EQ(done, (std::vector<std::size_t>{2, 1, 2}));
}

}  // namespace
}  // namespace kolvaxen
