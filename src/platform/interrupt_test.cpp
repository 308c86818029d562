#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kolvaxen::platform {
namespace {

#ifdef _WIN32
// The console's Ctrl-C reaches every program on the console, the test's
// runner too: there is no interruption to send to this process alone.
TEST(Interruption, NotedWhileCaught) { GTEST_SKIP() << "no Ctrl-C for this process alone"; }
#else
bool HandledByDefault(int signal) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

// The first interruption is noted, and the next one would end the process
// as by default; after the cleaning both signals end it by default again
// and it counts no more (nothing after is interrupted by it), and a new
// cleaning begins with none noted.
TEST(Interruption, NotedWhileCaught) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    {
      CaughtInterruptions caught;
      EXPECT_FALSE(Interrupted());
      EXPECT_FALSE(HandledByDefault(SIGINT));
      EXPECT_FALSE(HandledByDefault(SIGTERM));
      std::raise(signal);
      EXPECT_TRUE(Interrupted());
      EXPECT_TRUE(HandledByDefault(signal));
    }
    EXPECT_FALSE(Interrupted());
    EXPECT_TRUE(HandledByDefault(SIGINT));
    EXPECT_TRUE(HandledByDefault(SIGTERM));
  }
}

TEST(InterruptionDeathTest, EndsTheProcessByTheSignalNoted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CaughtInterruptions caught;
        std::raise(SIGTERM);
        EndAsInterrupted();
      },
      ::testing::KilledBySignal(SIGTERM), "");
}
#endif

}  // namespace
}  // namespace kolvaxen::platform
