/*
 * Picks the live show's sound output by falling through three candidates: PulseAudio directly,
 * SDL's audio, then silence. A PulseAudio output carries no note, while the other two come with a
 * text saying what is lost.
 */
#include "host/sound/open_output.h"

#include <string_view>

#include "host/sound/pulse_output.h"
#include "host/sound/sdl_output.h"
#include "music/silent_output.h"

namespace vgashow {
namespace {

// SDL_AUDIODRIVER is SDL's own setting: a driver named there other than
// PulseAudio's is SDL's to open.
bool MayTalkToPulse(const SoundSettings& settings) {
  if (!settings.audio_driver || settings.audio_driver->empty()) return true;
  const std::string_view name = *settings.audio_driver;
  return name == "pulseaudio" || name == "pipewire";
}

}  // namespace

OpenedOutput OpenSoundOutput(Clock& clock, const SoundSettings& settings) {
  std::string failure;
  if (MayTalkToPulse(settings)) {
    if (auto pulse = PulseOutput::Connect(clock, failure)) return {std::move(pulse), std::nullopt};
  }
  // Both attempts write to the same string, so when neither opens, the silent output's note
  // carries SDL's reason, not PulseAudio's.
  if (auto sdl = SdlOutput::Open(clock, failure)) {
    std::string note = "sound through SDL's " + sdl->Driver() +
                       " driver, which does not tell when a buffer is heard: the music's position "
                       "is a model of one buffer after each hand-over";
    return {std::move(sdl), std::move(note)};
  }
  return {MakeSilentOutput(clock),
          "no usable sound device (" + failure + "); the music plays silently"};
}

SoundOutputOpener SoundOutputOpenerFor(const SoundSettings& settings) {
  // The settings are captured by value, so the opener can outlive the caller's copy.
  return [settings](Clock& clock) { return OpenSoundOutput(clock, settings); };
}

}  // namespace vgashow
