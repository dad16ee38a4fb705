#pragma once

#include <cstdint>

#include "pictures/data_channels.h"
#include "platform/display.h"
#include "screen/palette.h"

namespace vgashow {

// Draws the next 640x480 PCX picture of `title_file` into the display's
// 640x480 memory through its 4 KB window, moving the window (TitleBank) as
// pixels fall due in the next bank, then reads the picture's palette into
// PicturePalette at 6 bits per level.
void LoadTitlePicture(DataFile& title_file, Display& display, std::uint16_t& title_bank,
                      Palettes& palettes);

}  // namespace vgashow
