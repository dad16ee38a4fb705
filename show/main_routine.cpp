#include "show/main_routine.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "data/channels.h"
#include "data/file_names.h"
#include "music/module_file.h"
#include "platform/fatal.h"

namespace vgashow {
namespace {

constexpr std::uint8_t kTextMode = 0x03;

std::string DisplayFailureNote(const Display& display, std::uint16_t status) {
  std::string reason = display.FailureReason();
  if (!reason.empty()) return reason;
  char text[96];
  std::snprintf(text, sizeof text, "the 640x480 mode could not be had (status word 0x%04X)",
                status);
  return text;
}

}  // namespace

MainRoutine::~MainRoutine() {
  ReleaseEverything();
}

bool MainRoutine::StartUp() {
  Console& console = machine_.platform.console();
  Platform& platform = machine_.platform;
  console.WriteLine(kEmptyLine);
  console.WriteLine(kWaitLine);
  platform.Delay(kFirstPauseMs);
  console.WriteLine(kMemoryLine);
  console.WriteLine(kEmsLine);
  platform.Delay(kSecondPauseMs);
  // Each buffer is cleared before the next one is allocated.
  for (int n = 0; n < kWorkBufferCount; ++n) machine_.work_buffers.AllocateNext();
  keyboard_captured_ = true;
  keyboard_.Capture();
  // Marked open before the calls: a music system that fails while starting
  // has closed itself, and closing it again releases nothing more.
  music_open_ = true;
  MusicSystem& music_system = machine_.music.System();
  music_system.MusicSetDefaults();
  music_system.MusicInit();
  OpenTitleFile(machine_.channels, kTitleFileName);
  OpenChannel(machine_.channels, kPictureFileName, 1);
  CheckLaterFiles();
  console.WriteLine(kSvgaCheckLine);
  if (at_check_pause_) at_check_pause_(Milliseconds(kCheckPauseMs));
  platform.Delay(kCheckPauseMs);
  display_claimed_ = true;
  vbe_status_ = machine_.display().SetVbeMode();
  // Only the whole word 0x004F says the mode can be had.
  return vbe_status_ == kVbeStatusOk;
}

// The two files the show opens only later, the lightning's and the music's,
// are opened once here with the errors the later opens would give: a file
// that is missing or cannot be read is then told before the window opens,
// not minutes into the show.
void MainRoutine::CheckLaterFiles() {
  DataFile lightning;
  lightning.Open(kLightningFileName, machine_.channels.Folder());
  lightning.Close();
  CheckModuleFile(DataFilePath(machine_.channels, kModuleFileName).c_str());
}

void MainRoutine::ReleaseAll() {
  if (std::exchange(display_claimed_, false)) machine_.display().SetBiosMode(kTextMode);
  if (std::exchange(music_open_, false)) machine_.music.System().MusicClose();
  if (machine_.channels.Channel(1).IsOpen()) CloseChannel(machine_.channels, 1);
  if (machine_.channels.TitleFile().IsOpen()) machine_.channels.TitleFile().Close();
  if (std::exchange(keyboard_captured_, false)) keyboard_.Release();
  machine_.work_buffers.FreeAll();
}

void MainRoutine::ReleaseEverything() noexcept {
  // Each failing step has let go of its resource before it threw, so every
  // round gets further; six steps need at most six rounds.
  for (int round = 0; round < 6; ++round) {
    try {
      ReleaseAll();
      return;
    } catch (const std::exception& failure) {
      release_failure_ = failure.what();
    } catch (...) {
      release_failure_ = "a failure of no known kind";
    }
  }
}

int MainRoutine::Run(const ShowScriptFunction& script) {
  try {
    if (!StartUp()) return FailureEnd();
    script(machine_);
    return NormalEnd();
  } catch (const FatalEnd& end) {
    return EarlyEnd(end);
  } catch (const std::exception& failure) {
    ReleaseEverything();
    machine_.platform.console().WriteNote(std::string("vgashow: ") + failure.what());
    return 1;
  }
}

int MainRoutine::NormalEnd() {
  machine_.music.StopMusic();
  ReleaseAll();
  machine_.platform.console().WriteLine(kClosingLine);
  return 0;
}

int MainRoutine::FailureEnd() {
  const std::string note = DisplayFailureNote(machine_.display(), vbe_status_);
  // No StopMusic: no module has been loaded yet.
  ReleaseAll();
  Console& console = machine_.platform.console();
  console.WriteNote(note);
  console.WriteLine(kSvgaFailedLine);
  console.WriteLine(kEmptyLine);
  return 1;
}

int MainRoutine::EarlyEnd(const FatalEnd& end) {
  // The report goes out once the display is back in text mode; the plain
  // words after it, on standard error, so that standard output carries the
  // show's own lines alone.
  ReleaseEverything();
  Console& console = machine_.platform.console();
  if (!end.Report().empty()) console.WriteLine(end.Report());
  if (!end.Detail().empty()) console.WriteNote("vgashow: " + end.Detail());
  return end.ExitCode();
}

int RunShow(Platform& platform, MusicSystem& music_system, KeyboardCapture& keyboard,
            const ShowScriptFunction& script, const std::filesystem::path& data_folder,
            CheckPauseFunction at_check_pause) {
  Machine machine(platform, music_system, data_folder);
  MainRoutine routine(machine, keyboard, std::move(at_check_pause));
  return routine.Run(script);
}

}  // namespace vgashow
