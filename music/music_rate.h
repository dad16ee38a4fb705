#pragma once

namespace vgashow {

// The music's rate in frames a second: the music system's default mixing
// rate, and the rate of every sound the programs write or play.
inline constexpr int kMusicRate = 44100;

}  // namespace vgashow
