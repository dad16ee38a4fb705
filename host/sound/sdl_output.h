#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "music/heard_clock.h"
#include "music/silent_output.h"
#include "music/sound_output.h"
#include "platform/clock.h"

namespace vgashow {

// Sound through SDL's audio callback, on the driver SDL picks
// (SDL_AUDIODRIVER chooses). SDL does not tell how long a buffer takes to
// be heard after the callback filled it, so the heard position is the model
// of one kModelBufferFrames buffer, and the output says so.
class SdlOutput final : public SoundOutput {
 public:
  // Opens SDL's default device, paused; nullptr with SDL's reason in
  // `failure` when none opens.
  static std::unique_ptr<SdlOutput> Open(Clock& clock, std::string& failure);
  ~SdlOutput() override;
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  bool Start(FrameSource& source) override;
  void Stop() override;
  std::optional<std::int64_t> HeardFrameAt(ClockTime at) override;
  std::optional<ClockTime> HeardTimeOf(std::int64_t frame) override;
  bool Audible() const override { return true; }
  bool Measured() const override { return false; }
  // SDL's name of the driver it plays through.
  const std::string& Driver() const { return driver_; }

 private:
  explicit SdlOutput(Clock& clock) : clock_(clock) {}
  static void Fill(void* self, std::uint8_t* stream, int length);

  Clock& clock_;
  std::uint32_t device_ = 0;  // SDL_AudioDeviceID
  bool subsystem_ = false;
  int buffer_frames_ = kModelBufferFrames;
  std::string driver_;

  // Shared with SDL's audio thread.
  std::mutex mutex_;
  FrameSource* source_ = nullptr;
  SharedHeardClock heard_;
};

}  // namespace vgashow
