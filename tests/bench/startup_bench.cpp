// Prints the two start-up figures of the live show:
//  1. from the start of the vgashow process to its first console line
//     (the show waits for nothing before it), and
//  2. from the end of the last start-up pause to the first picture
//     presented in the window after the 640x480 mode set (the show waits
//     for nothing in between either).
// Usage: startup_bench [path to vgashow]. The second figure needs a display
// (DISPLAY); without one it is left out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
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
#include "support/music_rig.h"
#include "support/show_files.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;
using vgashow::ClockTime;

double Ms(Steady::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

struct Summary {
  double median = 0;
  double worst = 0;
};

Summary Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return {};
  return {samples[samples.size() / 2], samples.back()};
}

// One run of the real program: the time from spawning it to the first byte
// on its standard output. The program is stopped by SIGTERM afterwards.
std::optional<double> TimeToFirstLine(const std::string& program) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const Steady::time_point start = Steady::now();
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::optional<double> figure;
  if (failed == 0) {
    pollfd ready{out[0], POLLIN, 0};
    char byte = 0;
    if (poll(&ready, 1, 10000) == 1 && read(out[0], &byte, 1) == 1)
      figure = Ms(Steady::now() - start);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return figure;
}

// A clock that notes when each of the show's sleeps ends.
class NotingClock final : public vgashow::Clock {
 public:
  explicit NotingClock(vgashow::Clock& inner) : inner_(inner) {}
  ClockTime Now() const override { return inner_.Now(); }
  bool SleepUntil(ClockTime deadline, vgashow::StopSignal& stop) override {
    const bool slept = inner_.SleepUntil(deadline, stop);
    last_sleep_end = Steady::now();
    return slept;
  }
  bool IsVirtual() const override { return inner_.IsVirtual(); }

  Steady::time_point last_sleep_end{};

 private:
  vgashow::Clock& inner_;
};

struct PictureFigure {
  double total_ms = 0;
  double mode_set_ms = 0;  // of which the 640x480 mode set (the window opening)
};

// One start-up with the real window and sound: the time from the end of the
// last pause to the first present after the mode set.
std::optional<PictureFigure> TimeToFirstPicture() {
  vgashow::StopSignal stop;
  vgashow::RecordingConsole console;
  const vgashow::Settings settings = vgashow::ReadSettings(vgashow::SettingsReader::kLive, console);
  vgashow::SdlHost host(stop, settings.window);
  vgashow::RealClock real_clock;
  NotingClock clock(real_clock);
  vgashow::Display display(host.Backend());
  vgashow::Platform platform(display, clock, console, stop, settings.pacing);
  vgashow::OpenMptMusic music(real_clock, nullptr, vgashow::testing::EnvironmentSoundOutput());
  vgashow::NoKeyboard keyboard;
  std::optional<PictureFigure> figure;
  host.Run([&] {
    return vgashow::RunShow(platform, music, keyboard, [&](vgashow::Machine& machine) {
      const Steady::time_point pause_end = clock.last_sleep_end;
      const Steady::time_point mode_set = Steady::now();
      const std::int64_t presents_before = host.Figures().presents;
      machine.platform.HandOver();
      const Steady::time_point limit = Steady::now() + std::chrono::seconds(2);
      while (host.Figures().presents == presents_before && Steady::now() < limit) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (host.Figures().presents != presents_before) {
        figure = PictureFigure{Ms(Steady::now() - pause_end), Ms(mode_set - pause_end)};
      }
    });
  });
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program;
  if (argc > 1) {
    program = argv[1];
  } else {
    program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "vgashow")
            .string();
  }
  if (!std::filesystem::exists(program)) {
    std::fprintf(stderr, "startup_bench: no program at %s\n", program.c_str());
    return 1;
  }
  program = std::filesystem::absolute(program).string();
  vgashow::testing::ScratchFolder folder;
  vgashow::testing::WriteShowFiles(folder);
  vgashow::testing::WorkingDirectory here(folder.Path());

  std::vector<double> first_line;
  for (int run = 0; run < 10; ++run) {
    if (auto figure = TimeToFirstLine(program)) first_line.push_back(*figure);
  }
  const Summary line = Summarise(first_line);
  std::printf("start to first console line: median %.2f ms, worst %.2f ms over %zu runs\n",
              line.median, line.worst, first_line.size());

  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::printf("last pause to first presented picture: left out (no DISPLAY)\n");
    return 0;
  }
  std::vector<double> first_picture;
  std::vector<double> mode_set;
  for (int run = 0; run < 5; ++run) {
    if (auto figure = TimeToFirstPicture()) {
      first_picture.push_back(figure->total_ms);
      mode_set.push_back(figure->mode_set_ms);
    }
  }
  const Summary picture = Summarise(first_picture);
  const Summary window = Summarise(mode_set);
  std::printf(
      "last pause to first presented picture: median %.2f ms, worst %.2f ms over %zu runs\n"
      "  of which the 640x480 mode set (window opening): median %.2f ms, worst %.2f ms\n",
      picture.median, picture.worst, first_picture.size(), window.median, window.worst);
  return 0;
}
