#pragma once

#include <chrono>
#include <memory>
#include <vector>

namespace vgashow::testing {

// A client of the PulseAudio server that libpulse reaches by default, of its
// own, that asks the server about the streams of this process: a reading
// that takes nothing from the player's own timing.
class PulseServerQuery {
 public:
  // Connects at once; Connected() is false when no server answers.
  PulseServerQuery();
  ~PulseServerQuery();
  PulseServerQuery(const PulseServerQuery&) = delete;
  PulseServerQuery& operator=(const PulseServerQuery&) = delete;

  bool Connected() const;
  // For each playing (uncorked) stream of this process: from now until the
  // frame after the last one written is heard, the stream's queue on the
  // server plus the sink's own latency. Empty when none plays or the server
  // does not answer within a quarter of a second.
  std::vector<std::chrono::nanoseconds> QueuedLatencies();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace vgashow::testing
