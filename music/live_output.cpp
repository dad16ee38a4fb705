#include "music/live_output.h"

#include <algorithm>
#include <utility>

namespace vgashow {
namespace {

// How long play waits for a frame to be heard, for an output that never
// tells; a sound server may first play out what its sink had rendered
// ahead (an idle null sink: two seconds).
constexpr ClockTime kFirstFrameLimit = Milliseconds(5000);

}  // namespace

void LiveOutput::Open(const SoundOutputOpener& open) {
  OpenedOutput opened = open ? open(clock_) : OpenedOutput{MakeSilentOutput(clock_), std::nullopt};
  SetOutput(std::move(opened.output));
  if (opened.note) notes_(*opened.note);
}

void LiveOutput::Start(FrameSource& source) {
  source_ = &source;
  if (output_->Start(source)) return;
  notes_("the sound server would not play (" + output_->Failure() + "); the music plays silently");
  SetOutput(MakeSilentOutput(clock_));
  output_->Start(source);
}

void LiveOutput::Stop() {
  if (output_) output_->Stop();
  source_ = nullptr;
}

// The heard clock of the stopped output carries its last reading forward
// at the music's rate, so the frame it says is heard now is where the
// sound would be: silent play goes on from there.
void LiveOutput::KeepPlaying() {
  if (source_ == nullptr || !output_->Failed()) return;
  const ClockTime now = clock_.Now();
  const std::int64_t heard = output_->HeardFrameAt(now).value_or(source_->RenderedFrames());
  notes_("the sound stopped (" + output_->Failure() + "); the music plays on silently");
  output_->Stop();
  SetOutput(ContinueSilently(clock_, *source_, std::max<std::int64_t>(0, heard), now));
}

void LiveOutput::WaitUntilHeard(std::int64_t frame) {
  StopSignal never;
  StopSignal& stop = stop_ != nullptr ? *stop_ : never;
  const ClockTime limit = clock_.Now() + kFirstFrameLimit;
  for (;;) {
    // A stop request ends the show at its next hand-over.
    if (stop.Requested()) return;
    KeepPlaying();
    const ClockTime now = clock_.Now();
    const ClockTime seen_at = now + ScreenDelayNow();
    const std::optional<std::int64_t> heard = output_->HeardFrameAt(seen_at);
    if ((heard && *heard >= frame) || now >= limit) return;
    ClockTime next = now + Milliseconds(1);
    if (heard) {
      if (const auto first = output_->HeardTimeOf(frame)) {
        next = std::clamp(*first - (seen_at - now), now, next);
      }
    }
    clock_.SleepUntil(next, stop);
  }
}

std::int64_t LiveOutput::HeardFrameOrBefore(ClockTime at, const FrameSource& rendered) {
  const std::optional<std::int64_t> heard = output_->HeardFrameAt(at);
  if (!heard) return -1;
  // Never past the last frame rendered, for a model that runs ahead.
  return std::min(*heard, rendered.RenderedFrames() - 1);
}

std::int64_t LiveOutput::HeardFrameNow(const FrameSource& rendered) {
  KeepPlaying();
  return HeardFrameOrBefore(clock_.Now() + ScreenDelayNow(), rendered);
}

ClockTime LiveOutput::NextRowChange(const PlayRows& rows, const FrameSource& rendered) {
  const ClockTime now = clock_.Now();
  KeepPlaying();
  const ClockTime screen_delay = ScreenDelayNow();
  const std::int64_t heard = HeardFrameOrBefore(now + screen_delay, rendered);
  const std::optional<std::int64_t> start = rows.NextStartAfter(heard);
  // Not rendered yet, or the output does not know yet: look again soon.
  if (!start) return now + Milliseconds(1);
  const std::optional<ClockTime> at = output_->HeardTimeOf(*start);
  if (!at) return now + Milliseconds(1);
  return std::max(*at - screen_delay, now);
}

ClockTime LiveOutput::ScreenDelayNow() const {
  return screen_delay_ ? std::max(ClockTime{0}, screen_delay_()) : ClockTime{0};
}

void LiveOutput::SetOutput(std::unique_ptr<SoundOutput> output) {
  std::lock_guard lock(output_mutex_);
  output_ = std::move(output);
  if (output_) output_->SetPaused(paused_);
}

void LiveOutput::SetPaused(bool paused) {
  std::lock_guard lock(output_mutex_);
  paused_ = paused;
  if (output_) output_->SetPaused(paused);
}

}  // namespace vgashow
