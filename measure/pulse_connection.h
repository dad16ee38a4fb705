#pragma once

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

namespace vgashow::measure {

// A connection to the sound server on a threaded main loop of its own, on
// which a measuring tool's one stream lives. The stream's owner releases its
// stream after Stop() and before the connection goes.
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
  pa_context* Context() const { return context_; }

 private:
  static void WakeOnContext(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
  bool ready_ = false;
};

}  // namespace vgashow::measure
