#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace vgashow::measure {

// A connection to the sound server on a threaded main loop of its own, and
// the one stream a measuring tool keeps on it: the loop stops before the
// stream and the context are released.
class PulseConnection {
 public:
  explicit PulseConnection(const char* name) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, &WakeOnContext, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    if (pa_threaded_mainloop_start(loop_) < 0) return;
    running_ = true;
    pa_threaded_mainloop_lock(loop_);
    while (pa_context_get_state(context_) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      pa_threaded_mainloop_wait(loop_);
    }
    ready_ = pa_context_get_state(context_) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(loop_);
  }
  ~PulseConnection() {
    Stop();
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // The loop's thread ends: no callback runs after this.
  void Stop() {
    if (running_) pa_threaded_mainloop_stop(loop_);
    running_ = false;
  }

  bool Ready() const { return ready_; }
  pa_threaded_mainloop* Loop() const { return loop_; }
  pa_stream* Stream() const { return stream_; }
  // The server's word for the last failure.
  const char* Error() const { return pa_strerror(pa_context_errno(context_)); }

  // With the loop's lock held: the connection's stream made, not yet
  // connected; false when the server refuses it.
  bool NewStream(const char* name, const pa_sample_spec& spec) {
    stream_ = pa_stream_new(context_, name, &spec, nullptr);
    return stream_ != nullptr;
  }
  // With the loop's lock held, after the stream's connect call: waits until
  // it is connected; false when it failed. The stream's state callback must
  // wake the loop.
  bool AwaitStream() {
    while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
    return pa_stream_get_state(stream_) == PA_STREAM_READY;
  }

 private:
  static void WakeOnContext(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool running_ = false;
  bool ready_ = false;
};

}  // namespace vgashow::measure
