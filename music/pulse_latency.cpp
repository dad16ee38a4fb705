#include "music/pulse_latency.h"

#include <poll.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace vgashow {
namespace {

// A reading is placed only when the server answered this quickly, so that
// the moment it describes is known to within a millisecond.
constexpr ClockTime kLongestRoundTrip = Milliseconds(2);
// SDL writes a buffer to the server right after the callback that filled it
// returns; a reading this long after the handover sees it written.
constexpr ClockTime kWriteSettled = Milliseconds(3);
// The server's figure moves in steps of its own rendering quantum between
// writes (on a null sink, a quarter of a 1,024-frame buffer at a time), so
// only a reading taken this soon after the write is placed.
constexpr ClockTime kFreshFor = Milliseconds(3);
constexpr auto kAnswerLimit = std::chrono::milliseconds(250);

}  // namespace

struct PulseLatencyProbe::Connection {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool ready = false;

  ~Connection() {
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop != nullptr) pa_mainloop_free(loop);
  }

  // Runs the loop until `done` holds or the limit passes; false then, or
  // when the connection failed.
  template <typename Done>
  bool RunUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (!done()) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      const auto left_us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      if (pa_mainloop_prepare(loop, static_cast<int>(left_us)) < 0) return false;
      if (pa_mainloop_poll(loop) < 0) return false;
      if (pa_mainloop_dispatch(loop) < 0) return false;
    }
    return true;
  }
};

PulseLatencyProbe::PulseLatencyProbe() : connection_(std::make_unique<Connection>()) {
  Connection& c = *connection_;
  c.loop = pa_mainloop_new();
  if (c.loop == nullptr) return;
  c.context = pa_context_new(pa_mainloop_get_api(c.loop), "vgashow latency probe");
  if (c.context == nullptr) return;
  // Never start a server of our own: only the one the sound goes to counts.
  if (pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  c.ready = c.RunUntil([&c] { return pa_context_get_state(c.context) == PA_CONTEXT_READY; });
}

PulseLatencyProbe::~PulseLatencyProbe() = default;

bool PulseLatencyProbe::Connected() const {
  return connection_->ready;
}

namespace {

struct SinkInputQuery {
  std::string process_id = std::to_string(::getpid());
  std::vector<ClockTime> latencies;
  bool done = false;
};

void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  auto& query = *static_cast<SinkInputQuery*>(userdata);
  if (eol != 0 || info == nullptr) {
    query.done = true;
    return;
  }
  const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  if (process == nullptr || query.process_id != process || info->corked != 0) return;
  const pa_usec_t usec = info->buffer_usec + info->sink_usec;
  query.latencies.push_back(std::chrono::microseconds(static_cast<std::int64_t>(usec)));
}

}  // namespace

std::vector<ClockTime> PulseLatencyProbe::QueuedLatencies() {
  Connection& c = *connection_;
  if (!c.ready) return {};
  SinkInputQuery query;
  pa_operation* operation = pa_context_get_sink_input_info_list(c.context, &OnSinkInput, &query);
  if (operation == nullptr) return {};
  const bool answered = c.RunUntil([&query] { return query.done; });
  if (!answered) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  if (!answered) return {};
  return query.latencies;
}

// The server's figure holds at some moment between the question and the
// answer, taken as their middle. The frame after the buffer's last is heard
// `queued` after that moment, so the buffer's first frame is heard one
// buffer earlier.
std::optional<ClockTime> HandoverLatency(const LatencyReading& reading) {
  if (reading.answered_at - reading.asked_at > kLongestRoundTrip) return std::nullopt;
  const ClockTime after_handover = reading.asked_at - reading.handed_at;
  if (after_handover < kWriteSettled || after_handover >= kWriteSettled + kFreshFor) {
    return std::nullopt;
  }
  const ClockTime middle = reading.asked_at + (reading.answered_at - reading.asked_at) / 2;
  // Nothing is heard before it is handed over: a figure a little short of
  // that is the reading's own imprecision.
  return std::max(ClockTime{0}, middle + reading.queued - reading.buffer_span - reading.handed_at);
}

ClockTime FreshReadingAt(ClockTime handed_at) {
  return handed_at + kWriteSettled + kFreshFor / 4;
}

std::optional<ClockTime> MedianLatency(std::vector<ClockTime> estimates) {
  if (estimates.empty()) return std::nullopt;
  const auto middle = estimates.begin() + static_cast<std::ptrdiff_t>((estimates.size() - 1) / 2);
  std::nth_element(estimates.begin(), middle, estimates.end());
  return *middle;
}

}  // namespace vgashow
