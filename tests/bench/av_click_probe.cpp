// A bare window and a bare sound stream that flash white and click together,
// for measuring the recording path of av_sync_recorder on its own.
//
// Usage: av_click_probe [COUNT [BUFFER_FRAMES]]
//   (default 10 clicks, one a second, and 1,024-frame buffers as the show's)
// The window ("vgashow-click", 640x480) is black; the sound (SDL audio,
// 44,100 Hz stereo) is silence. For each click a
// full-scale pulse of 2 ms goes into the next buffer the device asks for;
// the sound server is then asked how long the sound written so far takes to
// be heard, and the window turns white, through SDL's plain window
// framebuffer, at the moment the pulse's first frame is heard. It turns
// black again 300 ms later. Prints, per click, when its sound was heard
// after its buffer was handed over.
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
  bool click_wanted = false;
  std::int64_t frames_written = 0;
  std::int64_t click_frame = -1;  // first frame of the last click written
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
  if (stream.click_wanted) {
    stream.click_wanted = false;
    for (int k = 0; k < std::min(kClickFrames, frames); ++k) {
      samples[2 * k] = 32767;
      samples[2 * k + 1] = 32767;
    }
    stream.click_frame = stream.frames_written;
    stream.click_handed_at = handed_at;
  }
  stream.last_handed_at = handed_at;
  stream.last_first_frame = stream.frames_written;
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

// When the click's first frame is heard, placed as the show's player places
// its own sound: one reading of the server taken just after the newest
// buffer was handed over and before the next, set against that handover.
std::optional<Clock::time_point> ClickHeardAt(Stream& stream, vgashow::PulseLatencyProbe& probe) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::int64_t written_before = 0;
    Clock::time_point handed_at{};
    {
      std::unique_lock lock(stream.mutex);
      stream.handed_over.wait(lock);
      written_before = stream.frames_written;
      handed_at = stream.last_handed_at;
    }
    SleepUntil(handed_at + vgashow::FreshReadingAt(vgashow::ClockTime{0}));
    const Clock::time_point asked_at = Clock::now();
    const std::vector<vgashow::ClockTime> queued = probe.QueuedLatencies();
    const Clock::time_point answered_at = Clock::now();
    std::lock_guard lock(stream.mutex);
    if (queued.size() != 1 || stream.frames_written != written_before) continue;
    const std::optional<vgashow::ClockTime> latency =
        vgashow::HandoverLatency({Since(stream.last_handed_at), SpanOfFrames(stream.last_frames),
                                  Since(asked_at), Since(answered_at), queued.front()});
    if (!latency) continue;
    return stream.last_handed_at + *latency +
           SpanOfFrames(stream.click_frame - stream.last_first_frame);
  }
  return std::nullopt;
}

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
  Clock::time_point next = Clock::now() + kSettle;
  int status = 0;
  for (int click = 0; click < count; ++click) {
    while (Clock::now() < next) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
      std::lock_guard lock(stream.mutex);
      stream.click_wanted = true;
    }
    Clock::time_point handed_at{};
    const std::optional<Clock::time_point> heard = ClickHeardAt(stream, probe);
    {
      std::lock_guard lock(stream.mutex);
      handed_at = stream.click_handed_at;
    }
    if (!heard) {
      std::fprintf(stderr, "av_click_probe: the sound server gave no usable latency\n");
      status = 1;
      break;
    }
    SleepUntil(*heard);
    Paint(window, 255);
    std::printf("click %d heard %.2f ms after its buffer was handed over\n", click + 1,
                std::chrono::duration<double, std::milli>(*heard - handed_at).count());
    SleepUntil(*heard + std::chrono::milliseconds(300));
    Paint(window, 0);
    next = *heard + std::chrono::seconds(1);
  }
  SDL_CloseAudioDevice(device);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}
