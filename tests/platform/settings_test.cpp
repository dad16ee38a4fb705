/*
 * Checks how ReadSettings turns environment variables into Settings for three kinds of reader: the
 * live show, the renderer and the page. The tests go through Read, which serves values from a map,
 * so the real environment has no influence on the results. A RecordingConsole passed along with
 * each read collects the complaints, and the tests compare both the settings and those notes. The
 * frame rate has a test of its own that calls ParseFramePacing directly with a value, the kind of
 * clock and a string for the note.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/console.h"

namespace vgashow {
namespace {

// Reads the settings from a table instead of the process's environment.
Settings Read(SettingsReader reader, const std::map<std::string, std::string>& environment,
              RecordingConsole& console) {
  // The lookup keeps the contract of getenv: null for a name that is not set, otherwise a C
  // string. That string belongs to the map, so the map has to outlive the read. A name set to ""
  // gives a pointer to an empty string and not null, which keeps "empty" apart from "unset".
  return ReadSettings(reader, console, [&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found != environment.end() ? found->second.c_str() : nullptr;
  });
}

// Each setting the live show reads, SDL's own among them, so that the
// backends decide on the values the program started with; set but empty is
// not unset.
TEST(SettingsTest, TheLiveShowReadsEachSettingOnce) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    bool full_screen;
    RendererSetting renderer;
    int frames_per_second;
    std::string step_log;
    std::string start_point;
    // nullopt stands for a variable that is not set and "" for one set to nothing; a plain string
    // could not tell the two rows apart.
    std::optional<std::string> video_driver;
    // Holds just whether XDG_RUNTIME_DIR was given, not its path.
    bool runtime_dir;
    std::optional<std::string> audio_driver;
  };
  constexpr auto kAuto = RendererSetting::kAuto;
  const Case cases[] = {
      {"the show's own",
       {{"VGASHOW_FULLSCREEN", "1"},
        {"VGASHOW_RENDERER", "Software"},
        {"VGASHOW_FPS", "0"},
        {"VGASHOW_LOG", "steps.txt"},
        {"VGASHOW_FROM", "14:8"}},
       true,
       RendererSetting::kSoftware,
       0,
       "steps.txt",
       "14:8",
       std::nullopt,
       false,
       std::nullopt},
      {"SDL's drivers",
       {{"SDL_VIDEODRIVER", "x11,offscreen"},
        {"SDL_AUDIODRIVER", "pipewire"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       false,
       kAuto,
       70,
       "",
       "",
       "x11,offscreen",
       true,
       "pipewire"},
      {"SDL's drivers set but empty",
       {{"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", ""}},
       false,
       kAuto,
       70,
       "",
       "",
       "",
       false,
       ""},
      {"nothing set", {}, false, kAuto, 70, "", "", std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh console for each row, so that a note from one row cannot show up in the check of the
    // next.
    RecordingConsole console;
    const Settings settings = Read(SettingsReader::kLive, c.environment, console);
    EXPECT_EQ(settings.window.full_screen, c.full_screen);
    EXPECT_EQ(settings.window.renderer, c.renderer);
    EXPECT_EQ(settings.pacing.frames_per_second, c.frames_per_second);
    EXPECT_EQ(settings.step_log, c.step_log);
    EXPECT_EQ(settings.start_point, c.start_point);
    EXPECT_EQ(settings.window.video_driver, c.video_driver);
    EXPECT_EQ(settings.window.runtime_dir, c.runtime_dir);
    EXPECT_EQ(settings.sound.audio_driver, c.audio_driver);
    EXPECT_TRUE(console.notes.empty());
  }
}

TEST(SettingsTest, ABadRendererValueIsNotedOnTheConsoleOnce) {
  RecordingConsole console;
  const Settings settings = Read(
      SettingsReader::kLive, {{"VGASHOW_RENDERER", "gpu"}, {"VGASHOW_FULLSCREEN", "yes"}}, console);
  EXPECT_EQ(settings.window.renderer, RendererSetting::kAuto);
  EXPECT_FALSE(settings.window.full_screen) << "only 1 asks for full screen";
  // One note for two odd values: "gpu" is reported, while "yes" for full screen just counts as
  // off. The ASSERT stops the test here, since notes[0] below needs an element.
  ASSERT_EQ(console.notes.size(), 1u);
  EXPECT_NE(console.notes[0].find("VGASHOW_RENDERER"), std::string::npos) << console.notes[0];
  EXPECT_NE(console.notes[0].find("\"gpu\""), std::string::npos) << console.notes[0];
  EXPECT_TRUE(console.lines.empty());
}

TEST(SettingsTest, TheRendererAndThePageReadOnlyThePacing) {
  // The live show would put a note on the console for "gpu", so an empty list of notes below also
  // shows that these readers leave the renderer setting alone.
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
  // With PATH unset the lookup returns null, which has to become an empty path.
  EXPECT_EQ(Read(SettingsReader::kRenderer, {}, console).program_path, "");
}

TEST(SettingsTest, ReadsTheFrameRate) {
  struct Case {
    const char* value;
    bool virtual_clock;
    int expected;
    bool noted;
  };
  // The whole text must be a number from 0 to 100000: "12x" and "2.5" fall back to 70 with a note,
  // and so does 100001, one past the top. Unset and empty give 70 silently. A 0 stays 0 on a real
  // clock but becomes 70 on a virtual one, without a note.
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
    // The unset row expects no note, so find is not handed its null value.
    if (c.noted) {
      EXPECT_NE(note.find(c.value), std::string::npos) << note;
    }
  }
}

}  // namespace
}  // namespace vgashow
