// Plays a module live through SDL and prints what is known of the output
// latency: the audio driver SDL took, the device buffer it gave, the one
// device buffer the heard position used to assume, the sound server's own
// figures for this process's stream (its queue plus the sink's latency,
// read every 7 ms), and the latency the music system settled on.
// Usage: pulse_latency_bench [module] [seconds]   (default: the default
// show's module, 4 s). Run it against the server the sound should go to
// (PULSE_SERVER, SDL_AUDIODRIVER).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "music/openmpt_music.h"
#include "music/pulse_latency.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"

namespace {

double Ms(vgashow::ClockTime span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vgashow;
  const std::string module =
      argc > 1 && *argv[1] != '\0' ? argv[1] : std::string(VGASHOW_DEFAULT_MODULE);
  const double seconds = argc > 2 ? std::atof(argv[2]) : 4.0;
  RealClock clock;
  StopSignal stop;
  OpenMptMusic music(clock);
  music.MusicInit();
  if (!music.HasDevice()) {
    std::printf("no sound device\n");
    return 1;
  }
  const ClockTime model = music.Latency();
  std::vector<std::pair<double, std::int64_t>> handovers;
  std::mutex handover_mutex;
  music.ObserveBuffers([&](ClockTime at, std::int64_t first, int) {
    std::lock_guard lock(handover_mutex);
    handovers.emplace_back(Ms(at), first);
  });
  const ModuleHandle handle = music.MusicLoadModule(module.c_str());
  music.MusicPlayModule(handle);
  PulseLatencyProbe probe;
  std::vector<double> queued_ms;
  const ClockTime end =
      clock.Now() + std::chrono::duration_cast<ClockTime>(std::chrono::duration<double>(seconds));
  for (ClockTime next = clock.Now(); next < end; next += Milliseconds(7)) {
    clock.SleepUntil(next, stop);
    const ClockTime asked_at = clock.Now();
    const std::vector<ClockTime> readings = probe.QueuedLatencies();
    const ClockTime answered_at = clock.Now();
    for (const ClockTime queued : readings) {
      queued_ms.push_back(Ms(queued));
      if (std::getenv("PULSE_LATENCY_TRACE") != nullptr) {
        std::lock_guard lock(handover_mutex);
        const double since = handovers.empty() ? 0 : Ms(asked_at) - handovers.back().first;
        std::printf("%.1f\tsince handover %.2f\tqueued %.2f\tround trip %.2f\tlatency %.2f\n",
                    Ms(asked_at), since, Ms(queued), Ms(answered_at - asked_at),
                    Ms(music.Latency()));
      }
    }
  }
  const ClockTime settled = music.Latency();
  const char* driver = SDL_GetCurrentAudioDriver();
  std::printf("audio driver: %s\n", driver != nullptr ? driver : "none");
  music.MusicClose();
  if (std::getenv("PULSE_LATENCY_TRACE") != nullptr) {
    for (std::size_t k = 0; k < std::min<std::size_t>(handovers.size(), 80); ++k) {
      std::printf("handover %.1f ms frame %lld\n", handovers[k].first,
                  static_cast<long long>(handovers[k].second));
    }
  }

  std::printf("one device buffer (the old model): %.2f ms\n", Ms(model));
  std::printf("server latency asked for: %s\n", music.AsksServerLatency() ? "yes" : "no");
  if (!queued_ms.empty()) {
    std::sort(queued_ms.begin(), queued_ms.end());
    std::printf(
        "server's queue + sink latency, %zu readings: min %.2f ms, median %.2f ms, max %.2f ms\n",
        queued_ms.size(), queued_ms.front(), queued_ms[queued_ms.size() / 2], queued_ms.back());
  } else {
    std::printf("server's queue + sink latency: no readings (no PulseAudio server or stream)\n");
  }
  std::printf("latency settled on: %.2f ms (one device buffer was off by %+.2f ms)\n", Ms(settled),
              Ms(model - settled));
  return 0;
}
