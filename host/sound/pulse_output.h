#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "music/heard_clock.h"
#include "music/sound_output.h"
#include "platform/clock.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace vgashow {

// A playback stream of its own on the PulseAudio server that libpulse
// reaches by default (PipeWire's PulseAudio interface answers alike), on a
// threaded main loop, with the server's timing updated automatically and
// interpolated in between. The frame heard is the stream's playback time,
// pa_stream_get_time(): the server's read index less the sink's latency, so
// whatever sits in buffers on the way is counted, and the buffer can be as
// deep as robustness needs without moving the sync. The loop's thread reads
// it whenever it writes (every request) and whenever fresh timing comes;
// the show's queries only look at the heard clock, so that they never wait
// for the loop's lock.
class PulseOutput final : public SoundOutput {
 public:
  // End to end: from a frame written to it being heard, asked of the
  // server; the stream asks for more whenever this much less one request
  // is queued.
  static constexpr ClockTime kBufferDepth = Milliseconds(200);
  static constexpr ClockTime kRequest = Milliseconds(20);
  // Silence before the source's first frame: once the stream plays, the
  // moment that frame will be heard is known this far ahead, so that the
  // show can meet it with its first picture.
  static constexpr ClockTime kLead = Milliseconds(60);

  // Connects to the server; nullptr with the reason in `failure` when none
  // answers. Never starts a server.
  static std::unique_ptr<PulseOutput> Connect(Clock& clock, std::string& failure);
  ~PulseOutput() override;
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  bool Start(FrameSource& source) override;
  void Stop() override;
  std::optional<std::int64_t> HeardFrameAt(ClockTime at) override;
  std::optional<ClockTime> HeardTimeOf(std::int64_t frame) override;
  bool Audible() const override { return true; }
  bool Measured() const override { return true; }
  std::string Failure() const override { return failure_; }

  // What has been handed to the server: the source frame after the last
  // one written, and when that write was made. For a check against the
  // server's own figures.
  struct Written {
    std::int64_t end_frame = 0;
    ClockTime at{0};
  };
  Written LastWrite();
  // Times the server found the stream empty while it played.
  int Underflows() const { return underflows_.load(); }

 private:
  explicit PulseOutput(Clock& clock);
  bool ConnectContext();
  void ReadPlaybackTime();
  void Write(std::size_t bytes);
  void Disconnect();
  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWritable(pa_stream* stream, std::size_t bytes, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnTiming(pa_stream* stream, void* self);

  Clock& clock_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string failure_;

  // With the main loop's lock held.
  FrameSource* source_ = nullptr;
  std::int64_t origin_ = 0;   // the source frame that follows the lead
  std::int64_t written_ = 0;  // stream frames, the lead included
  ClockTime last_write_at_{0};
  bool played_ = false;  // the server has passed the stream on to the sink
  bool priority_raised_ = false;

  SharedHeardClock heard_;
  std::atomic<int> underflows_{0};
};

}  // namespace vgashow
