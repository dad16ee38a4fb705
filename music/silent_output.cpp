/*
 * Pulls music on a thread of its own at the pace of a device and records when each buffer would be
 * heard. Start joins any earlier thread before it clears that record and begins a new run.
 */
#include "music/silent_output.h"

#include <vector>

#include "music/music_rate.h"
#include "music/row_timeline.h"

namespace vgashow {

SilentOutput::~SilentOutput() {
  Stop();
}

bool SilentOutput::Start(FrameSource& source) {
  Stop();
  heard_.Clear();
  stop_ = std::make_unique<StopSignal>();
  thread_ = std::thread([this, &source, start = clock_.Now()] { Run(source, start); });
  return true;
}

void SilentOutput::Stop() {
  if (!thread_.joinable()) return;
  stop_->Request(0);
  thread_.join();
}

void SilentOutput::Run(FrameSource& source, ClockTime start) {
  std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(kModelBufferFrames));
  for (std::int64_t k = 0;; ++k) {
    // Reckoned from start, not from the last wake, so a late wake does not shift later buffers:
    // buffer 3 is due at frame 3072 and heard from 4096.
    const ClockTime at = start + SpanOf(k * kModelBufferFrames);
    if (!clock_.SleepUntil(at, *stop_)) return;
    // Read before Render, which moves this count on.
    const std::int64_t first = source.RenderedFrames();
    source.Render(buffer.data(), kModelBufferFrames);
    heard_.Place(at + SpanOf(kModelBufferFrames), first);
  }
}

std::optional<std::int64_t> SilentOutput::HeardFrameAt(ClockTime at) {
  return heard_.FrameAt(at);
}

std::optional<ClockTime> SilentOutput::HeardTimeOf(std::int64_t frame) {
  return heard_.TimeOf(frame);
}

std::unique_ptr<SoundOutput> MakeSilentOutput(Clock& clock) {
  return std::make_unique<SilentOutput>(clock);
}

}  // namespace vgashow
