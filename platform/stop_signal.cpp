/*
 * Records the first request's exit code and wakes every waiter.
 */
#include "platform/stop_signal.h"

namespace vgashow {

void StopSignal::Request(int exit_code) {
  {
    // Without the lock, a waiter could miss the notification between its check and its sleep.
    std::lock_guard lock(mutex_);
    if (!requested_.load(std::memory_order_relaxed)) {
      exit_code_.store(exit_code, std::memory_order_release);
      requested_.store(true, std::memory_order_release);
    }
  }
  changed_.notify_all();
}

}  // namespace vgashow
