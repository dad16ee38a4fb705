#pragma once

#include <cstdint>
#include <string_view>

#include "data/file_names.h"
#include "effects/machine.h"

namespace vgashow {

class StepLog;

// The order position at which the show is over.
inline constexpr std::int16_t kLastPosition = 18;
// The steps of the script, numbered through its three stretches.
inline constexpr int kScriptSteps = 97;

// The timeline of the show, begun in the 640x480 mode the main routine has
// just set: the opening, the middle and the finale in turn. It starts the
// music and returns once the music reaches its last position, with every
// colour black and the music still playing. With a log, every step, effect
// run and wait end is written to it, timed from the moment the script began
// (which is the moment of the mode set).
void ShowScript(Machine& machine, StepLog* log = nullptr);

// The three stretches, for tests that look at the state between them: the
// two title scenes and the first picture out of white (steps 1 to 16); the
// smoke bursts, the second title, the zoom scroller and the turning colours
// (17 to 75); the zoom, the lightning and the last two pictures (76 to 97).
void ShowOpening(Machine& machine, StepLog* log = nullptr);
void ShowMiddle(Machine& machine, StepLog* log = nullptr);
void ShowFinale(Machine& machine, StepLog* log = nullptr);

}  // namespace vgashow
