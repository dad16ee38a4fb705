/*
 * Builds a Settings value from environment variables, each fetched through a replaceable lookup
 * function. ReadSettings decides which variables matter to the calling program, and every reader
 * gets frame pacing. The two Parse functions handle values with a restricted form: they return
 * something usable for any input and report a rejected one through a note, which ReadSettings
 * passes to the console.
 */
#include "platform/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vgashow {
namespace {

constexpr int kMaxFramesPerSecond = 100000;

// The sizes are compared first because this form of std::equal takes no end for `b` and would read
// past a shorter one. The casts matter since std::tolower is undefined for negative char values.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const char* ProcessEnvironment(const char* name) {
  // Read once at a program's start, before it starts any thread of its own.
  return std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
}

Settings ReadSettings(SettingsReader reader, Console& console, const EnvironmentLookup& lookup) {
  Settings settings;
  std::string pacing_note;
  settings.pacing =
      ParseFramePacing(lookup("VGASHOW_FPS"), reader == SettingsReader::kRenderer, pacing_note);
  if (!pacing_note.empty()) {
    // ParseFramePacing leaves the program's name out of its note, so it is put in front here; the
    // renderer note further down already carries it.
    console.WriteNote((reader == SettingsReader::kRenderer ? "vgashow-render: " : "vgashow: ") +
                      pacing_note);
  }
  if (reader == SettingsReader::kRenderer) {
    if (const char* path = lookup("PATH")) settings.program_path = path;
  }
  // The page and the renderer stop here and keep the defaults for window, sound, log, start point
  // and shot folder.
  if (reader != SettingsReader::kLive) return settings;
  const char* full_screen = lookup("VGASHOW_FULLSCREEN");
  // Only exactly "1" counts; "true" or "01" leaves the window mode unchanged, without a note.
  settings.window.full_screen = full_screen != nullptr && std::string_view(full_screen) == "1";
  std::string note;
  settings.window.renderer = ParseRendererSetting(lookup("VGASHOW_RENDERER"), note);
  if (!note.empty()) console.WriteNote(note);
  // A variable set to an empty string still fills the optional, so it stays distinct from an unset
  // one.
  if (const char* driver = lookup("SDL_VIDEODRIVER")) settings.window.video_driver = driver;
  settings.window.runtime_dir = lookup("XDG_RUNTIME_DIR") != nullptr;
  if (const char* driver = lookup("SDL_AUDIODRIVER")) settings.sound.audio_driver = driver;
  if (const char* log = lookup("VGASHOW_LOG")) settings.step_log = log;
  if (const char* from = lookup("VGASHOW_FROM")) settings.start_point = from;
  if (const char* shots = lookup("VGASHOW_SHOT_DIR")) settings.shot_dir = shots;
  return settings;
}

RendererSetting ParseRendererSetting(const char* text, std::string& note) {
  note.clear();
  // The null test must come before `text` is turned into a string_view.
  if (text == nullptr || *text == '\0' || SameNameIgnoringCase(text, "auto")) {
    return RendererSetting::kAuto;
  }
  if (SameNameIgnoringCase(text, "accelerated")) return RendererSetting::kAccelerated;
  if (SameNameIgnoringCase(text, "software")) return RendererSetting::kSoftware;
  note = "vgashow: VGASHOW_RENDERER is auto, accelerated or software, not \"" + std::string(text) +
         "\"; choosing by what the machine has";
  return RendererSetting::kAuto;
}

FramePacing ParseFramePacing(const char* text, bool virtual_clock, std::string& note) {
  note.clear();
  FramePacing pacing;
  if (text == nullptr || *text == '\0') return pacing;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [last, error] = std::from_chars(text, end, value);
  // from_chars skips no blanks and takes no plus sign. "60fps" parses as 60 but stops at the "f",
  // so `last` is not `end`; a number too large for int sets `error`.
  if (error != std::errc{} || last != end || value < 0 || value > kMaxFramesPerSecond) {
    note = "VGASHOW_FPS is a whole number from 0 to " + std::to_string(kMaxFramesPerSecond) +
           ", not \"" + std::string(text) + "\"; pacing at " +
           std::to_string(pacing.frames_per_second) + " frames a second";
    return pacing;
  }
  // Zero is a valid number, so falling back to the default here leaves no note. On a real clock it
  // is stored as 0.
  if (value == 0 && virtual_clock) return pacing;
  pacing.frames_per_second = value;
  return pacing;
}

}  // namespace vgashow
