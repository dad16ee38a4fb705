#pragma once

#include <string_view>

#include "effects/machine.h"

namespace vgashow {

inline constexpr std::string_view kModuleFileName = "soitanto.dat";
// The order position at which the show is over.
inline constexpr std::int16_t kLastPosition = 18;

// The timeline of the show, begun in the 640x480 mode the main routine has
// just set. It starts the music and returns once the music reaches its
// last position.
void ShowScript(Machine& machine);

}  // namespace vgashow
