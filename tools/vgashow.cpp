// The show, live: its window on the desktop, its sound on the default
// device, its start-up and closing lines on the terminal. It reads its four
// data files from the current directory, or, when that holds none of them,
// from the installed show's folder. VGASHOW_LOG=FILE writes the step
// log there; VGASHOW_FROM=P[:R] starts the show where the music reaches row
// R of position P, everything before it computed unseen and unheard on
// virtual time after the start-up lines. Its only arguments are --help and
// --version, as the first; any other is ignored, as the show has always done.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/file_names.h"
#include "data/folder.h"
#include "host/sdl/sdl_host.h"
#include "host/sound/open_output.h"
#include "music/openmpt_music.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard_capture.h"
#include "platform/pending_file.h"
#include "platform/settings.h"
#include "platform/signals.h"
#include "platform/stop_signal.h"
#include "render/moment_picture.h"
#include "show/catch_up.h"
#include "show/live_show.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "show/start_point.h"
#include "show/step_log.h"
#include "tools/installed_show.h"

namespace {

// The step log the settings ask for; a file that cannot be written, or one
// that is a data file of the show (it would be emptied before it is read),
// is said on the console and the show runs without it.
std::unique_ptr<vgashow::StepLogFile> OpenStepLog(const std::string& path,
                                                  const std::filesystem::path& data_folder,
                                                  vgashow::Console& console) {
  if (path.empty()) return nullptr;
  for (const std::string_view name : vgashow::kDataFileNames) {
    if (vgashow::NamesSameFile(path, data_folder / name)) {
      console.WriteNote("vgashow: will not write the step log \"" + path +
                        "\": it is the data file " + std::string(name) +
                        "; the show runs without it");
      return nullptr;
    }
  }
  try {
    return std::make_unique<vgashow::StepLogFile>(path);
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what() + "; the show runs without it");
    return nullptr;
  }
}

std::string Usage() {
  std::string names;
  for (const std::string_view name : vgashow::kDataFileNames) {
    names += std::string(names.empty() ? "" : " ") + std::string(name);
  }
  return "usage: vgashow\n"
         "Plays the show in a window with its music. It reads its four data files,\n" +
         names + ", from the first of:\n" + vgashow::DataLookupHelp(TheInstalledShow()) +
         "Closing the window or Ctrl+C ends it. Settings come from the environment:\n"
         "VGASHOW_FULLSCREEN=1, VGASHOW_FPS=N, VGASHOW_LOG=FILE, VGASHOW_FROM=P[:R],\n"
         "VGASHOW_SHOT_DIR=FOLDER, VGASHOW_RENDERER=auto|accelerated|software and SDL's\n"
         "own. See vgashow(6).\n"
         "\n"
         "Keys in the window (every other key does nothing):\n"
         "  Pause       pause the picture and the music together; again to go on\n"
         "  F11         full screen, and back (Alt+Enter too)\n"
         "  F12         the picture on the screen as vgashow-P-R.png, P and R the\n"
         "              music's position and row, into VGASHOW_SHOT_DIR or here\n"
         "\n"
         "  --help      this text\n"
         "  --version   the program's name and version\n";
}

// The step log's last lines and its close; a failure is said, and a show
// that ended well ends with 1 for it.
int CloseStepLog(vgashow::StepLogFile* log_file, vgashow::Console& console, int code) {
  if (log_file == nullptr) return code;
  try {
    log_file->Close();
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what());
    return code == 0 ? 1 : code;
  }
  return code;
}

// The start point the environment asks for, if any; false in `ok` when it is
// bad or the music never reaches it (said on standard error).
struct StartSetting {
  bool ok = true;
  std::optional<vgashow::StartPoint> from;
};

StartSetting ReadStartPoint(const std::string& text, const std::filesystem::path& data_folder,
                            vgashow::Console& console) {
  using namespace vgashow;
  if (text.empty()) return {};
  const std::optional<StartPoint> from = ParseStartPoint(text);
  if (!from) {
    console.WriteNote("vgashow: " + BadStartPointNote("VGASHOW_FROM", text));
    return {false, std::nullopt};
  }
  if (StartsAtTheBeginning(*from)) return {};
  if (const auto problem = CheckStartPoint(*from, ModuleFileIn(data_folder))) {
    console.WriteNote("vgashow: " + *problem);
    return {false, std::nullopt};
  }
  return {true, from};
}

// The folder the show reads: the current one, unless it holds none of the
// files and an installed show is there. With none anywhere the current one
// is read, so that the missing title file ends the show as always; where
// else was looked is said first.
std::filesystem::path LookForData(vgashow::Console& console) {
  const vgashow::DataFolderLookup lookup = vgashow::FindDataFolder(TheInstalledShow());
  if (lookup.choice.kind == vgashow::DataFolderKind::kNothing) {
    console.WriteNote("vgashow: the show's data files are not " +
                      vgashow::LookedInText(lookup.looked_in));
  }
  return lookup.choice.folder;
}

// The host's own keys: a pause holds the clock and the sound together (and
// is logged with the time it began and ended); F12 writes the picture.
// `clock` is the real clock beneath the show's own, `show_clock`.
vgashow::HostKeyActions KeyActions(vgashow::RealClock& clock, const vgashow::Clock& show_clock,
                                   vgashow::OpenMptMusic& music, vgashow::StepLog* log,
                                   const std::string& shot_dir, vgashow::Console& console) {
  using namespace vgashow;
  HostKeyActions actions;
  actions.pause = [&clock, &show_clock, &music, log](bool paused) {
    if (paused) {
      music.SetPaused(true);
      clock.Pause();
    } else {
      clock.Resume();
      music.SetPaused(false);
    }
    if (log != nullptr) {
      log->Line(show_clock.WallNow(), music.LastInfo(), paused ? "Pause" : "Resume");
    }
  };
  actions.picture = [&music, shot_dir, &console](const DisplaySnapshot& picture) {
    try {
      const auto path = WriteMomentPicture(shot_dir, music.LastInfo(), picture);
      console.WriteNote("vgashow: the picture on the screen is in " + path.string());
    } catch (const std::exception& failure) {
      console.WriteNote(std::string("vgashow: no picture written: ") + failure.what());
    }
  };
  return actions;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vgashow;
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (first == "--version") {
    std::puts("vgashow " VGASHOW_VERSION);
    return 0;
  }
  StdioConsole console;
  try {
    Settings settings = ReadSettings(SettingsReader::kLive, console);
    const std::filesystem::path data_folder = LookForData(console);
    const StartSetting start = ReadStartPoint(settings.start_point, data_folder, console);
    if (!start.ok) return 2;
    // Catching up runs on virtual time, which must be paced.
    if (start.from && settings.pacing.frames_per_second <= 0) settings.pacing = FramePacing{};
    const std::unique_ptr<StepLogFile> log_file =
        OpenStepLog(settings.step_log, data_folder, console);
    // From a start point, the log begins there too.
    std::optional<StepLogFromTurn> log_from_turn;
    std::optional<StepLog> log;
    StopSignal stop;
    // Before any other thread starts, so that every thread leaves SIGINT and
    // SIGTERM to the watcher. A second signal while the show is ending gives
    // the terminal back and ends the process at once.
    StopSignalWatcher watcher(stop, GiveBackHeldTerminal);
    SdlHost host(stop, settings.window);
    RealClock real_clock;
    LiveShow live(host.Backend(), real_clock, console, stop, settings.pacing, start.from);
    if (log_file && start.from) log_from_turn.emplace(*log_file, live.ShowClock());
    if (log_from_turn) {
      log.emplace(*log_from_turn);
    } else if (log_file) {
      log.emplace(*log_file);
    }
    OpenMptMusic music(live.ShowClock(), nullptr, SoundOutputOpenerFor(settings.sound), &stop);
    music.SetScreenDelay([&host] { return host.ScreenDelay(); });
    live.Attach(music, music);
    // The music up to the start point is rendered while the start-up pauses.
    if (live.From()) music.PrerenderSilentStart((ModuleFileIn(data_folder)).string());
    TerminalKeyboard keyboard;
    StepLog* script_log = log ? &*log : nullptr;
    host.SetKeyActions(
        KeyActions(real_clock, live.ShowClock(), music, script_log, settings.shot_dir, console));
    const int code = host.Run([&] {
      return live.Run(
          keyboard, [script_log](Machine& machine) { ShowScript(machine, script_log); },
          data_folder);
    });
    return CloseStepLog(log_file.get(), console, code);
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow: ") + failure.what());
    return 1;
  }
}
