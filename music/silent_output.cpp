#include "music/silent_output.h"

#include <algorithm>
#include <vector>

#include "music/music_rate.h"
#include "music/row_timeline.h"

namespace vgashow {

SilentOutput::~SilentOutput() {
  Stop();
}

// A buffer handed over now is heard one buffer later.
bool SilentOutput::Start(FrameSource& source) {
  StartFrom(source, source.RenderedFrames(), clock_.Now() + SpanOf(kModelBufferFrames));
  return true;
}

void SilentOutput::StartFrom(FrameSource& source, std::int64_t frame, ClockTime heard_at) {
  Stop();
  heard_.Clear();
  stop_ = std::make_unique<StopSignal>();
  thread_ = std::thread([this, &source, frame, heard_at] { Run(source, frame, heard_at); });
}

void SilentOutput::Stop() {
  if (!thread_.joinable()) return;
  stop_->Request(0);
  thread_.join();
}

// Each buffer is taken from the source one buffer before it is heard, on
// times counted from the first, so the schedule never drifts; a source
// that has given more already is only read again once its frames are due.
void SilentOutput::Run(FrameSource& source, std::int64_t frame, ClockTime heard_at) {
  std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(kModelBufferFrames));
  for (std::int64_t k = 0;; ++k) {
    const std::int64_t first = frame + k * kModelBufferFrames;
    const ClockTime heard = heard_at + SpanOf(k * kModelBufferFrames);
    if (!clock_.SleepUntil(heard - SpanOf(kModelBufferFrames), *stop_)) return;
    for (std::int64_t wanted = first + kModelBufferFrames - source.RenderedFrames(); wanted > 0;
         wanted -= kModelBufferFrames) {
      source.Render(buffer.data(), std::min<std::int64_t>(wanted, kModelBufferFrames));
    }
    heard_.Place(heard, first);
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

std::unique_ptr<SoundOutput> ContinueSilently(Clock& clock, FrameSource& source, std::int64_t frame,
                                              ClockTime heard_at) {
  auto output = std::make_unique<SilentOutput>(clock);
  output->StartFrom(source, frame, heard_at);
  return output;
}

}  // namespace vgashow
