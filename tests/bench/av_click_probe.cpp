// A bare window and a bare sound stream that flash white and click together,
// for measuring the recording path of av_sync_recorder on its own.
//
// Usage: av_click_probe [COUNT [BUFFER_FRAMES]]
//   (default 10 clicks, one a second, and 1,024-frame buffers as the show's)
// The window ("vgashow-click", 640x480) is black; the sound (SDL audio,
// 44,100 Hz stereo) is silence. The sound's latency is kept as the show's
// player keeps it (a reading of the sound server just after each buffer is
// handed over, the median of the latest), for 10 s before the first click.
// For each click a full-scale pulse of 2 ms is placed two buffers ahead of
// the newest, and the window turns white, through SDL's plain window
// framebuffer, at the moment the pulse's first frame is heard by that
// latency, reckoned from the handover before its own buffer. It turns black
// again 300 ms later. Prints, per click, when its sound was heard after its
// buffer was handed over.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "music/pulse_latency.h"

namespace {

constexpr int kRate = 44100;
constexpr int kDefaultBufferFrames = 1024;
constexpr int kClickFrames = kRate / 500;
constexpr auto kSettle = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

void SleepUntil(Clock::time_point deadline) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
  timespec until{};
  until.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
  until.tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

// What the audio callback shares with the main thread.
struct Stream {
  std::mutex mutex;
  std::condition_variable handed_over;
  std::int64_t frames_written = 0;
  // First frame of the click still to be written, or -1.
  std::int64_t click_frame = -1;
  Clock::time_point click_handed_at{};
  // The newest buffer: when it was handed over, its first frame and length.
  Clock::time_point last_handed_at{};
  std::int64_t last_first_frame = 0;
  int last_frames = 0;
};

void Fill(void* userdata, Uint8* bytes, int length) {
  auto& stream = *static_cast<Stream*>(userdata);
  const Clock::time_point handed_at = Clock::now();
  auto* samples = reinterpret_cast<std::int16_t*>(bytes);
  const int frames = length / 4;
  std::fill(samples, samples + 2 * frames, std::int16_t{0});
  std::lock_guard lock(stream.mutex);
  const std::int64_t first = stream.frames_written;
  if (stream.click_frame >= 0 && stream.click_frame < first + frames) {
    if (stream.click_frame >= first) stream.click_handed_at = handed_at;
    const std::int64_t from = std::max(first, stream.click_frame);
    const std::int64_t to = std::min(first + frames, stream.click_frame + kClickFrames);
    for (std::int64_t frame = from; frame < to; ++frame) {
      samples[2 * (frame - first)] = 32767;
      samples[2 * (frame - first) + 1] = 32767;
    }
    if (to == stream.click_frame + kClickFrames) stream.click_frame = -1;
  }
  stream.last_handed_at = handed_at;
  stream.last_first_frame = first;
  stream.last_frames = frames;
  stream.frames_written += frames;
  stream.handed_over.notify_all();
}

vgashow::ClockTime Since(Clock::time_point at) {
  return std::chrono::duration_cast<vgashow::ClockTime>(at.time_since_epoch());
}

std::chrono::nanoseconds SpanOfFrames(std::int64_t frames) {
  return std::chrono::nanoseconds(frames * 1'000'000'000 / kRate);
}

struct Handover {
  Clock::time_point at{};
  std::int64_t first_frame = 0;
  int frames = 0;
};

// The sound's latency as the show's player keeps it: one reading of the
// server just after each buffer is handed over and before the next, set
// against that handover, and the median of the latest readings.
class LatencyKeeper {
 public:
  LatencyKeeper(Stream& stream, vgashow::PulseLatencyProbe& probe)
      : stream_(stream), probe_(probe) {}

  // Waits for the next handover, takes a reading after it and returns it.
  Handover Next() {
    Handover handover;
    std::int64_t written = 0;
    {
      std::unique_lock lock(stream_.mutex);
      stream_.handed_over.wait(lock);
      handover = {stream_.last_handed_at, stream_.last_first_frame, stream_.last_frames};
      written = stream_.frames_written;
    }
    SleepUntil(handover.at + vgashow::FreshReadingAt(vgashow::ClockTime{0}));
    const Clock::time_point asked_at = Clock::now();
    const std::vector<vgashow::ClockTime> queued = probe_.QueuedLatencies();
    const Clock::time_point answered_at = Clock::now();
    bool same = false;
    {
      std::lock_guard lock(stream_.mutex);
      same = stream_.frames_written == written;
    }
    if (queued.size() == 1 && same) {
      if (const auto latency =
              vgashow::HandoverLatency({Since(handover.at), SpanOfFrames(handover.frames),
                                        Since(asked_at), Since(answered_at), queued.front()})) {
        estimates_.push_back(*latency);
        if (estimates_.size() > kReadingsKept) estimates_.erase(estimates_.begin());
      }
    }
    return handover;
  }

  std::optional<vgashow::ClockTime> Latency() const { return vgashow::MedianLatency(estimates_); }

 private:
  static constexpr std::size_t kReadingsKept = 101;
  Stream& stream_;
  vgashow::PulseLatencyProbe& probe_;
  std::vector<vgashow::ClockTime> estimates_;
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

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10;
  const int buffer_frames = argc > 2 ? std::atoi(argv[2]) : kDefaultBufferFrames;
  if (count < 1 || buffer_frames < 64 || buffer_frames > 8192) {
    std::fprintf(stderr, "usage: av_click_probe [COUNT [BUFFER_FRAMES (64 to 8192)]]\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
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
  Stream stream;
  SDL_AudioSpec wanted{};
  wanted.freq = kRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = static_cast<Uint16>(buffer_frames);
  wanted.callback = Fill;
  wanted.userdata = &stream;
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    std::fprintf(stderr, "av_click_probe: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }
  std::printf("audio driver %s, %d-frame buffers\n", SDL_GetCurrentAudioDriver(),
              static_cast<int>(obtained.samples));
  vgashow::PulseLatencyProbe probe;
  Paint(window, 0);
  SDL_PauseAudioDevice(device, 0);
  // The recorder finds the window and the stream settles first: for its
  // first seconds the server's figure and what the sink plays can lie
  // several milliseconds further apart than later on.
  LatencyKeeper keeper(stream, probe);
  const auto keep_reading_until = [&](Clock::time_point until) {
    while (Clock::now() < until) {
      Pump();
      keeper.Next();
    }
  };
  keep_reading_until(Clock::now() + kSettle);
  int status = 0;
  for (int click = 0; click < count; ++click) {
    // The click goes two buffers past the newest, so that its moment is
    // known, from the handover before its own, while it is still ahead: as
    // the show knows a row start before it comes.
    const Handover newest = keeper.Next();
    const std::int64_t click_frame = newest.first_frame + 2 * std::int64_t{newest.frames};
    {
      std::lock_guard lock(stream.mutex);
      stream.click_frame = click_frame;
    }
    const Handover before = keeper.Next();
    const std::optional<vgashow::ClockTime> latency = keeper.Latency();
    if (!latency || before.first_frame + before.frames > click_frame) {
      std::fprintf(stderr, "av_click_probe: the sound server gave no usable latency\n");
      status = 1;
      break;
    }
    const Clock::time_point heard =
        before.at + *latency + SpanOfFrames(click_frame - before.first_frame);
    SleepUntil(heard);
    Paint(window, 255);
    keep_reading_until(heard + std::chrono::milliseconds(300));
    Paint(window, 0);
    Clock::time_point handed_at{};
    {
      std::lock_guard lock(stream.mutex);
      handed_at = stream.click_handed_at;
    }
    std::printf("click %d heard %.2f ms after its buffer was handed over\n", click + 1,
                std::chrono::duration<double, std::milli>(heard - handed_at).count());
    keep_reading_until(heard + std::chrono::seconds(1));
  }
  SDL_CloseAudioDevice(device);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}
