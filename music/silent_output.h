#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "music/heard_clock.h"
#include "music/sound_output.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"

namespace vgashow {

// The heard position where nothing tells it: a buffer handed over at t is
// taken to be heard from one device buffer later.
inline constexpr int kModelBufferFrames = 1024;

// No sound: a thread takes buffers from the source on the schedule a device
// would keep, so that the music plays silently on the same timeline.
class SilentOutput final : public SoundOutput {
 public:
  explicit SilentOutput(Clock& clock) : clock_(clock) {}
  ~SilentOutput() override;
  SilentOutput(const SilentOutput&) = delete;
  SilentOutput& operator=(const SilentOutput&) = delete;

  bool Start(FrameSource& source) override;
  void Stop() override;
  std::optional<std::int64_t> HeardFrameAt(ClockTime at) override;
  std::optional<ClockTime> HeardTimeOf(std::int64_t frame) override;
  bool Audible() const override { return false; }
  bool Measured() const override { return false; }

 private:
  void Run(FrameSource& source, ClockTime start);

  Clock& clock_;
  std::unique_ptr<StopSignal> stop_;
  std::thread thread_;
  SharedHeardClock heard_;
};

}  // namespace vgashow
