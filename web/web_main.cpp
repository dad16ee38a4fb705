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

#include "platform/settings.h"
#include "platform/stop_signal.h"
#include "show/live_show.h"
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
      console.WriteNote("vgashow: " + BadStartPointNote("start point", argv[1]));
      VgashowPageShowEnded(2);
      return 2;
    }
  }
  int exit_code = 1;
  try {
    const Settings settings = ReadSettings(SettingsReader::kPage, console);
    StopSignal stop;
    WebDisplayBackend backend;
    WebClock web_clock;
    LiveShow live(backend, web_clock, console, stop, settings.pacing, from);
    WebMusic music(live.ShowClock(), console);
    live.Attach(music, music);
    WebKeyboard keyboard;
    exit_code = live.Run(keyboard, [](Machine& machine) { ShowScript(machine); }, {});
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what());
  }
  VgashowPageShowEnded(exit_code);
  return exit_code;
}
