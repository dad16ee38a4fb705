#pragma once

#include "music/sound_output.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace vgashow {

// The output the live show plays through. Where SDL_AUDIODRIVER is unset or
// names pulseaudio or pipewire and a PulseAudio server answers (PipeWire's
// PulseAudio interface answers alike), the stream goes to it directly and
// the server's playback clock says what is heard. Otherwise SDL's audio
// (its own driver choice), whose delay SDL does not tell: a model. With
// neither, the music plays silently on the same timeline.
OpenedOutput OpenSoundOutput(Clock& clock, const SoundSettings& settings);
// What the music opens the live show's output with.
SoundOutputOpener SoundOutputOpenerFor(const SoundSettings& settings);

}  // namespace vgashow
