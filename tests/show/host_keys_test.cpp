// The viewer's keys in the live program: vgashow from a start point near
// the end, its window on a virtual X server with a window manager (full
// screen is the manager's to grant), its sound on a null sink of a sound
// server of the test's own, whose playback clock keeps real time, keys sent
// with xdotool. The step log is set against the renderer's from the start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
#include "show/main_routine.h"
#include "support/pulse_daemon.h"
#include "support/step_log_lines.h"
#include "support/virtual_screen.h"

namespace vgashow {
namespace {

using std::chrono::milliseconds;
using testing::LogLine;

// A program of the test's, its output to files, ended (SIGTERM, then
// SIGKILL) when the object goes unless it has been waited for.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
        const std::filesystem::path& folder = ".", const std::string& out = "/dev/null",
        const std::string& err = "/dev/null") {
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(folder.c_str()) != 0) _exit(120);
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(121);
    if (!std::freopen(err.c_str(), "w", stderr)) _exit(122);
    if (!std::freopen("/dev/null", "r", stdin)) _exit(123);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Wait(milliseconds(5000))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit status once it ends within `limit`.
  std::optional<int> Wait(milliseconds limit) {
    int status = 0;
    if (pid_ <= 0 ||
        !testing::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) {
      return std::nullopt;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

std::vector<LogLine> ReadLog(const std::filesystem::path& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) lines.push_back(testing::ParseLogLine(text));
  return lines;
}

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The show's window once it is shown (mapped and viewable), or empty after
// a minute without it.
std::string ShownWindow(const std::string& display) {
  std::string window;
  const bool shown = testing::WaitFor(
      [&] {
        window = testing::Output("DISPLAY=" + display + " xdotool search --name '^vgashow$'");
        window = window.substr(0, window.find('\n'));
        return !window.empty() && testing::Output("DISPLAY=" + display + " xwininfo -id " + window)
                                          .find("IsViewable") != std::string::npos;
      },
      milliseconds(60'000));
  return shown ? window : std::string();
}

Size WindowSize(const std::string& display, const std::string& window) {
  const std::string info = testing::Output("DISPLAY=" + display + " xwininfo -id " + window);
  Size size;
  const auto value = [&](const std::string& name) {
    const std::size_t at = info.find(name);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
  };
  size.width = value("Width: ");
  size.height = value("Height: ");
  return size;
}

// Every key goes through the X server to the window, as a keyboard's would.
void Key(const std::string& display, const std::string& window, const std::string& keys) {
  testing::Succeeds("DISPLAY=" + display + " xdotool key --window " + window + " " + keys);
}

// Waits until a line of the log ends with `words`.
bool LogSays(const std::filesystem::path& log, const std::string& words) {
  return testing::WaitFor(
      [&] {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
          if (line.ends_with("\t" + words)) return true;
        }
        return false;
      },
      milliseconds(60'000));
}

// Waits out the window's change of size; true when it reached `size`.
bool SizeBecomes(const std::string& display, const std::string& window, Size size) {
  return testing::WaitFor([&] { return WindowSize(display, window) == size; }, milliseconds(5000));
}

TEST(LiveShowTest, TheViewersKeysPauseGoFullScreenAndKeepThePictureAndNoOtherKeyDoesAnything) {
  for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool", "xwininfo", "openbox", "pulseaudio"}) {
    if (!testing::Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string program = std::string(VGASHOW_BINARY_DIR) + "/vgashow";
  const std::filesystem::path data = std::filesystem::path(VGASHOW_BINARY_DIR) / "show";
  ASSERT_TRUE(std::filesystem::exists(data / "soitanto.dat"));
  testing::VirtualScreen screen;
  if (!screen.Ready()) GTEST_SKIP() << "no virtual X server could be started on :81 to :89";
  testing::PulseDaemon sound;
  ASSERT_TRUE(sound.Ready()) << "the sound server did not start";
  const std::string display = screen.Name();
  Child manager({"openbox", "--sm-disable"}, {"DISPLAY=" + display});

  // The renderer's log of the whole show and its shots of the still picture
  // of position 16, faded in during row 5 and shown until row 24.
  testing::ScratchFolder folder;
  const std::filesystem::path shots = folder.Path() / "shots";
  const std::filesystem::path moments = folder.Path() / "moments";
  std::filesystem::create_directories(shots);
  std::filesystem::create_directories(moments);
  std::string still_rows;
  for (int row = 5; row < 24; ++row) {
    still_rows += (still_rows.empty() ? "16:" : ",16:") + std::to_string(row);
  }
  const std::filesystem::path whole_log = folder.Path() / "whole.tsv";
  ASSERT_TRUE(testing::Succeeds(std::string(VGASHOW_BINARY_DIR) +
                                "/vgashow-render --quiet --data " + data.string() + " --log " +
                                whole_log.string() + " --shot " + still_rows + " --shot-dir " +
                                shots.string() + " >/dev/null"));

  const std::filesystem::path log = folder.Path() / "steps.tsv";
  const std::filesystem::path out = folder.Path() / "out.txt";
  const std::filesystem::path err = folder.Path() / "err.txt";
  Child show({program},
             {"DISPLAY=" + display, "PULSE_SERVER=" + sound.Server(), "VGASHOW_FROM=16",
              "VGASHOW_LOG=" + log.string(), "VGASHOW_SHOT_DIR=" + moments.string(),
              "ASAN_OPTIONS=detect_leaks=0"},
             data, out.string(), err.string());
  // The window shows with the start point's picture.
  const std::string window = ShownWindow(display);
  ASSERT_FALSE(window.empty()) << "the show's window never showed; the show "
                               << (show.Wait(milliseconds(0)) ? "had ended" : "was still running")
                               << "; windows named vgashow: "
                               << testing::Output("DISPLAY=" + display +
                                                  " xdotool search --name '^vgashow$' 2>&1")
                               << "; its messages: " << testing::ReadText(err)
                               << "; its log: " << testing::ReadText(log);
  const Size window_size = WindowSize(display, window);

  // The keys follow the show's own log, whatever the machine's load: F12
  // once the picture has faded in and the wait for row 24 begins, the pause
  // (5 s) once that wait is over, in the fade out after it.
  ASSERT_TRUE(LogSays(log, "WaitForRow 24"));
  Key(display, window, "F12");
  ASSERT_TRUE(LogSays(log, "WaitForRow 24 done"));
  Key(display, window, "Pause");
  std::this_thread::sleep_for(milliseconds(5000));
  Key(display, window, "Pause");
  // Full screen and back, by either key, and the keys the show leaves alone.
  Key(display, window, "F11");
  EXPECT_TRUE(SizeBecomes(display, window, {1024, 768})) << "F11 covers the screen";
  Key(display, window, "F11");
  EXPECT_TRUE(SizeBecomes(display, window, window_size)) << "a second F11 gives the size back";
  Key(display, window, "alt+Return");
  EXPECT_TRUE(SizeBecomes(display, window, {1024, 768})) << "Alt+Enter covers the screen";
  Key(display, window, "alt+Return");
  EXPECT_TRUE(SizeBecomes(display, window, window_size));
  Key(display, window, "space Return Escape a F1 ctrl+c");

  ASSERT_EQ(show.Wait(milliseconds(120'000)), std::optional<int>(0)) << testing::ReadText(err);
  EXPECT_EQ(testing::ReadText(out), "\n" + std::string(kWaitLine) + "\n" +
                                        std::string(kMemoryLine) + "\n" + std::string(kEmsLine) +
                                        "\n" + std::string(kSvgaCheckLine) + "\n" +
                                        std::string(kClosingLine) + "\n");

  // One picture, named for the row heard then, the renderer's shot of it.
  std::vector<std::filesystem::path> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(moments)) {
    pictures.push_back(entry.path());
  }
  ASSERT_EQ(pictures.size(), 1u);
  const std::string name = pictures.front().filename().string();
  ASSERT_TRUE(name.starts_with("vgashow-16-") && name.ends_with(".png")) << name;
  const int row = std::atoi(name.c_str() + 11);
  ASSERT_GE(row, 5) << name;
  ASSERT_LT(row, 24) << name;
  EXPECT_EQ(testing::ReadWholeFile(pictures.front().string()),
            testing::ReadWholeFile((shots / ("shot-16-" + std::to_string(row) + ".png")).string()));
  int said = 0;
  std::istringstream notes(testing::ReadText(err));
  for (std::string note; std::getline(notes, note);) {
    if (note.starts_with("vgashow: the picture")) {
      ++said;
      EXPECT_EQ(note, "vgashow: the picture on the screen is in " + pictures.front().string());
    }
  }
  EXPECT_EQ(said, 1) << "one line says where";

  // The log: the renderer's lines from the start point on, in order, with
  // the pause's two lines among them.
  std::vector<LogLine> expected;
  for (const LogLine& line : ReadLog(whole_log)) {
    if (line.position >= 16) expected.push_back(line);
  }
  std::vector<LogLine> lines;
  std::optional<double> paused_ms;
  std::optional<double> resumed_ms;
  for (const LogLine& line : ReadLog(log)) {
    if (line.words == "Pause") {
      paused_ms = line.ms;
    } else if (line.words == "Resume") {
      resumed_ms = line.ms;
    } else {
      lines.push_back(line);
    }
  }
  ASSERT_TRUE(paused_ms && resumed_ms);
  const double pause_ms = *resumed_ms - *paused_ms;
  EXPECT_NEAR(pause_ms, 5000, 1000) << "the pause as the show counted it";
  ASSERT_EQ(lines.size(), expected.size());
  // Each wait ends at its row within a millisecond or so of the music, or
  // later when the machine keeps the show's thread waiting; the earliest of
  // the waits before the pause and of those after it are least delayed. The
  // show after the pause is the show before it moved on by the pause: to
  // within a frame of the pacing.
  double before = std::numeric_limits<double>::max();
  double after = std::numeric_limits<double>::max();
  int waits_after = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    SCOPED_TRACE(lines[n].words);
    EXPECT_EQ(lines[n].words, expected[n].words);
    EXPECT_EQ(lines[n].step, expected[n].step);
    EXPECT_EQ(lines[n].position, expected[n].position);
    if (!lines[n].words.ends_with(" done")) continue;
    const double offset = lines[n].ms - expected[n].ms;
    if (lines[n].ms < *paused_ms) {
      before = std::min(before, offset);
    } else {
      after = std::min(after, offset);
      ++waits_after;
    }
  }
  ASSERT_LT(before, std::numeric_limits<double>::max()) << "a wait before the pause";
  ASSERT_GE(waits_after, 3);
  EXPECT_NEAR(after - before, pause_ms, 1000.0 / 70) << "the show is longer by the pause";
  std::printf("pause %.3f ms; the waits after it came %.3f ms later than before it\n", pause_ms,
              after - before);
}

// An X server with no window manager grants no full screen: the window
// covers the screen itself, and goes back.
TEST(LiveShowTest, WithoutAWindowManagerF11StillCoversTheScreenAndGivesTheSizeBack) {
  for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool", "xwininfo"}) {
    if (!testing::Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::filesystem::path data = std::filesystem::path(VGASHOW_BINARY_DIR) / "show";
  testing::VirtualScreen screen;
  if (!screen.Ready()) GTEST_SKIP() << "no virtual X server could be started on :81 to :89";
  const std::string display = screen.Name();
  Child show({std::string(VGASHOW_BINARY_DIR) + "/vgashow"},
             {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VGASHOW_FROM=17",
              "ASAN_OPTIONS=detect_leaks=0"},
             data);
  const std::string window = ShownWindow(display);
  ASSERT_FALSE(window.empty()) << "the show's window never showed; the show "
                               << (show.Wait(milliseconds(0)) ? "had ended" : "was still running")
                               << "; windows named vgashow: "
                               << testing::Output("DISPLAY=" + display +
                                                  " xdotool search --name '^vgashow$' 2>&1");
  const Size window_size = WindowSize(display, window);
  Key(display, window, "F11");
  EXPECT_TRUE(SizeBecomes(display, window, {1024, 768}));
  Key(display, window, "F11");
  EXPECT_TRUE(SizeBecomes(display, window, window_size));
  EXPECT_EQ(show.Wait(milliseconds(60'000)), std::optional<int>(0));
}

}  // namespace
}  // namespace vgashow
