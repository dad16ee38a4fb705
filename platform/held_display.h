#pragma once

#include <atomic>

#include "platform/display.h"

namespace vgashow {

// A display backend in front of another that can hold the pictures back:
// while held, published pictures go nowhere; mode changes always pass.
// A show that runs ahead on virtual time shows nothing until it is let go.
class HeldDisplayBackend final : public DisplayBackend {
 public:
  explicit HeldDisplayBackend(DisplayBackend& shown) : shown_(shown) {}

  std::uint16_t OpenGraphics() override { return shown_.OpenGraphics(); }
  void CloseGraphics() override { shown_.CloseGraphics(); }
  void Publish(const DisplayFrameView& frame) override {
    if (!held_.load(std::memory_order_acquire)) shown_.Publish(frame);
  }
  std::string FailureReason() const override { return shown_.FailureReason(); }

  void Hold(bool held) { held_.store(held, std::memory_order_release); }

 private:
  DisplayBackend& shown_;
  std::atomic<bool> held_{false};
};

}  // namespace vgashow
