/*
 * Hands pictures from one publishing thread to one presenting thread by swapping the indices of
 * three slots under a lock, so that pixels are copied outside it. A publish is first checked and
 * then compared with the newest frame; an identical one ends there, with no new serial and no
 * wake-up. The presenter waits for news and then takes the newest slot.
 */
#include "platform/sdl_frame_exchange.h"

#include <cstring>
#include <utility>

namespace vgashow {
namespace {

// What a publish hands over, checked: a view whose size does not match its
// pixels counts as blank.
struct CheckedView {
  VideoMode mode = VideoMode::kText;
  const std::uint8_t* pixels = nullptr;
  std::size_t bytes = 0;
  int width = 0;
  int height = 0;
};

CheckedView Check(const DisplayFrameView& view) {
  const std::size_t bytes =
      (view.width > 0 && view.height > 0)
          ? static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height)
          : 0;
  // A 320x200 view needs at least 64000 bytes behind it; spare bytes are ignored.
  const bool picture = view.mode != VideoMode::kText && view.pixels != nullptr && bytes > 0 &&
                       bytes <= view.pixel_bytes && bytes <= kTitleBytes;
  if (!picture) return {};
  return {view.mode, view.pixels, bytes, view.width, view.height};
}

bool SameDac(const DacLevels& held, const DacLevels* given) {
  // A missing DAC equals all-zero levels, because that is what Publish stores for it.
  if (given == nullptr) {
    for (const std::uint8_t level : held) {
      if (level != 0) return false;
    }
    return true;
  }
  return std::memcmp(held.data(), given->data(), held.size()) == 0;
}

bool Shows(const PublishedFrame& frame, const CheckedView& view, const DacLevels* dac) {
  return frame.mode == view.mode && frame.width == view.width && frame.height == view.height &&
         SameDac(frame.dac, dac) &&
         (view.bytes == 0 || std::memcmp(frame.pixels.data(), view.pixels, view.bytes) == 0);
}

}  // namespace

FrameExchange::FrameExchange() {
  for (auto& slot : slots_) slot = std::make_unique<PublishedFrame>();
}

bool FrameExchange::Publish(const DisplayFrameView& view) {
  const CheckedView checked = Check(view);
  // Read without the lock: the newest slot is the ready or the front one, and neither thread
  // writes to those.
  if (Shows(*slots_[newest_], checked, view.dac)) return false;
  PublishedFrame& frame = *slots_[back_];
  frame.mode = checked.mode;
  frame.width = checked.width;
  frame.height = checked.height;
  if (view.dac != nullptr) {
    frame.dac = *view.dac;
  } else {
    frame.dac.fill(0);
  }
  if (checked.bytes > 0) std::memcpy(frame.pixels.data(), checked.pixels, checked.bytes);
  frame.serial = ++published_;
  {
    std::lock_guard lock(mutex_);
    // A frame the presenter never took comes back here and is overwritten by the next publish.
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
  // Cleared after the wait, so an Interrupt() made beforehand still ends one wait, but not two.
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
