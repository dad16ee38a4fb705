/*
 * Asks the PulseAudio server, over a connection separate from the player's, how much sound is
 * still queued for this process. The constructor connects and waits for the ready state;
 * QueuedLatencies then sends one listing request and collects the replies. There is no extra
 * thread: callbacks run only while RunUntil turns the main loop, so they can write to a local
 * object of the caller without a lock.
 */
#include "support/pulse_server_query.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <unistd.h>

#include <string>

namespace vgashow::testing {
namespace {

constexpr auto kAnswerLimit = std::chrono::milliseconds(250);

struct SinkInputQuery {
  std::string process_id = std::to_string(::getpid());
  std::vector<std::chrono::nanoseconds> latencies;
  bool done = false;
};

// libpulse calls this once for each stream and once more with a nonzero eol, positive at the end
// of the list and negative on an error. Both finish the query.
void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  auto& query = *static_cast<SinkInputQuery*>(userdata);
  if (eol != 0 || info == nullptr) {
    query.done = true;
    return;
  }
  const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  if (process == nullptr || query.process_id != process || info->corked != 0) return;
  // Both parts are in microseconds: 20,000 queued plus 15,000 in the sink gives 35 ms.
  const pa_usec_t usec = info->buffer_usec + info->sink_usec;
  query.latencies.push_back(std::chrono::microseconds(static_cast<std::int64_t>(usec)));
}

}  // namespace

struct PulseServerQuery::Connection {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool ready = false;

  // The context works through the loop's API, so it has to go before the loop is freed. Either may
  // be null when the constructor gave up early.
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
    // One deadline covers the whole wait. The remaining time is worked out anew each round, so a
    // stream of unrelated events cannot stretch it; at most 250,000 microseconds, it fits an int.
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

PulseServerQuery::PulseServerQuery() : connection_(std::make_unique<Connection>()) {
  Connection& c = *connection_;
  c.loop = pa_mainloop_new();
  if (c.loop == nullptr) return;
  c.context = pa_context_new(pa_mainloop_get_api(c.loop), "vgashow test query");
  if (c.context == nullptr) return;
  // The flag keeps libpulse from starting a server just for the test. Each early return leaves
  // `ready` false.
  if (pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  c.ready = c.RunUntil([&c] { return pa_context_get_state(c.context) == PA_CONTEXT_READY; });
}

PulseServerQuery::~PulseServerQuery() = default;

bool PulseServerQuery::Connected() const {
  return connection_->ready;
}

std::vector<std::chrono::nanoseconds> PulseServerQuery::QueuedLatencies() {
  Connection& c = *connection_;
  if (!c.ready) return {};
  SinkInputQuery query;
  pa_operation* operation = pa_context_get_sink_input_info_list(c.context, &OnSinkInput, &query);
  if (operation == nullptr) return {};
  const bool answered = c.RunUntil([&query] { return query.done; });
  // The callback holds a pointer to the local `query`, so an unanswered request must be cancelled
  // before that object goes out of scope.
  if (!answered) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  if (!answered) return {};
  return query.latencies;
}

}  // namespace vgashow::testing
