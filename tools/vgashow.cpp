// The show, live: its window on the desktop, its sound on the default
// device, its start-up and closing lines on the terminal. It takes no
// arguments and reads its four data files from the current directory.
#include <exception>
#include <string>

#include "music/openmpt_music.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard_capture.h"
#include "platform/platform.h"
#include "platform/sdl_display.h"
#include "platform/signals.h"
#include "platform/stop_signal.h"
#include "show/main_routine.h"
#include "show/show_script.h"

int main() {
  using namespace vgashow;
  StdioConsole console;
  try {
    StopSignal stop;
    // Before any other thread starts, so that every thread leaves SIGINT and
    // SIGTERM to the watcher. A second signal while the show is ending gives
    // the terminal back and ends the process at once.
    StopSignalWatcher watcher(stop, GiveBackHeldTerminal);
    SdlHost host(stop);
    RealClock clock;
    Display display(host.Backend());
    Platform platform(display, clock, console, stop, FramePacing::FromEnvironment(false));
    OpenMptMusic music(clock);
    TerminalKeyboard keyboard;
    return host.Run([&] { return RunShow(platform, music, keyboard, ShowScript); });
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what());
    return 1;
  }
}
