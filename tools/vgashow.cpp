// The show, live: its window on the desktop, its sound on the default
// device, its start-up and closing lines on the terminal. It takes no
// arguments and reads its four data files from the current directory.
// VGASHOW_LOG=FILE writes the step log there.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "music/openmpt_music.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard_capture.h"
#include "platform/platform.h"
#include "platform/sdl_host.h"
#include "platform/settings.h"
#include "platform/signals.h"
#include "platform/stop_signal.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "show/step_log.h"

namespace {

// The step log the settings ask for; a file that cannot be written is said
// on the console and the show runs without it.
std::unique_ptr<vgashow::StepLogFile> OpenStepLog(const std::string& path,
                                                  vgashow::Console& console) {
  if (path.empty()) return nullptr;
  try {
    return std::make_unique<vgashow::StepLogFile>(path);
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what() + "; the show runs without it");
    return nullptr;
  }
}

}  // namespace

int main() {
  using namespace vgashow;
  StdioConsole console;
  try {
    const Settings settings = ReadSettings(SettingsReader::kLive, console);
    const std::unique_ptr<StepLogFile> log_file = OpenStepLog(settings.step_log, console);
    std::optional<StepLog> log;
    if (log_file) log.emplace(*log_file);
    StopSignal stop;
    // Before any other thread starts, so that every thread leaves SIGINT and
    // SIGTERM to the watcher. A second signal while the show is ending gives
    // the terminal back and ends the process at once.
    StopSignalWatcher watcher(stop, GiveBackHeldTerminal);
    SdlHost host(stop, settings.window);
    RealClock clock;
    Display display(host.Backend());
    Platform platform(display, clock, console, stop, settings.pacing);
    OpenMptMusic music(clock);
    music.SetScreenDelay([&host] { return host.ScreenDelay(); });
    TerminalKeyboard keyboard;
    StepLog* script_log = log ? &*log : nullptr;
    return host.Run([&] {
      return RunShow(platform, music, keyboard,
                     [script_log](Machine& machine) { ShowScript(machine, script_log); });
    });
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what());
    return 1;
  }
}
