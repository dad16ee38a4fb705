// The whole show live, as vgashow plays it (window, real clock, sound through
// SDL), in the current folder, and what it cost: CPU seconds per second of
// show for the process and per thread (the show, the presenter on the main
// thread, the audio callback, the rest), presents per second, copies to the
// Screen that missed their slot against the pacing, the main thread's time
// per present, and peak resident memory. Needs a display (e.g. Xvfb) and the four data files here.
//   live_show_bench        (prints one "figure: value" line per figure)
#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/sdl/sdl_host.h"
#include "music/openmpt_music.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard_capture.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/stop_signal.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "support/music_rig.h"

namespace {

struct ThreadTime {
  std::string name;
  double cpu_s = 0;
};

// utime + stime of every thread of this process, by thread id.
std::map<int, ThreadTime> ThreadTimes() {
  std::map<int, ThreadTime> times;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return times;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ThreadTime time;
    time.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Fields after the name: state is the first; utime and stime are the
    // 12th and 13th.
    double utime = 0;
    double stime = 0;
    for (int n = 1; n <= 13 && rest >> field; ++n) {
      if (n == 12) utime = std::stod(field);
      if (n == 13) stime = std::stod(field);
    }
    time.cpu_s = (utime + stime) / tick;
    times[std::atoi(entry->d_name)] = time;
  }
  closedir(tasks);
  return times;
}

double PeakMemoryMib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

int main() {
  using namespace vgashow;
  StdioConsole console;
  const Settings settings = ReadSettings(SettingsReader::kLive, console);
  StopSignal stop;
  SdlHost host(stop, settings.window);
  RealClock clock;
  Display display(host.Backend());
  Platform platform(display, clock, console, stop, settings.pacing);
  OpenMptMusic music(clock, nullptr, testing::EnvironmentSoundOutput());
  music.SetScreenDelay([&host] { return host.ScreenDelay(); });
  NoKeyboard keyboard;
  double show_s = 0;
  std::map<int, ThreadTime> at_end;
  int show_thread = 0;
  const int code = host.Run([&] {
    return RunShow(platform, music, keyboard, [&](Machine& machine) {
      pthread_setname_np(pthread_self(), "show");
      show_thread = static_cast<int>(gettid());
      const auto start = std::chrono::steady_clock::now();
      ShowScript(machine);
      show_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Read while every thread still runs: the audio callback's thread
      // ends with the music.
      at_end = ThreadTimes();
    });
  });
  if (code != 0 || show_s <= 0) {
    std::printf("the show did not run to its end (exit code %d)\n", code);
    return 1;
  }
  double all = 0;
  double presenter = 0;
  double show = 0;
  double audio = 0;
  for (const auto& [tid, time] : at_end) {
    all += time.cpu_s;
    if (tid == static_cast<int>(getpid())) {
      presenter += time.cpu_s;
    } else if (tid == show_thread) {
      show += time.cpu_s;
    } else if (time.name.rfind("SDLAudio", 0) == 0) {
      audio += time.cpu_s;
    }
  }
  const PresentFigures presents = host.Figures();
  std::printf("show seconds: %.1f\n", show_s);
  std::printf("video driver: %s, renderer: %s\n", presents.video_driver.c_str(),
              presents.renderer.c_str());
  std::printf("cpu all: %.4f s/s\n", all / show_s);
  std::printf("cpu show thread: %.4f s/s\n", show / show_s);
  std::printf("cpu presenter (main thread): %.4f s/s\n", presenter / show_s);
  std::printf("cpu audio thread: %.4f s/s\n", audio / show_s);
  std::printf("cpu other threads: %.4f s/s\n", (all - show - presenter - audio) / show_s);
  std::printf("threads: %zu\n", at_end.size());
  std::printf("presents per second: %.1f\n", static_cast<double>(presents.presents) / show_s);
  // Wall time on the main thread per present: drawing (the DAC, the scale,
  // the upload) and all of it up to the present call's return.
  std::printf(
      "present: draw %.3f ms, whole %.3f ms (medians of the last ones); "
      "draw %.1f s, whole %.1f s in all\n",
      presents.median_draw_ms, presents.median_present_ms, presents.total_draw_ms / 1000,
      presents.total_present_ms / 1000);
  std::printf("copies to the screen: %lld, late against the pacing: %lld\n",
              static_cast<long long>(platform.Pacing().copies),
              static_cast<long long>(platform.Pacing().late));
  std::printf("peak memory: %.1f MiB\n", PeakMemoryMib());
  return 0;
}
