#include "platform/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/console.h"

namespace vgashow {
namespace {

// Reads the settings from a table instead of the process's environment.
Settings Read(SettingsReader reader, const std::map<std::string, std::string>& environment,
              RecordingConsole& console) {
  return ReadSettings(reader, console, [&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found != environment.end() ? found->second.c_str() : nullptr;
  });
}

TEST(SettingsTest, TheLiveShowReadsEachSetting) {
  RecordingConsole console;
  const Settings settings = Read(SettingsReader::kLive,
                                 {{"VGASHOW_FULLSCREEN", "1"},
                                  {"VGASHOW_RENDERER", "Software"},
                                  {"VGASHOW_FPS", "0"},
                                  {"VGASHOW_LOG", "steps.txt"},
                                  {"VGASHOW_FROM", "14:8"}},
                                 console);
  EXPECT_TRUE(settings.window.full_screen);
  EXPECT_EQ(settings.window.renderer, RendererSetting::kSoftware);
  EXPECT_EQ(settings.pacing.frames_per_second, 0);
  EXPECT_EQ(settings.step_log, "steps.txt");
  EXPECT_EQ(settings.start_point, "14:8");
  EXPECT_TRUE(console.notes.empty());

  const Settings none = Read(SettingsReader::kLive, {}, console);
  EXPECT_FALSE(none.window.full_screen);
  EXPECT_EQ(none.window.renderer, RendererSetting::kAuto);
  EXPECT_EQ(none.pacing.frames_per_second, 70);
  EXPECT_EQ(none.step_log, "");
  EXPECT_EQ(none.start_point, "");
  EXPECT_TRUE(console.notes.empty());
}

// SDL's own settings are read with the show's, so that the backends decide
// on the values the program started with; set but empty is not unset.
TEST(SettingsTest, TheLiveShowReadsSdlsDriverSettingsOnce) {
  RecordingConsole console;
  const Settings named = Read(SettingsReader::kLive,
                              {{"SDL_VIDEODRIVER", "x11,offscreen"},
                               {"SDL_AUDIODRIVER", "pipewire"},
                               {"XDG_RUNTIME_DIR", "/run/user/1000"}},
                              console);
  EXPECT_EQ(named.window.video_driver, "x11,offscreen");
  EXPECT_TRUE(named.window.runtime_dir);
  EXPECT_EQ(named.sound.audio_driver, "pipewire");

  const Settings empty =
      Read(SettingsReader::kLive, {{"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", ""}}, console);
  EXPECT_EQ(empty.window.video_driver, "");
  EXPECT_EQ(empty.sound.audio_driver, "");

  const Settings none = Read(SettingsReader::kLive, {}, console);
  EXPECT_FALSE(none.window.video_driver.has_value());
  EXPECT_FALSE(none.window.runtime_dir);
  EXPECT_FALSE(none.sound.audio_driver.has_value());
  EXPECT_TRUE(console.notes.empty());
}

TEST(SettingsTest, ABadRendererValueIsNotedOnTheConsoleOnce) {
  RecordingConsole console;
  const Settings settings = Read(
      SettingsReader::kLive, {{"VGASHOW_RENDERER", "gpu"}, {"VGASHOW_FULLSCREEN", "yes"}}, console);
  EXPECT_EQ(settings.window.renderer, RendererSetting::kAuto);
  EXPECT_FALSE(settings.window.full_screen) << "only 1 asks for full screen";
  ASSERT_EQ(console.notes.size(), 1u);
  EXPECT_NE(console.notes[0].find("VGASHOW_RENDERER"), std::string::npos) << console.notes[0];
  EXPECT_NE(console.notes[0].find("\"gpu\""), std::string::npos) << console.notes[0];
  EXPECT_TRUE(console.lines.empty());
}

TEST(SettingsTest, TheRendererAndThePageReadOnlyThePacing) {
  const std::map<std::string, std::string> environment = {{"VGASHOW_RENDERER", "gpu"},
                                                          {"VGASHOW_FULLSCREEN", "1"},
                                                          {"VGASHOW_LOG", "steps.txt"},
                                                          {"VGASHOW_FROM", "9"},
                                                          {"VGASHOW_FPS", "0"}};
  for (const SettingsReader reader : {SettingsReader::kRenderer, SettingsReader::kPage}) {
    RecordingConsole console;
    const Settings settings = Read(reader, environment, console);
    EXPECT_FALSE(settings.window.full_screen);
    EXPECT_EQ(settings.step_log, "");
    EXPECT_EQ(settings.start_point, "") << "the renderer takes --from, the page ?from=";
    EXPECT_TRUE(console.notes.empty()) << "no window: nothing to say about its presenter";
    // A virtual clock cannot run unpaced; the page's clock is real.
    EXPECT_EQ(settings.pacing.frames_per_second, reader == SettingsReader::kRenderer ? 70 : 0);
  }
}

// The renderer looks for ffmpeg on the PATH it started with; the live show
// and the page start no program.
TEST(SettingsTest, TheRendererAloneReadsThePath) {
  const std::map<std::string, std::string> environment = {{"PATH", "/opt/bin:/usr/bin"}};
  for (const SettingsReader reader :
       {SettingsReader::kRenderer, SettingsReader::kLive, SettingsReader::kPage}) {
    RecordingConsole console;
    EXPECT_EQ(Read(reader, environment, console).program_path,
              reader == SettingsReader::kRenderer ? "/opt/bin:/usr/bin" : "");
  }
  RecordingConsole console;
  EXPECT_EQ(Read(SettingsReader::kRenderer, {}, console).program_path, "");
}

TEST(SettingsTest, ReadsTheFrameRate) {
  struct Case {
    const char* value;
    bool virtual_clock;
    int expected;
    bool noted;
  };
  const Case cases[] = {
      {"35", false, 35, false},    {"0", false, 0, false},      {"0", true, 70, false},
      {"abc", false, 70, true},    {"-5", false, 70, true},     {"12x", false, 70, true},
      {"", false, 70, false},      {nullptr, false, 70, false}, {"100000", false, 100000, false},
      {"100001", false, 70, true}, {"2.5", true, 70, true},     {"99999999999", false, 70, true}};
  for (const Case& c : cases) {
    std::string note;
    EXPECT_EQ(ParseFramePacing(c.value, c.virtual_clock, note).frames_per_second, c.expected)
        << "VGASHOW_FPS=" << (c.value != nullptr ? c.value : "(unset)")
        << (c.virtual_clock ? " (virtual clock)" : "");
    EXPECT_EQ(!note.empty(), c.noted) << note;
    if (c.noted) {
      EXPECT_NE(note.find(c.value), std::string::npos) << note;
    }
  }
}

}  // namespace
}  // namespace vgashow
