#pragma once

#include <memory>
#include <string>

#include "host/sound/open_output.h"
#include "music/music_system.h"
#include "music/openmpt_music.h"
#include "music/show_music.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/stop_signal.h"
#include "support/headless_backend.h"

namespace vgashow::testing {

// A music system that passes every call on and counts the status queries.
class CountingMusic final : public MusicSystem {
 public:
  explicit CountingMusic(MusicSystem& inner) : inner_(inner) {}

  void MusicSetDefaults() override { inner_.MusicSetDefaults(); }
  void MusicInit() override { inner_.MusicInit(); }
  ModuleHandle MusicLoadModule(const char* file_name) override {
    return inner_.MusicLoadModule(file_name);
  }
  void MusicPlayModule(ModuleHandle module) override { inner_.MusicPlayModule(module); }
  MusicInfo MusicGetInfo() override {
    ++queries;
    return inner_.MusicGetInfo();
  }
  ClockTime NextRowChange() override { return inner_.NextRowChange(); }
  void MusicStopModule(ModuleHandle module) override { inner_.MusicStopModule(module); }
  void MusicFreeModule(ModuleHandle module) override { inner_.MusicFreeModule(module); }
  void MusicClose() override { inner_.MusicClose(); }

  long queries = 0;

 private:
  MusicSystem& inner_;
};

// The live show's sound output, with the settings the process's environment
// holds as the opener is made.
inline SoundOutputOpener EnvironmentSoundOutput() {
  RecordingConsole notes;
  return SoundOutputOpenerFor(ReadSettings(SettingsReader::kLive, notes).sound);
}

// The show's side of the music over OpenMptMusic, on a given clock, with a
// headless display and a recording console.
struct MusicRig {
  explicit MusicRig(Clock& show_clock) : clock(show_clock) {}

  Clock& clock;
  HeadlessBackend backend;
  Display display{backend};
  RecordingConsole console;
  StopSignal stop;
  Platform platform{display, clock, console, stop};
  OpenMptMusic system{clock, &console, EnvironmentSoundOutput()};
  CountingMusic counting{system};
  ShowMusic music{platform, counting};
};

}  // namespace vgashow::testing
