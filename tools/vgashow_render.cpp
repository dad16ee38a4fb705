// vgashow-render: the show on a virtual clock, written to files (a video
// with its music, a WAV, PNG shots, a contact sheet, the step log) as fast
// as it can be computed. The console lines and exit codes are the show's;
// a bad command line is exit code 2.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/pending_file.h"
#include "platform/settings.h"
#include "platform/signals.h"
#include "platform/stop_signal.h"
#include "render/render_options.h"
#include "render/show_renderer.h"
#include "tools/installed_show.h"

int main(int argc, char** argv) {
  using namespace vgashow;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedRenderOptions parsed = ParseRenderOptions(arguments);
  if (parsed.help) {
    std::fputs(RenderUsage(TheInstalledShow()).c_str(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::puts("vgashow-render " VGASHOW_VERSION);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "vgashow-render: %s\n", parsed.error.c_str());
    return 2;
  }
  // A file-size limit (ulimit -f) is a write that fails, like a full disk,
  // not a signal that ends the render with its files half made; ffmpeg
  // inherits the setting.
  std::signal(SIGXFSZ, SIG_IGN);
  StdioConsole console;
  try {
    RenderOptions options = parsed.options;
    if (!options.data_dir_given) {
      const DataFolderLookup lookup = FindDataFolder(TheInstalledShow());
      if (lookup.choice.kind == DataFolderKind::kNothing) {
        console.WriteNote("vgashow-render: the show's data files are not " +
                          LookedInText(lookup.looked_in) + " (give their folder with --data)");
        return 1;
      }
      options.data_dir = lookup.choice.folder;
    }
    options.settings = ReadSettings(SettingsReader::kRenderer, console);
    StopSignal stop;
    PendingFileList pending_files;
    // Before any other thread starts; the step log's writer and ffmpeg's
    // pipes come later. A second signal ends the process at once, with the
    // temporary files removed first.
    StopSignalWatcher watcher(stop, [&pending_files] { pending_files.RemoveAll(); });
    return RenderShow(options, console, stop, {}, &pending_files);
  } catch (const std::exception& failure) {
    console.WriteNote(std::string("vgashow-render: ") + failure.what());
    return 1;
  }
}
