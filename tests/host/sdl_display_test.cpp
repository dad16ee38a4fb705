#include "host/sdl/sdl_host.h"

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
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures/pictures_files.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/settings.h"
#include "screen/sharp_scale.h"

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
  const Case cases[] = {
      {320, 320, 1}, {640, 320, 1},  {200, 480, 3}, {320, 1000, 4},
      {640, 800, 4}, {640, 1000, 3}, {640, 641, 4}, {200, 4000, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreScaleFactor(c.source, c.target), c.factor) << c.source << " to " << c.target;
  }
}

TEST(SdlLayoutTest, StartsAtTheLargestWholeMultipleThatFits) {
  EXPECT_EQ(StartWindowScale(1024, 768), 1);
  EXPECT_EQ(StartWindowScale(1920, 1040), 2);
  EXPECT_EQ(StartWindowScale(3840, 2160), 4);
  EXPECT_EQ(StartWindowScale(320, 200), 1);
}

TEST(PresentPacerTest, PacesARendererThatDoesNotWaitForTheRefresh) {
  const auto period = std::chrono::nanoseconds(16'666'667);
  const SteadyClock::time_point t0{};
  PresentPacer unsynced(false, period);
  EXPECT_EQ(unsynced.EarliestNext(), SteadyClock::time_point::min());
  unsynced.Presented(t0);
  EXPECT_EQ(unsynced.EarliestNext(), t0 + period);

  // Claims to wait, but presents come back at once: distrusted after a run.
  PresentPacer claims(true, period);
  for (int n = 0; n <= PresentPacer::kFastPresentsToDistrust; ++n) {
    EXPECT_TRUE(claims.RendererSyncs()) << n;
    claims.Presented(t0 + n * 1ms);
  }
  EXPECT_FALSE(claims.RendererSyncs());

  // A renderer that really waits is left alone, even after a few quick ones.
  PresentPacer real(true, period);
  for (int n = 0; n < 100; ++n) real.Presented(t0 + n * period + (n % 3 == 0 ? 1ms : 0ms));
  EXPECT_TRUE(real.RendererSyncs());
  EXPECT_EQ(real.EarliestNext(), SteadyClock::time_point::min());
}

TEST(FrameExchangeTest, PresenterGetsTheNewestFrameOnly) {
  FrameExchange exchange;
  EXPECT_FALSE(exchange.TakeNewest());
  EXPECT_EQ(exchange.Current().serial, 0u);

  DacLevels dac{};
  std::vector<std::uint8_t> pixels(kScreenBytes);
  for (const std::uint8_t value : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
    dac[0] = value;
    pixels[kScreenBytes - 1] = value;
    exchange.Publish({VideoMode::kVga320x200, &dac, pixels.data(), pixels.size(), 320, 200});
  }
  ASSERT_TRUE(exchange.TakeNewest());
  EXPECT_FALSE(exchange.TakeNewest());
  const PublishedFrame& frame = exchange.Current();
  EXPECT_EQ(frame.serial, 3u);
  EXPECT_EQ(frame.snapshot.mode, VideoMode::kVga320x200);
  EXPECT_EQ(frame.snapshot.dac[0], 3);
  EXPECT_EQ(frame.snapshot.pixels[kScreenBytes - 1], 3);

  // A view that claims more pixels than it holds is taken as blank.
  exchange.Publish({VideoMode::kVbe640x480, &dac, pixels.data(), pixels.size(), 640, 480});
  ASSERT_TRUE(exchange.TakeNewest());
  EXPECT_EQ(exchange.Current().snapshot.mode, VideoMode::kText);
  EXPECT_EQ(exchange.Current().snapshot.width, 0);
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
      std::fill(pixels.begin(), pixels.end(), mark);
      dac.fill(mark);
      exchange.Publish({VideoMode::kVga320x200, &dac, pixels.data(), pixels.size(), 320, 200});
    }
    done = true;
    exchange.Interrupt();
  });
  std::uint64_t last_serial = 0;
  int torn = 0;
  while (!done) {
    exchange.WaitForNewer(SteadyClock::now() + 10ms);
    if (!exchange.TakeNewest()) continue;
    const PublishedFrame& frame = exchange.Current();
    EXPECT_GT(frame.serial, last_serial);
    last_serial = frame.serial;
    const auto mark = static_cast<std::uint8_t>(frame.serial);
    if (frame.snapshot.pixels[0] != mark || frame.snapshot.pixels[kScreenBytes - 1] != mark ||
        frame.snapshot.pixels[kScreenBytes / 2] != mark || frame.snapshot.dac[767] != mark) {
      ++torn;
    }
  }
  publisher.join();
  EXPECT_EQ(torn, 0);
}

TEST(FrameExchangeTest, APublishThatShowsTheSameIsNoNewFrame) {
  FrameExchange exchange;
  DacLevels dac{};
  std::vector<std::uint8_t> pixels(kScreenBytes, 9);
  const DisplayFrameView view{VideoMode::kVga320x200, &dac, pixels.data(), pixels.size(), 320, 200};
  ASSERT_TRUE(exchange.Publish(view));
  EXPECT_FALSE(exchange.Publish(view));
  ASSERT_TRUE(exchange.TakeNewest());
  // Also once the presenter holds it: nothing new to take, nothing to wake for.
  EXPECT_FALSE(exchange.Publish(view));
  EXPECT_FALSE(exchange.TakeNewest());
  EXPECT_EQ(exchange.Current().serial, 1u);

  // What changes the picture: one DAC level, the last pixel, the mode.
  dac[767] = 1;
  EXPECT_TRUE(exchange.Publish(view));
  pixels[kScreenBytes - 1] = 8;
  EXPECT_TRUE(exchange.Publish(view));
  EXPECT_TRUE(exchange.Publish({VideoMode::kText, &dac, nullptr, 0, 0, 0}));
  EXPECT_FALSE(exchange.Publish({VideoMode::kText, &dac, nullptr, 0, 0, 0}));
  ASSERT_TRUE(exchange.TakeNewest());
  EXPECT_EQ(exchange.Current().serial, 4u);

  // Compared with the newest frame, not the one the presenter holds: back to
  // an earlier picture is a change.
  EXPECT_TRUE(exchange.Publish(view));
  EXPECT_TRUE(exchange.TakeNewest());
  EXPECT_EQ(exchange.Current().snapshot.mode, VideoMode::kVga320x200);
  EXPECT_EQ(exchange.Current().snapshot.pixels[kScreenBytes - 1], 8);
  EXPECT_EQ(exchange.Current().snapshot.dac[767], 1);
}

TEST(RendererSettingTest, ReadsTheThreeNamesAndTakesAutoForAnythingElse) {
  struct Case {
    const char* text;
    RendererSetting expected;
    bool note;
  };
  const Case cases[] = {
      {nullptr, RendererSetting::kAuto, false},
      {"", RendererSetting::kAuto, false},
      {"auto", RendererSetting::kAuto, false},
      {"accelerated", RendererSetting::kAccelerated, false},
      {"Software", RendererSetting::kSoftware, false},
      {"gpu", RendererSetting::kAuto, true},
      {"software ", RendererSetting::kAuto, true},
      {"1", RendererSetting::kAuto, true},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text != nullptr ? c.text : "(unset)";
    std::string note = "left over";
    EXPECT_EQ(ParseRendererSetting(c.text, note), c.expected) << shown;
    if (c.note) {
      EXPECT_NE(note.find("VGASHOW_RENDERER"), std::string::npos) << shown;
      EXPECT_NE(note.find(std::string("\"") + c.text + "\""), std::string::npos) << note;
    } else {
      EXPECT_EQ(note, "") << shown;
    }
  }
}

TEST(ChoosePresenterTest, TakesTheAcceleratedOneOnlyOnAGpu) {
  struct Case {
    const char* renderer;
    bool accelerated;
    const char* gl_renderer;
    PresenterKind expected;
  };
  const Case cases[] = {
      {"opengl", true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", PresenterKind::kAccelerated},
      {"opengles2", true, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)",
       PresenterKind::kAccelerated},
      {"opengl", true, "llvmpipe (LLVM 15.0.6, 256 bits)", PresenterKind::kSoftware},
      {"opengl", true, "softpipe", PresenterKind::kSoftware},
      {"opengl", true, "Mesa X11 swrast", PresenterKind::kSoftware},
      {"opengles2", true, "Software Rasterizer", PresenterKind::kSoftware},
      {"opengles2", true, "Google SwiftShader", PresenterKind::kSoftware},
      {"software", false, "", PresenterKind::kSoftware},
      {"opengl", false, "", PresenterKind::kSoftware},
      {"metal", true, "", PresenterKind::kAccelerated},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoosePresenter(c.renderer, c.accelerated, c.gl_renderer), c.expected)
        << c.renderer << " / " << c.gl_renderer;
  }
}

TEST(ChoosePresenterTest, AGpuDeviceIsANodeOfTheDrmNvidiaOrWslKind) {
  testing::ScratchFolder dev;
  EXPECT_FALSE(HasGpuDevice(dev.Path()));
  std::filesystem::create_directories(dev.Path() / "dri" / "by-path");
  EXPECT_FALSE(HasGpuDevice(dev.Path()));
  EXPECT_FALSE(HasGpuDevice(dev.Path() / "missing"));
  for (const char* node : {"dri/renderD128", "dri/card0", "nvidiactl", "dxg"}) {
    testing::ScratchFolder with_node;
    std::filesystem::create_directories(with_node.Path() / "dri");
    with_node.Write(node, {});
    EXPECT_TRUE(HasGpuDevice(with_node.Path())) << node;
  }
}

// ---- The host without a display ----

// Sets or clears environment variables for the length of a scope.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnvironment() {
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
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SdlHostTest, WithNoDisplayTheModeCannotBeHad) {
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
  if (status == kVbeStatusOk && driver != "offscreen" && driver != "dummy") {
    GTEST_SKIP() << "this machine has a display without X: " << driver;
  }
  EXPECT_EQ(status, kVbeStatusFailed);
  EXPECT_NE(reason.find("no display"), std::string::npos) << reason;
}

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
  return std::system(command.c_str()) == 0;
}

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
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// Parses the binary PPM that ImageMagick writes.
std::optional<Screenshot> ParsePpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return std::nullopt;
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
  std::function<std::uint8_t(int x, int y)> index;
  DacLevels dac{};
};

// Every entry a different colour; neighbours in the pictures differ by a
// few levels, so a shift by one picture pixel or a blend shows.
DacLevels TestDac() {
  DacLevels dac{};
  for (int i = 0; i < 256; ++i) {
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
  if (shot.width < area.x + area.width || shot.height < area.y + area.height) {
    return "screenshot is " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
  }
  for (int y = 0; y < picture.height; ++y) {
    const int sy = area.y + static_cast<int>((y + 0.5) * area.height / picture.height);
    for (int x = 0; x < picture.width; ++x) {
      const int sx = area.x + static_cast<int>((x + 0.5) * area.width / picture.width);
      const std::uint8_t index = picture.index(x, y);
      const std::uint8_t* got = shot.At(sx, sy);
      for (int c = 0; c < 3; ++c) {
        const int want = WidenDacLevel(picture.dac[index * 3 + c]);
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
    dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
  // Mesa's software GL driver, which lives beside the GL library.
  Dl_info info{};
  void* gl_symbol = dlsym(RTLD_DEFAULT, "glXGetProcAddress");
  if (gl_symbol != nullptr && dladdr(gl_symbol, &info) != 0 && info.dli_fname != nullptr) {
    std::string folder = info.dli_fname;
    folder.resize(folder.rfind('/') + 1);
    dlopen((folder + "dri/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
  }
}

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

 public:
  // The window's X id, once it is mapped; empty when none shows in time.
  static std::string FindWindow() {
    const auto deadline = SteadyClock::now() + 10s;
    while (SteadyClock::now() < deadline) {
      std::string id = RunCommand("xdotool search --onlyvisible --name '^vgashow$' 2>/dev/null");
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

  // Takes screenshots until one shows `picture` in `area`, for a few seconds;
  // that one goes to `shown` when given.
  static std::string ExpectWindowShows(const std::string& id, const TestPicture& picture,
                                       PixelRect area, Screenshot* shown = nullptr) {
    std::string difference = "no screenshot";
    const auto deadline = SteadyClock::now() + 10s;
    while (SteadyClock::now() < deadline) {
      std::optional<Screenshot> shot =
          ParsePpm(RunCommand("import -silent -window " + id + " -depth 8 ppm:- 2>/dev/null"));
      if (shot) {
        difference = Compare(*shot, picture, area);
        if (difference.empty()) {
          if (shown != nullptr) *shown = std::move(*shot);
          return {};
        }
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

 protected:
  static inline XvfbServer* server_ = nullptr;
  static inline ScopedEnvironment* environment_ = nullptr;
  static inline std::string skip_reason_;
};

struct WindowCase {
  int width, height;
  PixelRect area;
};

void LoadDac(Display& display, const DacLevels& dac) {
  for (int i = 0; i < 256; ++i) {
    display.SetDacEntry(static_cast<std::uint8_t>(i), dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]);
  }
}

// After the 640x480 mode set: a 320x200 picture through the 320x200 mode,
// a 640x480 one written through the moving 4 KB window.
void DrawPicture(Display& display, const TestPicture& picture) {
  if (picture.width == kScreenWidth) {
    display.SetBiosMode(0x13);
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        display.Screen()[y * kScreenWidth + x] = picture.index(x, y);
      }
    }
  } else {
    for (std::uint16_t position = 0; position < kTitleBytes / kWindowBytes + 1; ++position) {
      display.SetVbeWindow(position);
      for (std::size_t offset = 0; offset < display.WindowBytes(); ++offset) {
        const std::size_t at = position * kWindowBytes + offset;
        display.Window()[offset] =
            picture.index(static_cast<int>(at % kTitleWidth), static_cast<int>(at / kTitleWidth));
      }
    }
  }
  LoadDac(display, picture.dac);
}

// Sets the 640x480 mode, draws and publishes the picture and returns the
// window's X id once it shows; empty (a failure noted) when it does not.
std::string ShowInWindow(Display& display, const TestPicture& picture) {
  EXPECT_EQ(display.SetVbeMode(), kVbeStatusOk) << display.FailureReason();
  DrawPicture(display, picture);
  display.Publish();
  std::string id = SdlWindowTest::FindWindow();
  EXPECT_FALSE(id.empty()) << "the window never showed";
  return id;
}

TestPicture Picture320x200() {
  return {320, 200, [](int x, int y) { return std::uint8_t((x + 3 * y) & 0xFF); }, TestDac()};
}

TestPicture Picture640x480() {
  return {640, 480, [](int x, int y) { return std::uint8_t((x + 5 * y) & 0xFF); }, TestDac()};
}

// The window settings of a VGASHOW_RENDERER value.
WindowSettings WindowFor(const char* renderer) {
  std::string note;
  WindowSettings settings;
  settings.renderer = ParseRendererSetting(renderer, note);
  return settings;
}

// The window tests, once for each presenter (the VGASHOW_RENDERER value).
class SdlPresenterTest : public SdlWindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static WindowSettings Window() { return WindowFor(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Presenters, SdlPresenterTest,
                         ::testing::Values("accelerated", "software"));

TEST_P(SdlPresenterTest, ShowsThe320x200PictureStretchedToFourByThree) {
  const TestPicture picture = Picture320x200();
  const WindowCase cases[] = {
      {640, 480, {0, 0, 640, 480}},   // the start size
      {800, 480, {80, 0, 640, 480}},  // black bars left and right
      {640, 640, {0, 80, 640, 480}},  // black bars above and below
      {1000, 750, {0, 0, 1000, 750}},
  };
  StopSignal stop;
  SdlHost host(stop, Window());
  host.Run([&] {
    Display display(host.Backend());
    EXPECT_EQ(host.ScreenDelay(), 0ns) << "no window, nothing to wait for";
    const std::string id = ShowInWindow(display, picture);
    if (id.empty()) return 1;
    // Once presents have been timed, a picture published now has a way to
    // the screen: the wait for the next refresh and a present. How long it
    // is depends on the machine's load; platform_bench's ScreenDelay
    // measures it.
    const auto presented_by = SteadyClock::now() + 5s;
    while (host.Figures().presents == 0 && SteadyClock::now() < presented_by) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(host.ScreenDelay(), 0ns);
    for (const WindowCase& c : cases) {
      Resize(id, c.width, c.height);
      EXPECT_EQ(ExpectWindowShows(id, picture, c.area), "") << c.width << "x" << c.height;
    }
    // Closing the window asks the show to stop, with exit code 0; keys do not.
    RunCommand("xdotool key --window " + id + " Escape space Return");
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
    EXPECT_EQ(host.ScreenDelay(), 0ns);
    return 0;
  });
  EXPECT_GT(host.Figures().presents, 0);
  EXPECT_EQ(host.Figures().presenter, GetParam());
}

TEST_P(SdlPresenterTest, ShowsThe640x480PictureWrittenThroughTheWindow) {
  const TestPicture picture = Picture640x480();
  const WindowCase cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {1000, 750, {0, 0, 1000, 750}},
      {900, 700, {0, 12, 900, 675}},
  };
  StopSignal stop;
  SdlHost host(stop, Window());
  const int result = host.Run([&] {
    Display display(host.Backend());
    const std::string id = ShowInWindow(display, picture);
    if (id.empty()) return 1;
    for (const WindowCase& c : cases) {
      Resize(id, c.width, c.height);
      EXPECT_EQ(ExpectWindowShows(id, picture, c.area), "") << c.width << "x" << c.height;
    }
    return 5;
  });
  EXPECT_EQ(result, 5);
}

// Hands the display over every millisecond, as the show does while it
// waits, until the window has made `first_presents` presents (for as long
// as a loaded machine may need) and then for `length`, and returns how many
// presents the window made meanwhile.
std::int64_t PresentsWhilePublishing(SdlHost& host, Display& display,
                                     std::chrono::milliseconds length, int first_presents = 0) {
  const std::int64_t before = host.Figures().presents;
  const auto give_up = SteadyClock::now() + 20s;
  while (host.Figures().presents - before < first_presents && SteadyClock::now() < give_up) {
    display.Publish();
    std::this_thread::sleep_for(1ms);
  }
  const auto end = SteadyClock::now() + length;
  while (SteadyClock::now() < end) {
    display.Publish();
    std::this_thread::sleep_for(1ms);
  }
  return host.Figures().presents - before;
}

TEST_P(SdlPresenterTest, PresentsAStillPictureOnceAndAPaletteChangeOnce) {
  const TestPicture picture = Picture320x200();
  const PixelRect area{0, 0, 640, 480};
  std::int64_t first_presents = -1;
  std::int64_t still_presents = -1;
  std::int64_t recolour_presents = -1;
  StopSignal stop;
  SdlHost host(stop, Window());
  host.Run([&] {
    Display display(host.Backend());
    const std::string id = ShowInWindow(display, picture);
    if (id.empty()) return 1;
    EXPECT_EQ(ExpectWindowShows(id, picture, area), "");
    // The window's own events at mapping (shown, exposed) are over by now.
    std::this_thread::sleep_for(300ms);
    first_presents = host.Figures().presents;
    still_presents = PresentsWhilePublishing(host, display, 1000ms);

    // A palette change alone, then the same again and again.
    TestPicture recoloured = picture;
    std::rotate(recoloured.dac.begin(), recoloured.dac.begin() + 3, recoloured.dac.end());
    LoadDac(display, recoloured.dac);
    recolour_presents = PresentsWhilePublishing(host, display, 500ms, 1);
    EXPECT_EQ(ExpectWindowShows(id, recoloured, area), "");
    return 0;
  });
  // The blank window, then the picture; one of each may fold into one.
  EXPECT_GE(first_presents, 1);
  EXPECT_EQ(still_presents, 0);
  EXPECT_EQ(recolour_presents, 1);
}

// The colours two screenshots have at the centre of every picture pixel of
// `area`: empty when every channel is within one level, else the first
// difference.
std::string CompareCentres(const Screenshot& a, const Screenshot& b, const TestPicture& picture,
                           PixelRect area) {
  for (int y = 0; y < picture.height; ++y) {
    const int sy = area.y + static_cast<int>((y + 0.5) * area.height / picture.height);
    for (int x = 0; x < picture.width; ++x) {
      const int sx = area.x + static_cast<int>((x + 0.5) * area.width / picture.width);
      for (int c = 0; c < 3; ++c) {
        const int got_a = a.At(sx, sy)[c];
        const int got_b = b.At(sx, sy)[c];
        if (std::abs(got_a - got_b) > 1) {
          std::ostringstream out;
          out << "picture pixel (" << x << "," << y << ") at window (" << sx << "," << sy
              << ") channel " << c << ": " << got_a << " against " << got_b;
          return out.str();
        }
      }
    }
  }
  return {};
}

int LargestDifference(const Screenshot& a, const Screenshot& b, PixelRect area) {
  int largest = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(a.At(x, y)[c] - b.At(x, y)[c]));
    }
  }
  return largest;
}

// Screenshots of `picture` in a window of each size, drawn by the presenter
// that `setting` names; fewer when the window failed to show it.
std::vector<Screenshot> ShotsOf(const char* setting, const TestPicture& picture,
                                const std::vector<WindowCase>& sizes) {
  std::vector<Screenshot> shots;
  StopSignal stop;
  SdlHost host(stop, WindowFor(setting));
  host.Run([&] {
    Display display(host.Backend());
    const std::string id = ShowInWindow(display, picture);
    if (id.empty()) return 1;
    for (const WindowCase& c : sizes) {
      SdlWindowTest::Resize(id, c.width, c.height);
      Screenshot shot;
      const std::string difference = SdlWindowTest::ExpectWindowShows(id, picture, c.area, &shot);
      EXPECT_EQ(difference, "") << setting << " at " << c.width << "x" << c.height;
      if (!difference.empty()) break;
      shots.push_back(std::move(shot));
    }
    return 0;
  });
  EXPECT_EQ(host.Figures().presenter, setting);
  return shots;
}

TEST_F(SdlWindowTest, SoftwarePresenterShowsWhatTheAcceleratedOneShows) {
  struct Case {
    TestPicture picture;
    std::vector<WindowCase> sizes;
  };
  const Case cases[] = {
      {Picture320x200(), {{800, 600, {0, 0, 800, 600}}, {1000, 700, {33, 0, 933, 700}}}},
      {Picture640x480(), {{900, 700, {0, 12, 900, 675}}, {1000, 750, {0, 0, 1000, 750}}}},
  };
  for (const Case& c : cases) {
    const std::vector<Screenshot> accelerated = ShotsOf("accelerated", c.picture, c.sizes);
    const std::vector<Screenshot> software = ShotsOf("software", c.picture, c.sizes);
    ASSERT_EQ(accelerated.size(), c.sizes.size());
    ASSERT_EQ(software.size(), c.sizes.size());
    for (std::size_t n = 0; n < c.sizes.size(); ++n) {
      const WindowCase& size = c.sizes[n];
      const std::string label = std::to_string(c.picture.width) + "x" +
                                std::to_string(c.picture.height) + " at " +
                                std::to_string(size.width) + "x" + std::to_string(size.height);
      EXPECT_EQ(CompareCentres(accelerated[n], software[n], c.picture, size.area), "") << label;
      RecordProperty("largest_difference " + label,
                     LargestDifference(accelerated[n], software[n], size.area));
    }
  }
}

TEST_F(SdlWindowTest, RendererSettingPicksThePresenter) {
  struct Case {
    const char* setting;
    const char* presenter;
    bool note;
  };
  // An X server of its own has no GPU: auto takes the software presenter.
  const Case cases[] = {
      {"accelerated", "accelerated", false},
      {"software", "software", false},
      {nullptr, "software", false},
      {"auto", "software", false},
      {"gpu", "software", true},
  };
  for (const Case& c : cases) {
    const std::string shown = c.setting != nullptr ? c.setting : "(unset)";
    RecordingConsole console;
    const Settings settings =
        ReadSettings(SettingsReader::kLive, console, [&](const char* name) -> const char* {
          return std::string_view(name) == "VGASHOW_RENDERER" ? c.setting : nullptr;
        });
    StopSignal stop;
    SdlHost host(stop, settings.window);
    host.Run([&] {
      Display display(host.Backend());
      EXPECT_EQ(display.SetVbeMode(), kVbeStatusOk) << display.FailureReason();
      display.Publish();
      display.SetBiosMode(0x03);
      return 0;
    });
    const PresentFigures figures = host.Figures();
    EXPECT_EQ(figures.presenter, c.presenter) << shown;
    EXPECT_EQ(figures.renderer == "window framebuffer", figures.presenter == "software")
        << shown << ": " << figures.renderer;
    const bool noted =
        console.notes.size() == 1 && console.notes[0].find("VGASHOW_RENDERER") != std::string::npos;
    EXPECT_EQ(noted, c.note) << shown;
  }
}

}  // namespace
}  // namespace vgashow
