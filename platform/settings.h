#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/platform.h"

namespace vgashow {

// Which presenter draws the window, as VGASHOW_RENDERER asks.
enum class RendererSetting { kAuto, kAccelerated, kSoftware };

// How the show's window is opened.
struct WindowSettings {
  // VGASHOW_FULLSCREEN=1: desktop full screen instead of a window.
  bool full_screen = false;
  RendererSetting renderer = RendererSetting::kAuto;
  // SDL_VIDEODRIVER, which SDL reads itself: the driver names the user
  // asked for, nothing when unset.
  std::optional<std::string> video_driver;
  // XDG_RUNTIME_DIR is set (Wayland finds its display through it).
  bool runtime_dir = false;
};

// Where the live show's sound goes.
struct SoundSettings {
  // SDL_AUDIODRIVER, which SDL reads itself; nothing when unset.
  std::optional<std::string> audio_driver;
};

// What the environment asks of a program, read once at its start and handed
// down to whatever it concerns.
struct Settings {
  WindowSettings window;
  SoundSettings sound;
  // VGASHOW_FPS.
  FramePacing pacing;
  // VGASHOW_LOG: the file of the step log, empty for none.
  std::string step_log;
  // VGASHOW_FROM: where the live show starts (P or P:R, read by the show),
  // empty for the beginning.
  std::string start_point;
  // VGASHOW_SHOT_DIR: the folder the pictures of the moment (F12) go to,
  // empty for the current one.
  std::string shot_dir;
  // PATH: the folders the renderer looks for ffmpeg in, empty when unset.
  std::string program_path;
};

// The program that reads the settings; each reads only those that mean
// something to it. The renderer has no window, its clock is virtual and its
// step log is an option, and only it starts a program (ffmpeg); the page
// has no window of its own either.
enum class SettingsReader { kLive, kRenderer, kPage };

// The value of an environment variable, or nullptr when it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;
const char* ProcessEnvironment(const char* name);

// Reads the settings through `lookup`. A value that cannot be used leaves
// the default, and where the user should hear of it, a note on `console`
// says so.
Settings ReadSettings(SettingsReader reader, Console& console,
                      const EnvironmentLookup& lookup = ProcessEnvironment);

// A VGASHOW_RENDERER value: "auto", "accelerated" or "software", in any
// case. None (nullptr) or an empty one is auto; anything else is auto too,
// and `note` then says so in a line for the console (else it is left
// empty).
RendererSetting ParseRendererSetting(const char* text, std::string& note);

// A VGASHOW_FPS value: a whole number from 0 to 100000; anything else (or
// none) keeps the 70 of FramePacing, and so does 0 on a virtual clock. A
// value set but not such a number leaves a line for the console in `note`,
// without the program's name (else it is left empty).
FramePacing ParseFramePacing(const char* text, bool virtual_clock, std::string& note);

}  // namespace vgashow
