// Any four data files: the whole show runs its script on the virtual clock,
// as the renderer does, up to a bound on show time, without reading or
// writing outside a buffer, and ends with one of the exit codes the show
// defines. A wait the music can never end must end the show, not run it on
// to the bound at every input.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "music/openmpt_music.h"
#include "pictures/data_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard_capture.h"
#include "platform/platform.h"
#include "platform/stop_signal.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "support/headless_backend.h"

namespace {

namespace fs = std::filesystem;

// Show time from the first start-up line: the start-up, both titles and the
// first scenes on a song of short rows. Every second of show is rendered
// music and effect frames, so the bound sets the cost of an input.
// A sleep that begins before the bound runs to its end, however far: a wait
// that looks ahead for the music's next row and finds none sleeps that far
// before it asks whether the song has ended, and a bound that cut it short
// would hide every wait the music can never end.
constexpr vgashow::ClockTime kShowTimeLimit = std::chrono::seconds(10);
// The exit code of a run stopped at the bound; no end of the show's own
// has it.
constexpr int kStoppedAtTheBound = 250;

// The virtual clock, up to the bound: a sleep that begins past it stops the
// show.
class BoundedClock final : public vgashow::Clock {
 public:
  explicit BoundedClock(vgashow::StopSignal& stop) : stop_(stop) {}

  vgashow::ClockTime Now() const override { return inner_.Now(); }
  bool SleepUntil(vgashow::ClockTime deadline, vgashow::StopSignal& stop) override {
    if (inner_.Now() >= kShowTimeLimit) {
      stop_.Request(kStoppedAtTheBound);
      return false;
    }
    return inner_.SleepUntil(deadline, stop);
  }
  bool IsVirtual() const override { return true; }

 private:
  vgashow::VirtualClock inner_;
  vgashow::StopSignal& stop_;
};

class QuietConsole final : public vgashow::Console {
 public:
  void WriteLine(std::string_view) override {}
  void WriteNote(std::string_view) override {}
};

// A folder of the four files, in memory where the system offers it.
class DataFolder {
 public:
  DataFolder() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = base / ("vgashow-show-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path_);
  }
  ~DataFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  void Write(std::string_view name, const std::uint8_t* data, std::size_t size) const {
    std::ofstream out(path_ / std::string(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

bool DefinedExitCode(int code) {
  switch (code) {
    case 0:  // the normal end
    case 1:  // the display check, a music error, a wait that can never end
    case 2:
    case 3:
    case 4:  // run-time errors of the file services
    case 5:
    case 6:
    case 103:
    case 104:
    case 201:
    case 203:
    case 204:
    case kStoppedAtTheBound:
      return true;
    default:
      return false;
  }
}

std::uint32_t Word32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

// Three little-endian 32-bit sizes (each cut to what is left), then the
// title pictures, the scene pictures, the lightning, and the module as the
// rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<DataFolder> folder = std::make_unique<DataFolder>();
  constexpr std::size_t kHeaderBytes = 12;
  if (size < kHeaderBytes) return 0;
  const std::uint8_t* next = data + kHeaderBytes;
  std::size_t left = size - kHeaderBytes;
  const std::array<std::string_view, 3> pictures = {
      vgashow::kTitleFileName, vgashow::kPictureFileName, vgashow::kLightningFileName};
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const std::size_t bytes = Word32(data + 4 * k) % (left + 1);
    folder->Write(pictures[k], next, bytes);
    next += bytes;
    left -= bytes;
  }
  folder->Write(vgashow::kModuleFileName, next, left);

  vgashow::StopSignal stop;
  BoundedClock clock(stop);
  QuietConsole console;
  vgashow::HeadlessBackend backend;
  vgashow::Display display(backend);
  vgashow::Platform platform(display, clock, console, stop);
  vgashow::OpenMptMusic music(clock, &console);
  vgashow::NoKeyboard keyboard;
  const int code = vgashow::RunShow(
      platform, music, keyboard, [](vgashow::Machine& machine) { vgashow::ShowScript(machine); },
      folder->Path());
  if (!DefinedExitCode(code)) std::abort();
  return 0;
}
