#include "platform/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vgashow {
namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const char* ProcessEnvironment(const char* name) {
  return std::getenv(name);
}

Settings ReadSettings(SettingsReader reader, Console& console, const EnvironmentLookup& lookup) {
  Settings settings;
  settings.pacing = ParseFramePacing(lookup("VGASHOW_FPS"), reader == SettingsReader::kRenderer);
  if (reader != SettingsReader::kLive) return settings;
  const char* full_screen = lookup("VGASHOW_FULLSCREEN");
  settings.window.full_screen = full_screen != nullptr && std::string_view(full_screen) == "1";
  std::string note;
  settings.window.renderer = ParseRendererSetting(lookup("VGASHOW_RENDERER"), note);
  if (!note.empty()) console.WriteNote(note);
  if (const char* driver = lookup("SDL_VIDEODRIVER")) settings.window.video_driver = driver;
  settings.window.runtime_dir = lookup("XDG_RUNTIME_DIR") != nullptr;
  if (const char* driver = lookup("SDL_AUDIODRIVER")) settings.sound.audio_driver = driver;
  if (const char* log = lookup("VGASHOW_LOG")) settings.step_log = log;
  if (const char* from = lookup("VGASHOW_FROM")) settings.start_point = from;
  return settings;
}

RendererSetting ParseRendererSetting(const char* text, std::string& note) {
  note.clear();
  if (text == nullptr || *text == '\0' || SameNameIgnoringCase(text, "auto")) {
    return RendererSetting::kAuto;
  }
  if (SameNameIgnoringCase(text, "accelerated")) return RendererSetting::kAccelerated;
  if (SameNameIgnoringCase(text, "software")) return RendererSetting::kSoftware;
  note = "vgashow: VGASHOW_RENDERER is auto, accelerated or software, not \"" + std::string(text) +
         "\"; choosing by what the machine has";
  return RendererSetting::kAuto;
}

FramePacing ParseFramePacing(const char* text, bool virtual_clock) {
  FramePacing pacing;
  if (text == nullptr || *text == '\0') return pacing;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [last, error] = std::from_chars(text, end, value);
  if (error != std::errc{} || last != end || value < 0 || value > 100000) return pacing;
  if (value == 0 && virtual_clock) return pacing;
  pacing.frames_per_second = value;
  return pacing;
}

}  // namespace vgashow
