#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace vgashow {

// A client of the PulseAudio server that libpulse reaches by default, the
// one SDL's pulseaudio driver plays to (PipeWire's PulseAudio interface
// answers alike). It asks the server how long the sound this process has
// handed over so far takes to be heard, which SDL itself does not tell.
class PulseLatencyProbe {
 public:
  // Connects at once; Connected() is false when no server answers.
  PulseLatencyProbe();
  ~PulseLatencyProbe();
  PulseLatencyProbe(const PulseLatencyProbe&) = delete;
  PulseLatencyProbe& operator=(const PulseLatencyProbe&) = delete;

  bool Connected() const;
  // For each playing (uncorked) stream of this process: from now until the
  // frame after the last one written is heard, the stream's queue on the
  // server plus the sink's own latency. Empty when none plays or the server
  // does not answer within a quarter of a second.
  std::vector<ClockTime> QueuedLatencies();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// One reading of the probe set against the last buffer the player handed
// over: when it was handed over and how many frames it held, and when the
// reading was asked for and answered. Returns how long after its handover
// the first frame of that buffer is heard (never less than 0), or nothing
// when the reading cannot be placed: it took too long, it may have been
// taken before the buffer reached the server, or so long after that the
// server's figure may have gone stale.
struct LatencyReading {
  ClockTime handed_at{0};
  ClockTime buffer_span{0};
  ClockTime asked_at{0};
  ClockTime answered_at{0};
  ClockTime queued{0};
};
std::optional<ClockTime> HandoverLatency(const LatencyReading& reading);

// When to ask about a buffer handed over at `handed_at`, so that the
// reading is placed.
ClockTime FreshReadingAt(ClockTime handed_at);

// The middle of the estimates (the lower middle of an even count), which a
// stray reading does not move; empty for none.
std::optional<ClockTime> MedianLatency(std::vector<ClockTime> estimates);

}  // namespace vgashow
