/*
 * Plays a frame source through an SDL audio device and estimates what is heard. SDL's audio thread
 * pulls frames from the source and places each buffer's first frame on the heard clock, which the
 * position queries read. Start and Stop change the source under the mutex the callback also takes.
 */
#include "host/sound/sdl_output.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "host/sdl/sdl_init.h"
#include "music/music_rate.h"
#include "music/row_timeline.h"

namespace vgashow {

std::unique_ptr<SdlOutput> SdlOutput::Open(Clock& clock, std::string& failure) {
  std::unique_ptr<SdlOutput> output(new SdlOutput(clock));
  {
    auto subsystems = LockSdlSubsystems();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      failure = SDL_GetError();
      return nullptr;
    }
  }
  // Set before the device opens, so that after a failed open the destructor still gives the
  // subsystem back.
  output->subsystem_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = kMusicRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = static_cast<Uint16>(kModelBufferFrames);
  wanted.callback = &SdlOutput::Fill;
  wanted.userdata = output.get();
  SDL_AudioSpec obtained{};
  output->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (output->device_ == 0) {
    failure = SDL_GetError();
    return nullptr;
  }
  // A size of zero or above the model's leaves kModelBufferFrames in place.
  if (obtained.samples > 0 && obtained.samples <= kModelBufferFrames) {
    output->buffer_frames_ = obtained.samples;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  output->driver_ = driver != nullptr ? driver : "";
  return output;
}

SdlOutput::~SdlOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) {
    auto subsystems = LockSdlSubsystems();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool SdlOutput::Start(FrameSource& source) {
  Stop();
  {
    std::lock_guard lock(mutex_);
    source_ = &source;
    heard_.Clear();
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

// Once paused, the callback no longer runs.
void SdlOutput::Stop() {
  // Pausing comes before taking the mutex: SDL's pause can wait for a running callback, which
  // itself needs the mutex.
  SDL_PauseAudioDevice(device_, 1);
  std::lock_guard lock(mutex_);
  source_ = nullptr;
}

// The device asks for whole frames of two 16-bit samples.
void SdlOutput::Fill(void* self, std::uint8_t* stream, int length) {
  auto& output = *static_cast<SdlOutput*>(self);
  const ClockTime handed_at = output.clock_.Now();
  auto* samples = reinterpret_cast<std::int16_t*>(stream);
  const int frames = length / 4;
  std::lock_guard lock(output.mutex_);
  if (output.source_ == nullptr) {
    std::fill(samples, samples + 2 * frames, std::int16_t{0});
    return;
  }
  // Read before rendering, so that it names this buffer's first frame.
  const std::int64_t first = output.source_->RenderedFrames();
  output.source_->Render(samples, frames);
  // With 441 frames at 44,100 Hz, the first is taken as heard 10 ms after the callback began.
  output.heard_.Place(handed_at + SpanOf(output.buffer_frames_), first);
}

std::optional<std::int64_t> SdlOutput::HeardFrameAt(ClockTime at) {
  return heard_.FrameAt(at);
}

std::optional<ClockTime> SdlOutput::HeardTimeOf(std::int64_t frame) {
  return heard_.TimeOf(frame);
}

}  // namespace vgashow
