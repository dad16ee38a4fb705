#pragma once

#include <cstdint>

#include "data/channels.h"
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

// A palette record ahead of the pictures (record 0 of the lightning's file):
// 768 bytes, unchanged, into PicturePalette.
void LoadChannelPalette(DataChannels& channels, int channel, Palettes& palettes);

}  // namespace vgashow
