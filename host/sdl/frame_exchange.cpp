/*
 * Rotates three preallocated slots by swapping their indices, so the copy of a frame runs outside
 * the lock and only the swaps and flags are guarded.
 */
#include "host/sdl/frame_exchange.h"

#include <utility>

namespace vgashow {

FrameExchange::FrameExchange() {
  for (auto& slot : slots_) {
    slot = std::make_unique<PublishedFrame>();
    // Room for the larger mode, so that a publish never allocates.
    slot->snapshot.pixels.reserve(kTitleBytes);
  }
}

bool FrameExchange::Publish(const DisplayFrameView& view) {
  if (slots_[newest_]->snapshot.Shows(view)) return false;
  PublishedFrame& frame = *slots_[back_];
  // Filled before the lock is taken: the presenter cannot reach back_ until the swap below.
  frame.snapshot.Take(view);
  frame.serial = ++published_;
  {
    std::lock_guard lock(mutex_);
    std::swap(back_, ready_);
    newest_ = ready_;
    ready_is_newer_ = true;
  }
  changed_.notify_one();
  return true;
}

bool FrameExchange::TakeNewest() {
  std::lock_guard lock(mutex_);
  if (!ready_is_newer_) return false;
  std::swap(front_, ready_);
  ready_is_newer_ = false;
  return true;
}

void FrameExchange::WaitForNewer(SteadyTime deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [this] { return ready_is_newer_ || interrupted_; });
  // Cleared however the wait ended, so an interrupt raised beforehand cuts short one wait and no
  // more.
  interrupted_ = false;
}

void FrameExchange::Interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  changed_.notify_all();
}

}  // namespace vgashow
