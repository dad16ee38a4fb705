#pragma once

#include <cstdint>

#include "pictures/data_channels.h"
#include "platform/display.h"
#include "screen/palette.h"

namespace vgashow {

// Reads the next picture record of `file` into `destination`; a record type
// that carries a palette replaces `picture_palette` first. Returns the
// record's type byte (above 9: a record that decoded nothing).
std::uint8_t DecodePicture(FrameBuffer& destination, DataFile& file, Palette& picture_palette);

// The same, on a numbered channel, into the machine's PicturePalette.
void DecodePicture(FrameBuffer& destination, DataChannels& channels, int channel,
                   Palettes& palettes);

}  // namespace vgashow
