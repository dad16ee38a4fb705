#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "music/play_rows.h"
#include "music/sound_output.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"

namespace vgashow {

// The music on the real clock: the sound output it plays through, and the
// position heard from it. An output that will not play, or stops mid-show,
// is said once and replaced by silent play on the same timeline. With a
// screen delay, the frame a query reports is the one heard when a picture
// published now is seen, and a wait ends that much before its row is
// heard, so that picture and sound meet.
//
// Lock rule: output_mutex_ guards output_ and paused_ against SetPaused,
// the one call made on another thread (the host's keys); every other call
// is the show's thread's, which alone replaces output_ and so reads it
// without the lock. The output renders from its source on a thread of its
// own; no lock here is held while it is asked anything but to pause.
class LiveOutput {
 public:
  using Notes = std::function<void(const std::string&)>;
  using ScreenDelay = std::function<ClockTime()>;

  // `stop`, when given, ends a wait for a frame to be heard.
  LiveOutput(Clock& clock, Notes notes, StopSignal* stop)
      : clock_(clock), notes_(std::move(notes)), stop_(stop) {}

  // From `open` when given; otherwise silent play.
  void Open(const SoundOutputOpener& open);
  void Close() { SetOutput(nullptr); }
  bool Opened() const { return output_ != nullptr; }
  bool Audible() const { return output_ && output_->Audible(); }
  SoundOutput* Output() { return output_.get(); }

  // Plays `source` from its frame 0, or plays silently when the output
  // will not play.
  void Start(FrameSource& source);
  // Once stopped, the output no longer renders from the source.
  void Stop();
  void SetPaused(bool paused);
  // Set before the play.
  void SetScreenDelay(ScreenDelay delay) { screen_delay_ = std::move(delay); }

  // Returns once `frame` is heard by the time a picture published now is
  // seen, or on the show's stop, or (should the output never tell) after a
  // while.
  void WaitUntilHeard(std::int64_t frame);
  // The frame heard at `at` and when `frame` is heard (counted from the
  // source's frame 0); nothing before the output knows.
  std::optional<std::int64_t> HeardFrameAt(ClockTime at) { return output_->HeardFrameAt(at); }
  std::optional<ClockTime> HeardTimeOf(std::int64_t frame) { return output_->HeardTimeOf(frame); }
  // The frame heard when a picture published now is seen, never past the
  // last frame `rendered` has rendered; -1 before the first.
  std::int64_t HeardFrameNow(const FrameSource& rendered);
  // When the row after the one heard then starts to be heard, less the
  // screen delay; soon again when that is not known yet.
  ClockTime NextRowChange(const PlayRows& rows, const FrameSource& rendered);

 private:
  ClockTime ScreenDelayNow() const;
  // A failed output goes on silently from the frame heard now.
  void KeepPlaying();
  std::int64_t HeardFrameOrBefore(ClockTime at, const FrameSource& rendered);
  void SetOutput(std::unique_ptr<SoundOutput> output);

  Clock& clock_;
  Notes notes_;
  StopSignal* stop_ = nullptr;
  ScreenDelay screen_delay_;
  // What the output plays now; nullptr when stopped.
  FrameSource* source_ = nullptr;
  std::unique_ptr<SoundOutput> output_;
  std::mutex output_mutex_;
  bool paused_ = false;
};

}  // namespace vgashow
