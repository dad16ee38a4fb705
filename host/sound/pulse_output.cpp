#include "host/sound/pulse_output.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "music/music_rate.h"
#include "music/row_timeline.h"

namespace vgashow {
namespace {

constexpr std::size_t kFrameBytes = 4;
// A request is filled in writes of at most this many frames.
constexpr std::size_t kWriteFrames = 4096;

std::uint32_t BytesOf(ClockTime span) {
  return static_cast<std::uint32_t>(FramesIn(span)) * kFrameBytes;
}

// The main loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The loop's thread renders and writes the music and takes the readings of
// the playback clock: as SDL does for its audio thread, it asks for the
// highest priority among ordinary threads, so that a busy machine neither
// starves the stream nor delays its readings. Where that is not allowed it
// runs as it is.
void RaiseThisThreadsPriority() {
  constexpr int kHighestNice = -20;
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kHighestNice);
}

}  // namespace

PulseOutput::PulseOutput(Clock& clock) : clock_(clock) {}

std::unique_ptr<PulseOutput> PulseOutput::Connect(Clock& clock, std::string& failure) {
  std::unique_ptr<PulseOutput> output(new PulseOutput(clock));
  if (!output->ConnectContext()) {
    failure = output->failure_;
    return nullptr;
  }
  return output;
}

bool PulseOutput::ConnectContext() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) {
    failure_ = "no PulseAudio main loop";
    return false;
  }
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vgashow");
  if (context_ == nullptr) {
    failure_ = "no PulseAudio context";
    return false;
  }
  pa_context_set_state_callback(context_, &PulseOutput::OnContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    failure_ = pa_strerror(pa_context_errno(context_));
    return false;
  }
  if (pa_threaded_mainloop_start(loop_) < 0) {
    failure_ = "the PulseAudio main loop did not start";
    return false;
  }
  LoopLock lock(loop_);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) break;
    pa_threaded_mainloop_wait(loop_);
  }
  failure_ = pa_strerror(pa_context_errno(context_));
  return false;
}

PulseOutput::~PulseOutput() {
  if (loop_ != nullptr) {
    Stop();
    pa_threaded_mainloop_stop(loop_);
  }
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

bool PulseOutput::Start(FrameSource& source) {
  Stop();
  LoopLock lock(loop_);
  const pa_sample_spec spec{PA_SAMPLE_S16NE, kMusicRate, 2};
  stream_ = pa_stream_new(context_, "vgashow", &spec, nullptr);
  if (stream_ == nullptr) {
    failure_ = pa_strerror(pa_context_errno(context_));
    return false;
  }
  source_ = &source;
  origin_ = source.RenderedFrames();
  written_ = 0;
  last_write_at_ = clock_.Now();
  heard_.Clear();
  played_ = false;
  failed_.store(false);
  pa_stream_set_state_callback(stream_, &PulseOutput::OnStreamState, this);
  pa_stream_set_write_callback(stream_, &PulseOutput::OnWritable, this);
  pa_stream_set_underflow_callback(stream_, &PulseOutput::OnUnderflow, this);
  pa_stream_set_latency_update_callback(stream_, &PulseOutput::OnTiming, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = BytesOf(kBufferDepth);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = BytesOf(kRequest);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // Not forced monotonic: libpulse would hold on to a time interpolated
  // before the stream played; the heard clock keeps the answers in order.
  // Not interpolated either: libpulse's interpolation never goes back, so
  // after the stream ran dry it carried the old timeline on, ahead of what
  // is heard, for as long as it takes to adjust. The time of the
  // latest timing is a reading that can only come late, and the heard clock
  // follows the freshest of its readings, each taken as the timing comes.
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE |
                                              PA_STREAM_ADJUST_LATENCY | PA_STREAM_NOT_MONOTONIC);
  if (paused_) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    failure_ = pa_strerror(pa_context_errno(context_));
    Disconnect();
    return false;
  }
  while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    failure_ = pa_strerror(pa_context_errno(context_));
    Disconnect();
    return false;
  }
  return true;
}

void PulseOutput::Stop() {
  LoopLock lock(loop_);
  Disconnect();
}

// A corked stream's playback time stands still on the server, and so do the
// readings taken from it: the heard clock counts nothing of the pause.
void PulseOutput::SetPaused(bool paused) {
  LoopLock lock(loop_);
  if (paused_ == paused) return;
  paused_ = paused;
  if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
  if (pa_operation* operation = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr)) {
    pa_operation_unref(operation);
  }
}

// With the lock held. Once the callbacks are gone and the stream is
// disconnected, the loop calls nothing of ours for it again.
void PulseOutput::Disconnect() {
  if (stream_ != nullptr) {
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  source_ = nullptr;
}

// On the loop's thread, with its lock held. The playback time counts every
// frame of the stream, the lead of silence first. Until the server first
// passes the stream's data on to the sink it is no reading: a sink that had
// rendered far ahead before the stream came (an idle null sink renders two
// seconds) plays what it has first. Once the stream has played, a stream
// that runs dry holds its time, which is right: nothing more of it is heard.
void PulseOutput::ReadPlaybackTime() {
  if (stream_ == nullptr) return;
  const ClockTime now = clock_.Now();
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (timing == nullptr) return;
  if (timing->playing != 0) played_ = true;
  if (!played_) return;
  pa_usec_t usec = 0;
  if (pa_stream_get_time(stream_, &usec) != 0) return;
  const std::int64_t stream_frame =
      FramesIn(std::chrono::microseconds(static_cast<std::int64_t>(usec)));
  heard_.Place(now, origin_ - FramesIn(kLead) + stream_frame);
}

std::optional<std::int64_t> PulseOutput::HeardFrameAt(ClockTime at) {
  return heard_.FrameAt(at);
}

std::optional<ClockTime> PulseOutput::HeardTimeOf(std::int64_t frame) {
  return heard_.TimeOf(frame);
}

PulseOutput::Written PulseOutput::LastWrite() {
  LoopLock lock(loop_);
  return {origin_ - FramesIn(kLead) + written_, last_write_at_};
}

// On the loop's thread, with the lock held: the lead of silence, then the
// source's frames.
void PulseOutput::Write(std::size_t bytes) {
  if (!priority_raised_) {
    RaiseThisThreadsPriority();
    priority_raised_ = true;
  }
  const std::int64_t lead_frames = FramesIn(kLead);
  while (source_ != nullptr && bytes >= kFrameBytes) {
    std::size_t size = std::min(bytes, kWriteFrames * kFrameBytes);
    void* data = nullptr;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
    const auto frames = static_cast<std::int64_t>(size / kFrameBytes);
    if (frames == 0) {
      pa_stream_cancel_write(stream_);
      return;
    }
    auto* samples = static_cast<std::int16_t*>(data);
    const std::int64_t silent = std::clamp<std::int64_t>(lead_frames - written_, 0, frames);
    std::fill(samples, samples + 2 * silent, std::int16_t{0});
    if (frames > silent) source_->Render(samples + 2 * silent, frames - silent);
    const auto written_bytes = static_cast<std::size_t>(frames) * kFrameBytes;
    if (pa_stream_write(stream_, data, written_bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    written_ += frames;
    bytes -= std::min(bytes, written_bytes);
  }
  last_write_at_ = clock_.Now();
  ReadPlaybackTime();
}

std::string PulseOutput::Failure() const {
  LoopLock lock(loop_);
  return failure_;
}

void PulseOutput::CheckStates() {
  if (stream_ == nullptr || failed_.load()) return;
  const pa_context_state_t context = pa_context_get_state(context_);
  const pa_stream_state_t stream = pa_stream_get_state(stream_);
  if (PA_CONTEXT_IS_GOOD(context) && PA_STREAM_IS_GOOD(stream)) return;
  const int error = pa_context_errno(context_);
  failure_ = error != 0 ? pa_strerror(error) : "the stream ended";
  failed_.store(true);
}

void PulseOutput::OnContextState(pa_context*, void* self) {
  auto& output = *static_cast<PulseOutput*>(self);
  output.CheckStates();
  pa_threaded_mainloop_signal(output.loop_, 0);
}

void PulseOutput::OnStreamState(pa_stream*, void* self) {
  auto& output = *static_cast<PulseOutput*>(self);
  output.CheckStates();
  pa_threaded_mainloop_signal(output.loop_, 0);
}

void PulseOutput::OnWritable(pa_stream*, std::size_t bytes, void* self) {
  static_cast<PulseOutput*>(self)->Write(bytes);
}

// Fresh timing from the server.
void PulseOutput::OnTiming(pa_stream*, void* self) {
  static_cast<PulseOutput*>(self)->ReadPlaybackTime();
}

// The stream ran dry: what is heard from now on lags the readings so far.
void PulseOutput::OnUnderflow(pa_stream*, void* self) {
  auto& output = *static_cast<PulseOutput*>(self);
  ++output.underflows_;
  output.heard_.Restart();
}

}  // namespace vgashow
