#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vgashow {

// A request, from outside the show thread, to end the show at once: the
// window was closed (exit code 0) or a signal arrived (128 + its number).
// Every sleep of the show waits on it, so a request cuts a wait short.
class StopSignal {
 public:
  // The first request wins; later ones keep its exit code.
  void Request(int exit_code);
  bool Requested() const { return requested_.load(std::memory_order_acquire); }
  int ExitCode() const { return exit_code_.load(std::memory_order_acquire); }

  // Blocks until the deadline of `clock_type` or a request, whichever first.
  // Returns true when a request ended the wait.
  template <typename TimePoint>
  bool WaitUntil(const TimePoint& deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return Requested(); });
  }

 private:
  std::atomic<bool> requested_{false};
  std::atomic<int> exit_code_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace vgashow
