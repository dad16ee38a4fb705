// A bare window and a bare sound stream that flash white and click together,
// for measuring the recording path of av_sync_recorder on its own. It shares
// no code with the show: the window is SDL's plain framebuffer, the sound a
// PulseAudio playback stream of its own.
//
// Usage: av_click_probe [COUNT [BUFFER_MS]]
//   (default 10 clicks, about one a second, and a stream buffered 200 ms
//   end to end, as deep as the show's)
// The window ("vgashow-click", 640x480) is black; the stream (44,100 Hz
// stereo) plays silence. For each click a full-scale pulse of 2 ms is
// written after what is queued, and the window turns white so that the
// paint is done at the moment the server's playback clock of this stream,
// pa_stream_get_time() with automatic timing updates and interpolation,
// reaches the pulse's first frame: the paint starts that clock's reading
// before it by the median time a paint of the window takes here (measured
// while the stream settles). It turns black again 300 ms later. Prints, per
// click, when the paint was done after that moment.
#include <SDL.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measure/pulse_connection.h"
#include "music/music_rate.h"

namespace {

using vgashow::measure::PulseConnection;

constexpr int kRate = vgashow::kMusicRate;
constexpr std::int64_t kClickFrames = kRate / 500;
constexpr auto kSettle = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A playback stream on a threaded main loop. The write callback writes
// silence, and the click where asked.
class ClickStream {
 public:
  ClickStream(int buffer_ms) : connection_("av_click_probe") {
    if (!connection_.Ready()) return;
    pa_threaded_mainloop_lock(connection_.Loop());
    Connect(buffer_ms);
    pa_threaded_mainloop_unlock(connection_.Loop());
  }
  ClickStream(const ClickStream&) = delete;
  ClickStream& operator=(const ClickStream&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Failure() const { return failure_; }

  // Puts a click right after what has been written; returns its first frame.
  std::int64_t Click() {
    pa_threaded_mainloop_lock(connection_.Loop());
    click_frame_ = written_;
    const std::int64_t frame = click_frame_;
    pa_threaded_mainloop_unlock(connection_.Loop());
    return frame;
  }

  // The stream frame the server's playback clock is at now; nothing before
  // it has timing.
  std::optional<std::int64_t> PlayedFrame() {
    pa_threaded_mainloop_lock(connection_.Loop());
    pa_usec_t usec = 0;
    const bool known = pa_stream_get_time(connection_.Stream(), &usec) == 0;
    pa_threaded_mainloop_unlock(connection_.Loop());
    if (!known) return std::nullopt;
    return static_cast<std::int64_t>(usec) * kRate / 1'000'000;
  }

  int Underflows() const { return underflows_; }

 private:
  void Connect(int buffer_ms) {
    const pa_sample_spec spec{PA_SAMPLE_S16NE, kRate, 2};
    if (!connection_.NewStream("av_click_probe", spec)) {
      failure_ = connection_.Error();
      return;
    }
    pa_stream_set_state_callback(connection_.Stream(), &Signal, this);
    pa_stream_set_write_callback(connection_.Stream(), &OnWritable, this);
    pa_stream_set_underflow_callback(connection_.Stream(), &OnUnderflow, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(kRate * buffer_ms / 1000 * 4);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(kRate / 50 * 4);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(connection_.Stream(), nullptr, &attr, flags, nullptr, nullptr) <
        0) {
      failure_ = connection_.Error();
      return;
    }
    ready_ = connection_.AwaitStream();
    if (!ready_) failure_ = connection_.Error();
  }

  void Write(std::size_t bytes) {
    std::vector<std::int16_t> samples(bytes / 2, 0);
    const auto frames = static_cast<std::int64_t>(bytes / 4);
    if (click_frame_ >= 0) {
      const std::int64_t from = std::max(written_, click_frame_);
      const std::int64_t to = std::min(written_ + frames, click_frame_ + kClickFrames);
      for (std::int64_t frame = from; frame < to; ++frame) {
        samples[2 * static_cast<std::size_t>(frame - written_)] = 32767;
        samples[2 * static_cast<std::size_t>(frame - written_) + 1] = 32767;
      }
      if (to == click_frame_ + kClickFrames) click_frame_ = -1;
    }
    pa_stream_write(connection_.Stream(), samples.data(), static_cast<std::size_t>(frames) * 4,
                    nullptr, 0, PA_SEEK_RELATIVE);
    written_ += frames;
  }

  static void Signal(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<ClickStream*>(self)->connection_.Loop(), 0);
  }
  static void OnWritable(pa_stream*, std::size_t bytes, void* self) {
    static_cast<ClickStream*>(self)->Write(bytes);
  }
  static void OnUnderflow(pa_stream*, void* self) {
    ++static_cast<ClickStream*>(self)->underflows_;
  }

  PulseConnection connection_;
  bool ready_ = false;
  std::string failure_ = "no sound server";
  // With the loop's lock held.
  std::int64_t written_ = 0;
  std::int64_t click_frame_ = -1;
  int underflows_ = 0;
};

void Paint(SDL_Window* window, Uint8 level) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, level, level, level));
  SDL_UpdateWindowSurface(window);
}

void Pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
  }
}

// Keeps the window's events going until `until`, painting it black every
// 50 ms; returns the median time a paint took.
double PaintBlackUntil(SDL_Window* window, Clock::time_point until) {
  std::vector<double> paint_ms;
  while (Clock::now() < until) {
    Pump();
    const Clock::time_point started = Clock::now();
    Paint(window, 0);
    paint_ms.push_back(MsBetween(started, Clock::now()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (paint_ms.empty()) return 0;
  std::nth_element(paint_ms.begin(),
                   paint_ms.begin() + static_cast<std::ptrdiff_t>(paint_ms.size() / 2),
                   paint_ms.end());
  return paint_ms[paint_ms.size() / 2];
}

// Keeps the window's events going until `until`.
void PumpUntil(Clock::time_point until) {
  while (Clock::now() < until) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits until the playback clock reaches `frame`: sleeps most of the way,
// then looks every tenth of a millisecond. Returns when it was seen there.
std::optional<Clock::time_point> WaitUntilPlayed(ClickStream& stream, std::int64_t frame) {
  if (frame < 0) return Clock::now();
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < give_up) {
    const std::optional<std::int64_t> played = stream.PlayedFrame();
    if (played && *played >= frame) return Clock::now();
    const std::int64_t ahead = played ? frame - *played : kRate / 100;
    const auto ahead_us = ahead * 1'000'000 / kRate;
    if (ahead_us > 3000) {
      Pump();
      std::this_thread::sleep_for(std::chrono::microseconds(ahead_us - 2000));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10;
  const int buffer_ms = argc > 2 ? std::atoi(argv[2]) : 200;
  if (count < 1 || buffer_ms < 10 || buffer_ms > 2000) {
    std::fprintf(stderr, "usage: av_click_probe [COUNT [BUFFER_MS (10 to 2000)]]\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "av_click_probe: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("vgashow-click", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_SHOWN);
  if (window == nullptr) {
    std::fprintf(stderr, "av_click_probe: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  int status = 0;
  {
    ClickStream stream(buffer_ms);
    if (!stream.Ready()) {
      std::fprintf(stderr, "av_click_probe: no playback stream: %s\n", stream.Failure().c_str());
      status = 1;
    } else {
      std::printf("PulseAudio playback stream, %d ms end to end\n", buffer_ms);
      // The recorder finds the window and the stream settles first.
      const double paint_ms = PaintBlackUntil(window, Clock::now() + kSettle);
      const auto paint_frames = static_cast<std::int64_t>(paint_ms * kRate / 1000.0);
      std::printf("a paint of the window takes %.2f ms (median)\n", paint_ms);
      for (int click = 0; click < count && status == 0; ++click) {
        const std::int64_t frame = stream.Click();
        if (!WaitUntilPlayed(stream, frame - paint_frames)) {
          std::fprintf(stderr, "av_click_probe: the playback clock did not reach the click\n");
          status = 1;
          break;
        }
        Paint(window, 255);
        const Clock::time_point painted = Clock::now();
        const std::int64_t played = stream.PlayedFrame().value_or(frame);
        std::printf("click %d: flash painted %+.2f ms after its first frame was played\n",
                    click + 1, static_cast<double>(played - frame) * 1000.0 / kRate);
        PumpUntil(painted + std::chrono::milliseconds(300));
        Paint(window, 0);
        PumpUntil(painted + std::chrono::milliseconds(1000));
      }
      std::printf("underflows of the probe's stream: %d\n", stream.Underflows());
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}
