#pragma once

#include <cstdint>
#include <vector>

#include "formats/s3m_writer.h"

namespace vgashow::testing {

// A small looped square wave, 8-bit or 16-bit.
S3mInstrument SquareInstrument(bool sixteen_bit);

// A song of `pattern_count` patterns played in order, one note at the start
// of each, on two instruments (8-bit and 16-bit). Speed 1 at tempo 250: a
// row lasts exactly 441 frames at 44,100 Hz, so the songs play quickly.
S3mModule PlainSong(int pattern_count);

// The first frame of each row in the rendered stream, as a player reports it.
struct RowStart {
  std::uint16_t order = 0;
  std::uint16_t row = 0;
  std::int64_t frame = 0;

  friend bool operator==(const RowStart&, const RowStart&) = default;
};

// The rows libopenmpt plays in the first `frames` frames at 44,100 Hz, found
// frame by frame (it reports the tick that holds the last rendered frame).
std::vector<RowStart> OpenMptRowStarts(const std::vector<std::uint8_t>& module,
                                       std::int64_t frames);

#ifdef VGASHOW_HAVE_XMP
// The same from libxmp, tick by tick.
std::vector<RowStart> XmpRowStarts(const std::vector<std::uint8_t>& module, std::int64_t frames);
#endif

}  // namespace vgashow::testing
