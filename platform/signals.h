#pragma once

#include <functional>
#include <thread>

#include "platform/stop_signal.h"

namespace vgashow {

// Turns SIGINT, SIGTERM and SIGHUP into a stop request of the show, with
// exit code 128 plus the signal's number (130, 143, 129), so the show ends through the same
// orderly release as every other end. A signal handler may not take the stop
// signal's lock, so the signals are blocked and taken from a descriptor by a
// thread of their own instead.
//
// Construct it on the main thread before any other thread starts: threads
// inherit the blocked mask, and a thread that left the signals open would
// receive them and die of them. A second signal while the first is still
// being honoured means the orderly end is stuck: `last_resort` runs (it
// gives the terminal back) and the process ends at once with that code.
class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(StopSignal& stop, std::function<void()> last_resort = {});
  // Stops the watching thread. The signals stay blocked: one arriving after
  // the show has ended is not acted on.
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  void Watch();

  StopSignal& stop_;
  std::function<void()> last_resort_;
  int signal_fd_ = -1;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  std::thread thread_;
};

}  // namespace vgashow
