// The music through a real sound server: a PulseAudio daemon of the test's
// own with a null sink, reached through SDL's pulseaudio driver. Skipped
// where pulseaudio is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "music/openmpt_music.h"
#include "music/pulse_latency.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "support/pictures_files.h"
#include "support/s3m_songs.h"
#include "support/show_files.h"
#include "support/step_log_lines.h"
#include "support/virtual_screen.h"

namespace vgashow {
namespace {

using std::chrono::milliseconds;

// Starts `arguments` with `environment` added and standard output to `out`
// (or /dev/null); returns its process id, or -1.
pid_t Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& out = "/dev/null", const std::string& folder = ".") {
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(folder.c_str()) != 0) _exit(120);
  if (!std::freopen(out.c_str(), "w", stdout)) _exit(121);
  if (!std::freopen("/dev/null", "r", stdin)) _exit(122);
  if (!std::freopen("/dev/null", "w", stderr)) _exit(123);
  for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// The exit status of `child`, or -1 when it had to be killed after `limit`.
int WaitForExit(pid_t child, milliseconds limit) {
  int status = 0;
  if (!testing::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, limit)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Stop(pid_t child) {
  kill(child, SIGTERM);
  WaitForExit(child, milliseconds(5000));
}

// A PulseAudio daemon with one null sink, its runtime files in a folder of
// its own, reached through a socket there. While it runs, this process's
// PULSE_SERVER names it.
class PulseDaemon {
 public:
  PulseDaemon() {
    const std::string root = folder_.Path().string();
    socket_ = root + "/native";
    pid_ = Start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                  "--use-pid-file=no", "-L", "module-null-sink sink_name=vgashow_test", "-L",
                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                 {"HOME=" + root, "PULSE_RUNTIME_PATH=" + root + "/run",
                  "PULSE_STATE_PATH=" + root + "/state", "XDG_CONFIG_HOME=" + root});
    server_ = "unix:" + socket_;
    ready_ = pid_ > 0 && testing::WaitFor([&] { return std::filesystem::exists(socket_); },
                                          milliseconds(10'000));
    if (ready_) setenv("PULSE_SERVER", server_.c_str(), 1);
  }
  ~PulseDaemon() {
    unsetenv("PULSE_SERVER");
    if (pid_ > 0) Stop(pid_);
  }
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Server() const { return server_; }

 private:
  testing::ScratchFolder folder_;
  std::string socket_;
  std::string server_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Sets an environment variable for the object's life (unset for nullptr).
class Setting {
 public:
  Setting(const char* name, const char* value) : name_(name) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Setting() { unsetenv(name_.c_str()); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  std::string name_;
};

double Ms(ClockTime span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

// A reading is placed only when it was answered quickly and taken soon after
// the buffer reached the server; the buffer's first frame is then heard the
// queue less the buffer after the reading's middle.
TEST(PulseOutput, AReadingIsPlacedOnlyFreshAfterItsHandover) {
  const auto ms = [](double value) { return ClockTime{static_cast<std::int64_t>(value * 1e6)}; };
  struct Case {
    double asked_ms, answered_ms, queued_ms;
    std::optional<double> latency_ms;
  };
  // The buffer: handed over at 100 ms, 23 ms long.
  const Case cases[] = {
      {103.5, 103.7, 40.0, 20.6},  // 103.6 + 40 - 23 - 100
      {105.9, 106.1, 23.0, 6.0},
      {102.9, 103.0, 40.0, std::nullopt},  // may not have reached the server
      {106.0, 106.1, 40.0, std::nullopt},  // the figure may be stale
      {103.5, 105.6, 40.0, std::nullopt},  // answered too slowly
      {103.5, 103.7, 19.0, 0.0},           // heard no sooner than handed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked_ms);
    const std::optional<ClockTime> latency =
        HandoverLatency({ms(100), ms(23), ms(c.asked_ms), ms(c.answered_ms), ms(c.queued_ms)});
    ASSERT_EQ(latency.has_value(), c.latency_ms.has_value());
    if (latency) {
      EXPECT_NEAR(Ms(*latency), *c.latency_ms, 1e-3);
    }
  }
  const ClockTime fresh = FreshReadingAt(ms(100));
  EXPECT_TRUE(HandoverLatency({ms(100), ms(23), fresh, fresh + ms(0.2), ms(40)}).has_value());
}

TEST(PulseOutput, TheHeardPositionTakesTheServersLatencyNotOneDeviceBuffer) {
  if (!testing::Have("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  PulseDaemon daemon;
  ASSERT_TRUE(daemon.Ready());
  {
    PulseLatencyProbe idle;
    ASSERT_TRUE(idle.Connected());
    EXPECT_TRUE(idle.QueuedLatencies().empty()) << "no stream of this process plays yet";
  }
  testing::ScratchFolder folder;
  const std::string song = folder.Write("song.s3m", WriteS3m(testing::PlainSong(19)));
  // libpulse asks the server for this much latency: a stream buffered far
  // deeper than one device buffer of SDL's, and the default.
  struct Case {
    const char* asked_ms;
    double low_ms;
    double high_ms;
  };
  for (const Case& c : {Case{nullptr, 1, 60}, Case{"200", 120, 260}}) {
    SCOPED_TRACE(c.asked_ms != nullptr ? c.asked_ms : "default");
    Setting driver("SDL_AUDIODRIVER", "pulseaudio");
    Setting asked("PULSE_LATENCY_MSEC", c.asked_ms);
    RealClock clock;
    StopSignal stop;
    OpenMptMusic music(clock);
    music.MusicInit();
    ASSERT_TRUE(music.HasDevice());
    ASSERT_TRUE(music.AsksServerLatency());
    music.MusicPlayModule(music.MusicLoadModule(song.c_str()));
    {
      PulseLatencyProbe probe;
      ASSERT_TRUE(
          testing::WaitFor([&] { return probe.QueuedLatencies().size() == 1; }, milliseconds(3000)))
          << "the server lists the playing stream as this process's";
    }
    // The stream settles and the readings add up within seconds. On a busy
    // machine the server may first hold a second or two of sound queued
    // from the start, which the latency rightly shows until it drains.
    double latency_ms = 0;
    const bool settled = testing::WaitFor(
        [&] {
          latency_ms = Ms(music.Latency());
          return latency_ms >= c.low_ms && latency_ms <= c.high_ms &&
                 music.MusicGetInfo() != MusicInfo{0, 0};
        },
        milliseconds(45000));
    EXPECT_TRUE(settled) << "latency " << latency_ms << " ms";
    // The heard position runs on: the music is heard, not stuck at its start.
    EXPECT_NE(music.MusicGetInfo(), (MusicInfo{0, 0}));
    music.MusicClose();
  }
}

// The share of 10 ms windows of the recording (raw stereo 16-bit) whose
// level is above silence.
double SoundSeconds(const std::filesystem::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::int16_t> window(2 * 441);
  double seconds = 0;
  while (in.read(reinterpret_cast<char*>(window.data()),
                 static_cast<std::streamsize>(window.size() * sizeof(std::int16_t)))) {
    double sum = 0;
    for (const std::int16_t sample : window) sum += static_cast<double>(sample) * sample;
    if (std::sqrt(sum / static_cast<double>(window.size())) > 30) seconds += 0.01;
  }
  return seconds;
}

TEST(PulseOutput, TheLiveShowPlaysThroughANullSinkToItsEnd) {
  for (const char* tool : {"pulseaudio", "parec", "Xvfb", "xdpyinfo"}) {
    if (!testing::Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  PulseDaemon daemon;
  ASSERT_TRUE(daemon.Ready());
  testing::VirtualScreen screen;
  if (!screen.Ready()) GTEST_SKIP() << "no virtual X server could be started on :81 to :89";
  testing::ScratchFolder folder;
  testing::WriteShowFiles(folder);
  const std::filesystem::path log = folder.Path() / "steps.tsv";
  const std::filesystem::path out = folder.Path() / "out.txt";
  const std::filesystem::path sound = folder.Path() / "sink.raw";

  const pid_t recorder = Start({"parec", "--device=vgashow_test.monitor", "--raw", "--format=s16le",
                                "--rate=44100", "--channels=2"},
                               {"PULSE_SERVER=" + daemon.Server()}, sound.string());
  ASSERT_GT(recorder, 0);
  const pid_t show = Start(
      {program},
      {"DISPLAY=" + screen.Name(), "SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=" + daemon.Server(),
       "VGASHOW_LOG=" + log.string(), "ASAN_OPTIONS=detect_leaks=0"},
      out.string(), folder.Path().string());
  const int code = WaitForExit(show, milliseconds(180'000));
  Stop(recorder);
  ASSERT_EQ(code, 0) << testing::ReadText(out);
  EXPECT_TRUE(testing::ReadText(out).ends_with(std::string(kClosingLine) + "\n"));

  std::ifstream steps(log);
  std::string line;
  int last_step = 0;
  while (std::getline(steps, line))
    last_step = std::max(last_step, testing::ParseLogLine(line).step);
  EXPECT_EQ(last_step, kScriptSteps);
  // The small show's music plays for about half a minute from step 4 on;
  // the sink heard it, not silence.
  EXPECT_GT(SoundSeconds(sound), 25.0);
}

}  // namespace
}  // namespace vgashow
