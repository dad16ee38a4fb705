/*
 * Checks the SDL side of the display from plain arithmetic up to pixels in a real window. The
 * layout, pacing and frame exchange tests need no display and use fixed times or a publisher
 * thread. The host tests check what a show gets back from Run and how a failed mode reports its
 * reason. The window tests start one Xvfb server for the suite, point DISPLAY at it, run a show
 * that draws through Display, then compare ImageMagick screenshots with the expected colours.
 * Window, screenshot and server checks poll up to a deadline, since the other processes answer in
 * their own time.
 */
#include "platform/sdl_display.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"

// The program must declare this itself under POSIX; it hands the spawned Xvfb the test's own
// environment.
extern char** environ;

namespace vgashow {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// ---- Pure parts ----

TEST(SdlLayoutTest, FitsTheLargestCentredFourByThreeArea) {
  struct Case {
    int width, height;
    PixelRect expected;
  };
  // Odd sizes round down: 100 wide gives 75 high, and the 925 rows left over put the top at 462. A
  // 1x1 window still gets one pixel although three quarters of it would round to zero, while a
  // width of zero gives an empty area.
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},  {800, 480, {80, 0, 640, 480}},
      {640, 640, {0, 80, 640, 480}}, {1920, 1080, {240, 0, 1440, 1080}},
      {1, 1, {0, 0, 1, 1}},          {0, 480, {0, 0, 0, 0}},
      {641, 480, {0, 0, 640, 480}},  {100, 1000, {0, 462, 100, 75}},
  };
  for (const Case& c : cases) {
    const PixelRect area = FitFourByThree(c.width, c.height);
    EXPECT_EQ(area.x, c.expected.x) << c.width << "x" << c.height;
    EXPECT_EQ(area.y, c.expected.y) << c.width << "x" << c.height;
    EXPECT_EQ(area.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(area.height, c.expected.height) << c.width << "x" << c.height;
  }
}

TEST(SdlLayoutTest, PreScaleCoversTheFinalScaleAndKeepsCentresClean) {
  struct Case {
    int source, target, factor;
  };
  // Shrinking or equal sizes need no enlargement. Above that the factor is at least the scale, as
  // 200 to 480 is 2.4 and takes 3. Rounding up is not the whole rule: 640 to 800 is 1.25, which 2
  // would cover, yet 4 is expected.
  const Case cases[] = {
      {320, 320, 1}, {640, 320, 1},  {200, 480, 3}, {320, 1000, 4},
      {640, 800, 4}, {640, 1000, 3}, {640, 641, 4}, {200, 4000, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreScaleFactor(c.source, c.target), c.factor) << c.source << " to " << c.target;
  }
}

// The multiple is of 640x480 and the tighter side decides: 1920x1040 holds three widths but two
// heights, so 2. A desktop smaller than 640x480 still gets 1, not 0.
TEST(SdlLayoutTest, StartsAtTheLargestWholeMultipleThatFits) {
  EXPECT_EQ(StartWindowScale(1024, 768), 1);
  EXPECT_EQ(StartWindowScale(1920, 1040), 2);
  EXPECT_EQ(StartWindowScale(3840, 2160), 4);
  EXPECT_EQ(StartWindowScale(320, 200), 1);
}

TEST(PresentPacerTest, PacesARendererThatDoesNotWaitForTheRefresh) {
  const auto period = std::chrono::nanoseconds(16'666'667);
  // Times are made up from a zero time point, so the test neither sleeps nor depends on the
  // machine's speed.
  const SteadyClock::time_point t0{};
  PresentPacer unsynced(false, period);
  // The minimum time point means no wait, so the first present may go out at once.
  EXPECT_EQ(unsynced.EarliestNext(), SteadyClock::time_point::min());
  unsynced.Presented(t0);
  EXPECT_EQ(unsynced.EarliestNext(), t0 + period);

  // Claims to wait, but presents come back at once: distrusted after a run.
  PresentPacer claims(true, period);
  // The loop makes one present more than the limit because the first has no gap before it. Trust
  // is checked before each present, so it must last until the final quick gap and be gone right
  // after it.
  for (int n = 0; n <= PresentPacer::kFastPresentsToDistrust; ++n) {
    EXPECT_TRUE(claims.RendererSyncs()) << n;
    claims.Presented(t0 + n * 1ms);
  }
  EXPECT_FALSE(claims.RendererSyncs());

  // A renderer that really waits is left alone, even after a few quick ones.
  PresentPacer real(true, period);
  // Every third present comes 1 ms late, which makes the gap after it 1 ms short, about 15.7 ms
  // instead of 16.7. Such jitter must not count as a renderer returning at once.
  for (int n = 0; n < 100; ++n) real.Presented(t0 + n * period + (n % 3 == 0 ? 1ms : 0ms));
  EXPECT_TRUE(real.RendererSyncs());
  EXPECT_EQ(real.EarliestNext(), SteadyClock::time_point::min());
}

TEST(FrameExchangeTest, PresenterGetsTheNewestFrameOnly) {
  FrameExchange exchange;
  // Before the first publish there is nothing to take, and the current frame carries serial 0,
  // which no published frame has.
  EXPECT_FALSE(exchange.TakeNewest());
  EXPECT_EQ(exchange.Current().serial, 0u);

  DacLevels dac{};
  std::vector<std::uint8_t> pixels(kScreenBytes);
  for (const std::uint8_t value : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
    dac[0] = value;
    pixels[kScreenBytes - 1] = value;
    // Three publishes with no take between them: the presenter must then see serial 3 and the
    // values of the third, with the first two dropped.
    exchange.Publish({VideoMode::kVga320x200, &dac, pixels.data(), pixels.size(), 320, 200});
  }
  ASSERT_TRUE(exchange.TakeNewest());
  EXPECT_FALSE(exchange.TakeNewest());
  const PublishedFrame& frame = exchange.Current();
  EXPECT_EQ(frame.serial, 3u);
  EXPECT_EQ(frame.mode, VideoMode::kVga320x200);
  EXPECT_EQ(frame.dac[0], 3);
  EXPECT_EQ(frame.pixels[kScreenBytes - 1], 3);

  // A view that claims more pixels than it holds is taken as blank.
  exchange.Publish({VideoMode::kVbe640x480, &dac, pixels.data(), pixels.size(), 640, 480});
  // The faulty view still counts as a new frame, so the presenter does take it. It arrives as text
  // mode with width 0, because 640x480 needs 307200 bytes and the buffer holds only kScreenBytes.
  ASSERT_TRUE(exchange.TakeNewest());
  EXPECT_EQ(exchange.Current().mode, VideoMode::kText);
  EXPECT_EQ(exchange.Current().width, 0);
}

TEST(FrameExchangeTest, PublisherAndPresenterNeverShareASlot) {
  FrameExchange exchange;
  DacLevels dac{};
  std::vector<std::uint8_t> pixels(kScreenBytes);
  std::atomic<bool> done{false};
  std::thread publisher([&] {
    for (int n = 1; n <= 2000; ++n) {
      // Every byte of a frame carries its number, so a torn frame shows.
      const auto mark = static_cast<std::uint8_t>(n);
      // The same two arrays are refilled for each frame, so the exchange must have finished
      // reading them when Publish returns; a later read would mix two marks.
      std::fill(pixels.begin(), pixels.end(), mark);
      dac.fill(mark);
      exchange.Publish({VideoMode::kVga320x200, &dac, pixels.data(), pixels.size(), 320, 200});
    }
    // The flag is set before the interrupt so that a presenter woken by it finds the flag set and
    // leaves the loop.
    done = true;
    exchange.Interrupt();
  });
  std::uint64_t last_serial = 0;
  int torn = 0;
  while (!done) {
    // The 10 ms deadline bounds each wait, so the loop looks at the flag again even when no frame
    // comes.
    exchange.WaitForNewer(SteadyClock::now() + 10ms);
    if (!exchange.TakeNewest()) continue;
    const PublishedFrame& frame = exchange.Current();
    EXPECT_GT(frame.serial, last_serial);
    last_serial = frame.serial;
    // Serials count publishes from 1, so the low byte of the serial is the mark the publisher
    // wrote: frame 300 must hold 44 throughout. First, middle and last pixel and the last DAC byte
    // are sampled.
    const auto mark = static_cast<std::uint8_t>(frame.serial);
    if (frame.pixels[0] != mark || frame.pixels[kScreenBytes - 1] != mark ||
        frame.pixels[kScreenBytes / 2] != mark || frame.dac[767] != mark) {
      ++torn;
    }
  }
  publisher.join();
  EXPECT_EQ(torn, 0);
}

// ---- The host without a display ----

// Sets or clears environment variables for the length of a scope.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    // The old value has to be saved before the change, and as a copy, since setenv may invalidate
    // the pointer getenv returned.
    Remember(name);
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnvironment() {
    // Undone newest first, so a name set twice ends with the value it had before the first Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  void Remember(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable is kept apart from one set to an empty string, so the destructor knows
    // whether to unset it or set it again.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SdlHostTest, WithNoDisplayTheModeCannotBeHad) {
  // The environment is declared before the host and so outlives it: the variables come back only
  // after the host is gone.
  ScopedEnvironment environment;
  environment.Set("DISPLAY", nullptr);
  environment.Set("WAYLAND_DISPLAY", nullptr);
  environment.Set("SDL_VIDEODRIVER", nullptr);
  StopSignal stop;
  SdlHost host(stop);
  std::uint16_t status = 0;
  std::string reason;
  EXPECT_EQ(host.Run([&] {
    Display display(host.Backend());
    status = display.SetVbeMode();
    reason = display.FailureReason();
    return 7;
  }),
            7);
  const std::string driver = host.Figures().video_driver;
  // Some machines offer SDL a display without X or Wayland variables, and success there is
  // legitimate. Success on the offscreen or dummy driver is not skipped and fails the status check
  // below.
  if (status == kVbeStatusOk && driver != "offscreen" && driver != "dummy") {
    GTEST_SKIP() << "this machine has a display without X: " << driver;
  }
  EXPECT_EQ(status, kVbeStatusFailed);
  EXPECT_NE(reason.find("no display"), std::string::npos) << reason;
}

// The failure must come back as a status with a reason, and the display must stay in text mode
// rather than half switched.
TEST(SdlHostTest, OutsideRunThereIsNoWindowToOpen) {
  StopSignal stop;
  SdlHost host(stop);
  Display display(host.Backend());
  EXPECT_EQ(display.SetVbeMode(), kVbeStatusFailed);
  EXPECT_FALSE(display.FailureReason().empty());
  EXPECT_EQ(display.Mode(), VideoMode::kText);
}

TEST(SdlHostTest, RunRethrowsTheShowsExceptionAfterJoiningIt) {
  StopSignal stop;
  SdlHost host(stop);
  EXPECT_THROW(host.Run([]() -> int { throw std::runtime_error("the show failed"); }),
               std::runtime_error);
  // The host serves again after a failed show.
  EXPECT_EQ(host.Run([] { return 3; }), 3);
}

// ---- The real window, under an X server of the test's own ----

bool ProgramInstalled(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  // The shell's exit status answers the question: zero when it can resolve the name.
  return std::system(command.c_str()) == 0;
}

// Returns the command's standard output byte for byte; appending by count keeps the zero bytes of
// an image. If the pipe cannot be opened the result is empty and exit_code is left untouched; a
// command ended by a signal gives -1.
std::string RunCommand(const std::string& command, int* exit_code = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// An Xvfb on the first free display from :71 to :79, stopped at the end.
class XvfbServer {
 public:
  bool Start() {
    for (int number = 71; number <= 79; ++number) {
      if (TryDisplay(number)) return true;
    }
    return false;
  }
  ~XvfbServer() {
    // Only a server that passed the checks in TryDisplay has its pid stored here; failed attempts
    // are cleaned up there. The wait reaps the child so that no zombie stays behind.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Name() const { return name_; }

 private:
  bool TryDisplay(int number) {
    const std::string name = ":" + std::to_string(number);
    std::vector<std::string> words = {"Xvfb",        name,        "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"};
    // The pointers lead into the strings in words, which must stay unchanged until the spawn; the
    // null pointer ends the list.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    const std::string probe = "xdpyinfo -display " + name + " >/dev/null 2>&1";
    const auto deadline = SteadyClock::now() + 10s;
    while (SteadyClock::now() < deadline) {
      // This call also reaps a server that has exited, so this return needs no kill, unlike the
      // timeout below.
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;  // the display was taken
      // Another test may have won the display a moment earlier: the server
      // answering must be ours, by its lock file.
      if (LockOwner(number) == pid && std::system(probe.c_str()) == 0) {
        pid_ = pid;
        name_ = name;
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return false;
  }

  static pid_t LockOwner(int number) {
    std::FILE* lock = std::fopen(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), "r");
    if (lock == nullptr) return -1;
    long owner = -1;
    // An unreadable or missing lock gives -1, which cannot equal a spawned pid, so the caller
    // keeps polling.
    if (std::fscanf(lock, "%ld", &owner) != 1) owner = -1;
    std::fclose(lock);
    return static_cast<pid_t>(owner);
  }

  pid_t pid_ = -1;
  std::string name_;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  const std::uint8_t* At(int x, int y) const {
    // Rows follow each other from the top, three bytes per pixel: in a 640 wide shot, pixel (2,1)
    // starts at byte 1926. There is no bounds check, so callers must keep x and y inside the shot.
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// Parses the binary PPM that ImageMagick writes.
std::optional<Screenshot> ParsePpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Empty output from a failed import ends here too, as the width stays 0. A maximum of 255
  // guarantees one byte per channel.
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return std::nullopt;
  // Exactly one whitespace byte separates the header from the pixels; skipping more could swallow
  // pixel data that happens to look like a space.
  in.get();
  Screenshot shot{width, height, {}};
  shot.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(shot.rgb.size())) return std::nullopt;
  return shot;
}

// The picture a test draws: palette indices and the DAC levels behind them.
struct TestPicture {
  int width = 0;
  int height = 0;
  // Gives the palette index at a picture position; Compare looks the colour up in dac, so the
  // palette can change while the picture stays.
  std::function<std::uint8_t(int x, int y)> index;
  DacLevels dac{};
};

// Every entry a different colour; neighbours in the pictures differ by a
// few levels, so a shift by one picture pixel or a blend shows.
DacLevels TestDac() {
  DacLevels dac{};
  for (int i = 0; i < 256; ++i) {
    // Red holds the entry's low six bits and green its quarter, so no two entries match: entry 70
    // is (6, 23, 33). Green is at least 3, so no entry is black and picture colours cannot pass
    // for the bars.
    dac[i * 3] = static_cast<std::uint8_t>(i % 64);
    dac[i * 3 + 1] = static_cast<std::uint8_t>((i / 64) * 20 + 3);
    dac[i * 3 + 2] = static_cast<std::uint8_t>(63 - (i * 5) % 64);
  }
  return dac;
}

// Compares a screenshot with the picture drawn into `area`: the colour at
// the centre of every picture pixel, and black everywhere outside the area.
// Returns an empty string on a match, else the first difference.
std::string Compare(const Screenshot& shot, const TestPicture& picture, PixelRect area) {
  // Guards the pixel reads below, and also turns down a shot taken before the window has grown to
  // its new size.
  if (shot.width < area.x + area.width || shot.height < area.y + area.height) {
    return "screenshot is " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
  }
  for (int y = 0; y < picture.height; ++y) {
    // Adding a half aims at the middle of the picture pixel, away from blended edges: with 200
    // rows on 480, row 1 is read at 3.6, so window row 3.
    const int sy = area.y + static_cast<int>((y + 0.5) * area.height / picture.height);
    for (int x = 0; x < picture.width; ++x) {
      const int sx = area.x + static_cast<int>((x + 0.5) * area.width / picture.width);
      const std::uint8_t index = picture.index(x, y);
      const std::uint8_t* got = shot.At(sx, sy);
      for (int c = 0; c < 3; ++c) {
        const int want = WidenDacLevel(picture.dac[index * 3 + c]);
        // One level of difference is allowed for rounding in the renderer.
        if (std::abs(got[c] - want) > 1) {
          std::ostringstream out;
          out << "picture pixel (" << x << "," << y << ") at window (" << sx << "," << sy
              << ") channel " << c << ": got " << int{got[c]} << ", want " << want;
          return out.str();
        }
      }
    }
  }
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool inside =
          x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
      const std::uint8_t* got = shot.At(x, y);
      if (!inside && (got[0] | got[1] | got[2]) != 0) {
        return "not black outside the picture at (" + std::to_string(x) + "," + std::to_string(y) +
               ")";
      }
    }
  }
  return {};
}

// SDL loads the X and GL libraries itself and unloads them when video
// quits; what they keep for the life of the process then shows to the leak
// checker with no library name, past its suppressions. Holding them loaded
// keeps their names.
void KeepDisplayLibrariesLoaded() {
  for (const char* library : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXi.so.6",
                              "libXrandr.so.2", "libXss.so.1", "libXfixes.so.3", "libGL.so.1"}) {
    // The result is not checked: a library that is absent is simply not held.
    dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
  // Mesa's software GL driver, which lives beside the GL library.
  Dl_info info{};
  // Found through the global scope, which works because libGL was opened with RTLD_GLOBAL above;
  // dladdr then tells which file it came from.
  void* gl_symbol = dlsym(RTLD_DEFAULT, "glXGetProcAddress");
  if (gl_symbol != nullptr && dladdr(gl_symbol, &info) != 0 && info.dli_fname != nullptr) {
    std::string folder = info.dli_fname;
    folder.resize(folder.rfind('/') + 1);
    dlopen((folder + "dri/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
  }
}

// One server and one environment serve the whole suite. When a tool or the server is missing,
// suite setup records the reason and stops, and SetUp turns it into a skip for each test.
class SdlWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KeepDisplayLibrariesLoaded();
    for (const char* program : {"Xvfb", "xdpyinfo", "xdotool", "import"}) {
      if (!ProgramInstalled(program)) {
        skip_reason_ = std::string(program) + " is not installed";
        return;
      }
    }
    server_ = new XvfbServer;
    if (!server_->Start()) {
      skip_reason_ = "no Xvfb display could be started on :71 to :79";
      return;
    }
    environment_ = new ScopedEnvironment;
    environment_->Set("DISPLAY", server_->Name().c_str());
    environment_->Set("SDL_VIDEODRIVER", nullptr);
    environment_->Set("VGASHOW_FULLSCREEN", nullptr);
  }
  static void TearDownTestSuite() {
    delete environment_;
    environment_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

  // The window's X id, once it is mapped; empty when none shows in time.
  static std::string FindWindow() {
    const auto deadline = SteadyClock::now() + 10s;
    while (SteadyClock::now() < deadline) {
      std::string id = RunCommand("xdotool search --onlyvisible --name '^vgashow$' 2>/dev/null");
      // Several matches come one per line; the first is kept, without its newline, so it can go
      // straight into later commands.
      if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
      if (!id.empty()) return id;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  static bool WindowGone() {
    const auto deadline = SteadyClock::now() + 10s;
    while (SteadyClock::now() < deadline) {
      if (RunCommand("xdotool search --onlyvisible --name '^vgashow$' 2>/dev/null").empty()) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Takes screenshots until one shows `picture` in `area`, for a few seconds.
  static std::string ExpectWindowShows(const std::string& id, const TestPicture& picture,
                                       PixelRect area) {
    // Stays in place until a screenshot parses, so a run without one cannot pass as a match, which
    // is the empty string.
    std::string difference = "no screenshot";
    const auto deadline = SteadyClock::now() + 10s;
    while (SteadyClock::now() < deadline) {
      const std::optional<Screenshot> shot =
          ParsePpm(RunCommand("import -silent -window " + id + " -depth 8 ppm:- 2>/dev/null"));
      if (shot) {
        difference = Compare(*shot, picture, area);
        if (difference.empty()) return {};
      }
      std::this_thread::sleep_for(100ms);
    }
    return difference;
  }

  // Moves the window to the corner first: import sees only what is on the
  // screen.
  static void Resize(const std::string& id, int width, int height) {
    RunCommand("xdotool windowmove " + id + " 0 0 windowsize " + id + " " + std::to_string(width) +
               " " + std::to_string(height));
  }

  static inline XvfbServer* server_ = nullptr;
  static inline ScopedEnvironment* environment_ = nullptr;
  static inline std::string skip_reason_;
};

struct WindowCase {
  int width, height;
  PixelRect area;
};

// Changes the palette only; the tests call Publish afterwards to hand it to the window.
void LoadDac(Display& display, const DacLevels& dac) {
  for (int i = 0; i < 256; ++i) {
    display.SetDacEntry(static_cast<std::uint8_t>(i), dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]);
  }
}

TEST_F(SdlWindowTest, ShowsThe320x200PictureStretchedToFourByThree) {
  // Horizontal neighbours differ by 1 and vertical ones by 3, modulo 256, so a shift either way
  // changes the index: pixel (319,199) has index 148.
  TestPicture picture{320, 200, [](int x, int y) { return std::uint8_t((x + 3 * y) & 0xFF); },
                      TestDac()};
  // Sizes stay within the server's 1024x768 screen, since a screenshot shows only what is on it.
  const WindowCase cases[] = {
      {640, 480, {0, 0, 640, 480}},   // the start size
      {800, 480, {80, 0, 640, 480}},  // black bars left and right
      {640, 640, {0, 80, 640, 480}},  // black bars above and below
      {1000, 750, {0, 0, 1000, 750}},
  };
  StopSignal stop;
  SdlHost host(stop);
  host.Run([&] {
    Display display(host.Backend());
    EXPECT_EQ(display.SetVbeMode(), kVbeStatusOk) << display.FailureReason();
    display.SetBiosMode(0x13);
    LoadDac(display, picture.dac);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) display.Screen()[y * 320 + x] = picture.index(x, y);
    }
    display.Publish();
    const std::string id = FindWindow();
    EXPECT_FALSE(id.empty()) << "the window never showed";
    // A plain return, because the ASSERT macros return void and cannot be used in a lambda that
    // returns int.
    if (id.empty()) return 1;
    for (const WindowCase& c : cases) {
      Resize(id, c.width, c.height);
      EXPECT_EQ(ExpectWindowShows(id, picture, c.area), "") << c.width << "x" << c.height;
    }
    // Closing the window asks the show to stop, with exit code 0; keys do not.
    RunCommand("xdotool key --window " + id + " Escape space Return");
    // Gives the key presses time to reach the host; checking at once would prove nothing.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stop.Requested());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    const auto deadline = SteadyClock::now() + 5s;
    while (!stop.Requested() && SteadyClock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(stop.Requested());
    EXPECT_EQ(stop.ExitCode(), 0);
    display.SetBiosMode(0x03);
    EXPECT_TRUE(WindowGone()) << "text mode left the window open";
    return 0;
  });
  EXPECT_GT(host.Figures().presents, 0);
}

TEST_F(SdlWindowTest, ShowsThe640x480PictureWrittenThroughTheWindow) {
  TestPicture picture{640, 480, [](int x, int y) { return std::uint8_t((x + 5 * y) & 0xFF); },
                      TestDac()};
  const WindowCase cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {1000, 750, {0, 0, 1000, 750}},
      {900, 700, {0, 12, 900, 675}},
  };
  StopSignal stop;
  SdlHost host(stop);
  const int result = host.Run([&] {
    Display display(host.Backend());
    EXPECT_EQ(display.SetVbeMode(), kVbeStatusOk) << display.FailureReason();
    LoadDac(display, picture.dac);
    // The division drops the partly filled last window, so one more position is added; WindowBytes
    // then limits how much of it is written.
    for (std::uint16_t position = 0; position < kTitleBytes / kWindowBytes + 1; ++position) {
      display.SetVbeWindow(position);
      for (std::size_t offset = 0; offset < display.WindowBytes(); ++offset) {
        // The byte position in the whole picture, as windows do not start on row boundaries: with
        // 65536-byte windows, window 4 starts at byte 262144, which is pixel (384,409).
        const std::size_t at = position * kWindowBytes + offset;
        display.Window()[offset] =
            picture.index(static_cast<int>(at % 640), static_cast<int>(at / 640));
      }
    }
    display.Publish();
    const std::string id = FindWindow();
    EXPECT_FALSE(id.empty()) << "the window never showed";
    if (id.empty()) return 1;
    for (const WindowCase& c : cases) {
      Resize(id, c.width, c.height);
      EXPECT_EQ(ExpectWindowShows(id, picture, c.area), "") << c.width << "x" << c.height;
    }
    // A palette change alone recolours the picture.
    DacLevels shifted = picture.dac;
    // Three bytes make one entry, so each index takes the colour of the next and 255 takes that of
    // 0. The pixels are not written again.
    std::rotate(shifted.begin(), shifted.begin() + 3, shifted.end());
    LoadDac(display, shifted);
    display.Publish();
    TestPicture recoloured = picture;
    recoloured.dac = shifted;
    // The window still has the size of the last case, 900x700, so that case's area applies.
    EXPECT_EQ(ExpectWindowShows(id, recoloured, cases[2].area), "");
    return 5;
  });
  EXPECT_EQ(result, 5);
}

}  // namespace
}  // namespace vgashow
