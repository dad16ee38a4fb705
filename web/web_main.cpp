// The show in a web page: the same main routine and script as the window
// program, over the page's canvas, clock, keyboard and music. The page calls
// main once the user has clicked or pressed a key and the four data files
// are in the current directory of the program's file system; a start point
// ("P" or "P:R") as its one argument starts the show where the music reaches
// it, everything before computed on virtual time, unseen and unheard.
#include <emscripten.h>

#include <exception>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/held_display.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/stop_signal.h"
#include "show/catch_up.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "show/start_point.h"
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

int main(int argc, char** argv) {
  using namespace vgashow;
  WebConsole console;
  std::optional<StartPoint> from;
  if (argc > 1) {
    from = ParseStartPoint(argv[1]);
    if (!from) {
      console.WriteNote(std::string("vgashow: bad start point '") + argv[1] +
                        "' (P or P:R, positions 0 to 255, rows 0 to 63)");
      VgashowPageShowEnded(2);
      return 2;
    }
    if (StartsAtTheBeginning(*from)) from.reset();
  }
  int exit_code = 1;
  try {
    const Settings settings = ReadSettings(SettingsReader::kPage, console);
    StopSignal stop;
    WebDisplayBackend backend;
    HeldDisplayBackend held(backend);
    Display display(held);
    WebClock web_clock;
    CatchUpClock clock(web_clock);
    CatchUpConsole show_console(console, clock, stop);
    Platform platform(display, clock, show_console, stop, settings.pacing);
    WebMusic music(clock, console);
    WebKeyboard keyboard;
    std::optional<CatchUp> catch_up;
    if (from) catch_up.emplace(*from, clock, held, display, music);
    exit_code = RunShow(
        platform, music, keyboard, [](Machine& machine) { ShowScript(machine); }, {},
        [&catch_up](ClockTime pause) {
          if (catch_up) catch_up->Begin(pause);
        });
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what());
  }
  VgashowPageShowEnded(exit_code);
  return exit_code;
}
