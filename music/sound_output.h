#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace vgashow {

// What a sound output plays: the frames of one stream of music, in order,
// interleaved stereo 16-bit at the music's rate.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next `frames` frames into `samples`.
  virtual void Render(std::int16_t* samples, std::int64_t frames) = 0;
  // The frames given so far: the next Render starts at this frame. Safe to
  // read from any thread.
  virtual std::int64_t RenderedFrames() const = 0;
};

// Where the music goes on the real clock, and when each of its frames is
// heard. Frames are counted as the source counts them: an output started on
// a source that has already given n frames plays frame n first.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // Starts playing `source` from the frame it has reached; the output's own
  // thread calls it from now until Stop(). False when the output cannot
  // play (the reason in Failure()).
  virtual bool Start(FrameSource& source) = 0;
  // After this returns the source is not called again.
  virtual void Stop() = 0;
  // The frame of the source heard at `at` (now or later), by a reading
  // taken now; nothing until the output knows.
  virtual std::optional<std::int64_t> HeardFrameAt(ClockTime at) = 0;
  // When `frame` is heard, by the latest reading; nothing until the output
  // knows.
  virtual std::optional<ClockTime> HeardTimeOf(std::int64_t frame) = 0;

  // Sound goes to a device or a sound server (false: silent play).
  virtual bool Audible() const = 0;
  // The heard position is a reading of the sound server's own playback
  // clock (false: a model of the hand-overs).
  virtual bool Measured() const = 0;
  virtual std::string Failure() const { return {}; }
};

// The output the music plays through on the real clock, and the note for
// the user about it, if any. The entry point chooses the backends and hands
// the opener down; the music opens the output when it is initialised.
struct OpenedOutput {
  std::unique_ptr<SoundOutput> output;
  std::optional<std::string> note;
};
using SoundOutputOpener = std::function<OpenedOutput(Clock&)>;

// Silent play on the schedule a device would keep, for when no output plays.
std::unique_ptr<SoundOutput> MakeSilentOutput(Clock& clock);

}  // namespace vgashow
