#pragma once

#include <cstdint>
#include <functional>

#include "platform/display.h"

namespace vgashow {

// A display backend of memory only, for tests and the renderer: the 640x480
// mode set answers with a chosen status word, and every published frame can
// be watched.
class HeadlessBackend final : public DisplayBackend {
 public:
  explicit HeadlessBackend(std::uint16_t vbe_status = kVbeStatusOk) : vbe_status_(vbe_status) {}

  std::uint16_t OpenGraphics() override {
    ++open_count_;
    return vbe_status_;
  }
  void CloseGraphics() override { ++close_count_; }
  void Publish(const DisplayFrameView& frame) override {
    ++publish_count_;
    if (on_publish_) on_publish_(frame);
  }
  std::string FailureReason() const override {
    return vbe_status_ == kVbeStatusOk ? std::string{}
                                       : "the headless display offers no 640x480 mode";
  }

  void SetVbeStatus(std::uint16_t status) { vbe_status_ = status; }
  void OnPublish(std::function<void(const DisplayFrameView&)> watcher) {
    on_publish_ = std::move(watcher);
  }
  int OpenCount() const { return open_count_; }
  int CloseCount() const { return close_count_; }
  long PublishCount() const { return publish_count_; }

 private:
  std::uint16_t vbe_status_ = kVbeStatusOk;
  std::function<void(const DisplayFrameView&)> on_publish_;
  int open_count_ = 0;
  int close_count_ = 0;
  long publish_count_ = 0;
};

}  // namespace vgashow
