#include "platform/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/stop_signal.h"

namespace vgashow {
namespace {

using std::chrono::milliseconds;

// Waits up to two seconds for a stop request.
bool AwaitRequest(const StopSignal& stop) {
  for (int n = 0; n < 200 && !stop.Requested(); ++n) std::this_thread::sleep_for(milliseconds(10));
  return stop.Requested();
}

// Each case runs in a child of its own: the watcher blocks the signals for
// the whole process, and a second signal ends it.
int RunChild(void (*body)()) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(StopSignalWatcherTest, SignalBecomesAStopRequestWithItsExitCode) {
  for (int signo : {SIGINT, SIGTERM}) {
    static int current_signal;
    current_signal = signo;
    const int result = RunChild([] {
      StopSignal stop;
      StopSignalWatcher watcher(stop);
      kill(getpid(), current_signal);
      if (!AwaitRequest(stop)) _exit(98);
      _exit(stop.ExitCode());
    });
    EXPECT_EQ(result, 128 + signo);
  }
}

TEST(StopSignalWatcherTest, SecondSignalRunsTheLastResortAndEndsAtOnce) {
  int marker[2];
  ASSERT_EQ(pipe(marker), 0);
  static int marker_fd;
  marker_fd = marker[1];
  const int result = RunChild([] {
    StopSignal stop;
    StopSignalWatcher watcher(stop, [] {
      const char byte = 'R';
      (void)!write(marker_fd, &byte, 1);
    });
    kill(getpid(), SIGTERM);
    if (!AwaitRequest(stop)) _exit(98);
    // The orderly end is "stuck" here; the second signal must end it.
    kill(getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    _exit(97);
  });
  close(marker[1]);
  char byte = 0;
  EXPECT_EQ(read(marker[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'R');
  close(marker[0]);
  EXPECT_EQ(result, 130);
}

TEST(StopSignalWatcherTest, SignalsAfterTheWatcherEndsAreNotActedOn) {
  const int result = RunChild([] {
    {
      StopSignal stop;
      StopSignalWatcher watcher(stop);
    }
    kill(getpid(), SIGTERM);
    std::this_thread::sleep_for(milliseconds(50));
    _exit(0);
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace vgashow
