// The music through a real sound server: a PulseAudio daemon of the test's
// own with a null sink, its runtime files in a scratch folder of its own, so
// that runs side by side do not meet. Skipped where pulseaudio is not
// installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"
#include "host/sound/pulse_output.h"
#include "music/openmpt_music.h"
#include "music/row_timeline.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "support/music_rig.h"
#include "support/pulse_server_query.h"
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
  // Ends the daemon with `signal`, as a user or a crash would.
  void Kill(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    WaitForExit(pid_, milliseconds(5000));
    pid_ = -1;
  }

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

// Two readings of what is heard, each independent of the other: the
// player's (the stream's playback time, from the timing the server sends to
// the player's own connection) and the server's answer to another client
// about the same stream (its queue and the sink's latency, from the end of
// what the player has written). A reading is placed only when the answer
// came quickly and no write was on its way meanwhile. The player's frame
// heard minus the server's, in milliseconds, every 7 ms until `until`.
std::vector<double> PlayerMinusServerMs(
    Clock& clock, PulseOutput& output, testing::PulseServerQuery& server, ClockTime until,
    const std::function<std::optional<std::int64_t>(ClockTime)>& player_frame_at) {
  constexpr ClockTime kQuietBefore = Milliseconds(3);
  constexpr ClockTime kQuickAnswer = Milliseconds(1);
  std::vector<double> differences_ms;
  StopSignal never;
  while (clock.Now() < until) {
    clock.SleepUntil(clock.Now() + Milliseconds(7), never);
    const PulseOutput::Written before = output.LastWrite();
    const ClockTime asked_at = clock.Now();
    const std::vector<ClockTime> queued = server.QueuedLatencies();
    const ClockTime answered_at = clock.Now();
    const PulseOutput::Written after = output.LastWrite();
    if (queued.size() != 1 || before.end_frame != after.end_frame ||
        asked_at - before.at < kQuietBefore || answered_at - asked_at > kQuickAnswer) {
      continue;
    }
    const ClockTime middle = asked_at + (answered_at - asked_at) / 2;
    const std::int64_t server_frame = before.end_frame - FramesIn(queued.front());
    const std::optional<std::int64_t> player_frame = player_frame_at(middle);
    if (!player_frame) {
      ADD_FAILURE() << "no heard position while the stream plays";
      break;
    }
    differences_ms.push_back(Ms(SpanOf(*player_frame - server_frame)));
  }
  return differences_ms;
}

TEST(PulseOutput, TheHeardPositionFollowsTheServersOwnPlaybackTime) {
  if (!testing::Have("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  PulseDaemon daemon;
  ASSERT_TRUE(daemon.Ready());
  testing::ScratchFolder folder;
  // 19 patterns of 10 ms rows: about 12 s.
  const std::string song = folder.Write("song.s3m", WriteS3m(testing::PlainSong(19)));
  Setting driver("SDL_AUDIODRIVER", nullptr);
  RealClock clock;
  OpenMptMusic music(clock, nullptr, testing::EnvironmentSoundOutput());
  music.MusicInit();
  auto* output = dynamic_cast<PulseOutput*>(music.Output());
  ASSERT_NE(output, nullptr) << "the stream goes to the server directly";
  EXPECT_TRUE(output->Measured());
  testing::PulseServerQuery server;
  ASSERT_TRUE(server.Connected());
  EXPECT_TRUE(server.QueuedLatencies().empty()) << "no stream of this process plays yet";
  music.MusicPlayModule(music.MusicLoadModule(song.c_str()));
  const ClockTime played_at = clock.Now();
  ASSERT_TRUE(music.HeardFrameAt(played_at).has_value()) << "play begins once it is heard";
  EXPECT_GE(*music.HeardFrameAt(played_at), 0) << "play returns once its first frame is heard";

  const std::vector<double> differences_ms =
      PlayerMinusServerMs(clock, *output, server, played_at + Milliseconds(11'000),
                          [&](ClockTime at) { return music.HeardFrameAt(at); });
  EXPECT_NE(music.MusicGetInfo(), (MusicInfo{0, 0})) << "the music is heard, not stuck";
  EXPECT_EQ(output->Underflows(), 0);
  music.MusicClose();
  ASSERT_GE(differences_ms.size(), 100u) << "readings that could be placed";
  for (const double difference : differences_ms) {
    EXPECT_LE(std::abs(difference), 2.0) << "player minus server";
  }
}

// Silence that, once `stall_at` frames have been given, keeps the stream's
// own thread waiting in one Render for `stall`: longer than the stream's
// buffer, so the stream runs dry.
class StallingSilence final : public FrameSource {
 public:
  StallingSilence(std::int64_t stall_at, ClockTime stall) : stall_at_(stall_at), stall_(stall) {}
  void Render(std::int16_t* samples, std::int64_t frames) override {
    if (!stalled_ && rendered_.load() >= stall_at_) {
      stalled_ = true;
      std::this_thread::sleep_for(stall_);
    }
    std::fill(samples, samples + 2 * frames, std::int16_t{0});
    rendered_ += frames;
  }
  std::int64_t RenderedFrames() const override { return rendered_.load(); }

 private:
  std::int64_t stall_at_;
  ClockTime stall_;
  bool stalled_ = false;
  std::atomic<std::int64_t> rendered_{0};
};

// After the stream ran dry it plays on from the frame where it stopped, so
// every frame comes later than the readings before said: within the two
// seconds those readings would still be carried forward, the heard position
// follows the server's, not the old readings.
TEST(PulseOutput, TheHeardPositionAfterTheStreamRanDryFollowsTheServer) {
  if (!testing::Have("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  PulseDaemon daemon;
  ASSERT_TRUE(daemon.Ready());
  RealClock clock;
  std::string failure;
  std::unique_ptr<PulseOutput> output = PulseOutput::Connect(clock, failure);
  ASSERT_NE(output, nullptr) << failure;
  StallingSilence source(FramesIn(Milliseconds(1000)), Milliseconds(500));
  testing::PulseServerQuery server;
  ASSERT_TRUE(server.Connected());
  ASSERT_TRUE(output->Start(source));
  ASSERT_TRUE(testing::WaitFor([&] { return output->Underflows() > 0; }, milliseconds(5000)))
      << "the stream never ran dry";
  const ClockTime dry_at = clock.Now();
  std::this_thread::sleep_for(milliseconds(400));
  const std::vector<double> differences_ms =
      PlayerMinusServerMs(clock, *output, server, dry_at + Milliseconds(1400),
                          [&](ClockTime at) { return output->HeardFrameAt(at); });
  output->Stop();
  ASSERT_GE(differences_ms.size(), 20u) << "readings that could be placed";
  for (const double difference : differences_ms) {
    EXPECT_LE(std::abs(difference), 2.0) << "player minus server";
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

std::vector<std::int16_t> ReadSamples(const std::filesystem::path& path, std::size_t skip = 0) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(skip));
  std::vector<std::int16_t> samples;
  std::int16_t sample = 0;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
  return samples;
}

// Runs of digital silence (both channels exactly 0) longer than 5 ms
// between the first sound and the last, in interleaved stereo: what a
// stream that ran dry leaves in the sink.
int SilenceGaps(const std::vector<std::int16_t>& stereo) {
  constexpr std::size_t kGapFrames = kMusicRate / 200;
  const std::size_t frames = stereo.size() / 2;
  const auto silent = [&](std::size_t frame) {
    return stereo[2 * frame] == 0 && stereo[2 * frame + 1] == 0;
  };
  std::size_t first = 0;
  while (first < frames && silent(first)) ++first;
  std::size_t end = frames;
  while (end > first && silent(end - 1)) --end;
  int gaps = 0;
  std::size_t run = 0;
  for (std::size_t frame = first; frame < end; ++frame) {
    run = silent(frame) ? run + 1 : 0;
    if (run == kGapFrames + 1) ++gaps;
  }
  return gaps;
}

// The small show, live under a virtual X server, its sound into the test's
// own sink, recorded from the sink's monitor; with `busy` processes beside
// it that keep every core busy. It must end normally, with every step, and
// its sound as unbroken as the render's.
void PlayTheShowIntoTheSink(int busy) {
  for (const char* tool : {"pulseaudio", "parec", "Xvfb", "xdpyinfo"}) {
    if (!testing::Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  if (busy > 0 && !testing::Have("stress-ng")) GTEST_SKIP() << "stress-ng is not installed";
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  const std::string renderer = std::string(VGASHOW_BINARY_DIR) + "/vgashow-render";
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
  const std::filesystem::path reference = folder.Path() / "render.wav";

  pid_t load = -1;
  if (busy > 0) {
    load = Start({"stress-ng", "--cpu", std::to_string(busy), "--timeout", "170s", "--quiet"}, {});
    ASSERT_GT(load, 0);
  }
  const pid_t recorder = Start({"parec", "--device=vgashow_test.monitor", "--raw", "--format=s16le",
                                "--rate=" + std::to_string(kMusicRate), "--channels=2"},
                               {"PULSE_SERVER=" + daemon.Server()}, sound.string());
  ASSERT_GT(recorder, 0);
  const pid_t show = Start(
      {program},
      {"DISPLAY=" + screen.Name(), "SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=" + daemon.Server(),
       "VGASHOW_LOG=" + log.string(), "ASAN_OPTIONS=detect_leaks=0"},
      out.string(), folder.Path().string());
  const int code = WaitForExit(show, milliseconds(180'000));
  Stop(recorder);
  if (load > 0) Stop(load);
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

  const pid_t render = Start(
      {renderer, "--data", folder.Path().string(), "--wav", reference.string(), "--quiet"}, {});
  ASSERT_EQ(WaitForExit(render, milliseconds(60'000)), 0);
  // The WAV's 44-byte header, then the samples.
  EXPECT_EQ(SilenceGaps(ReadSamples(sound)), SilenceGaps(ReadSamples(reference, 44)))
      << "gaps of silence that the render does not have: the stream ran dry";
}

// The server ended mid-show (TERM or KILL): one line, and the music goes on
// silently where the heard clock had it, with no jump and no stall.
TEST(PulseOutput, AServerThatEndsMidShowLeavesTheMusicOnItsTimeline) {
  if (!testing::Have("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  constexpr std::int64_t kPatternFrames = 64 * 441;  // speed 1, tempo 250
  testing::ScratchFolder folder;
  const std::string path = folder.Write("song.s3m", WriteS3m(testing::PlainSong(19)));
  Setting driver("SDL_AUDIODRIVER", nullptr);
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "TERM" : "KILL");
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.Ready());
    RealClock clock;
    testing::MusicRig rig(clock);
    rig.system.MusicInit();
    ASSERT_TRUE(rig.system.HasDevice());
    rig.music.StartMusic(path);
    rig.music.WaitForPosition(1);
    const std::optional<ClockTime> frame_0 = rig.system.HeardTimeOf(0);
    ASSERT_TRUE(frame_0.has_value());
    const std::int64_t before = *rig.system.HeardFrameAt(clock.Now());
    daemon.Kill(signal);
    rig.music.WaitForPosition(3);
    const ClockTime ended = clock.Now();
    EXPECT_GE(*rig.system.HeardFrameAt(ended), before) << "never back";
    const ClockTime due = *frame_0 + SpanOf(3 * kPatternFrames);
    EXPECT_GE(ended, due - Milliseconds(1)) << Ms(ended - due) << " ms";
    EXPECT_LT(ended, due + Milliseconds(50)) << Ms(ended - due) << " ms";
    EXPECT_FALSE(rig.system.HasDevice());
    ASSERT_EQ(rig.console.notes.size(), 1u);
    EXPECT_EQ(rig.console.notes.front().find("vgashow: the sound stopped ("), 0u)
        << rig.console.notes.front();
    rig.music.StopMusic();
    rig.system.MusicClose();
  }
}

TEST(PulseOutput, TheLiveShowPlaysThroughANullSinkToItsEnd) {
  PlayTheShowIntoTheSink(0);
}

// Twice as many busy processes as cores.
TEST(PulseOutput, UnderLoadTheShowEndsWithItsSoundUnbroken) {
  PlayTheShowIntoTheSink(2 * static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace vgashow
