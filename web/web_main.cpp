// The show in a web page: the same main routine and script as the window
// program, over the page's canvas, clock, keyboard and music. The page calls
// main once the user has clicked or pressed a key and the four data files
// are in the current directory of the program's file system.
#include <emscripten.h>

#include <exception>
#include <string>

#include "platform/display.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/stop_signal.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "web/web_clock.h"
#include "web/web_console.h"
#include "web/web_display.h"
#include "web/web_keyboard.h"
#include "web/web_music.h"

namespace {

// clang-format off
EM_JS(void, VgashowPageShowEnded, (int exit_code), {
  globalThis.vgashowPage.showEnded(exit_code);
});
// clang-format on

}  // namespace

int main() {
  using namespace vgashow;
  WebConsole console;
  int exit_code = 1;
  try {
    const Settings settings = ReadSettings(SettingsReader::kPage, console);
    StopSignal stop;
    WebDisplayBackend backend;
    Display display(backend);
    WebClock clock;
    Platform platform(display, clock, console, stop, settings.pacing);
    WebMusic music(clock, console);
    WebKeyboard keyboard;
    exit_code = RunShow(platform, music, keyboard, [](Machine& machine) { ShowScript(machine); });
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what());
  }
  VgashowPageShowEnded(exit_code);
  return exit_code;
}
