#pragma once

#include <filesystem>
#include <string>

#include "music/music_system.h"
#include "platform/display_snapshot.h"

namespace vgashow {

// The name of a picture of the moment: vgashow-P-R.png for the position and
// row of the music heard when it was taken.
std::string MomentPictureName(const MusicInfo& info);

// Writes `picture` into `folder` (the current one when empty) as an indexed
// PNG of the mode's own size with its DAC as the palette, the same file a
// render's shot of that picture is; under a temporary name, renamed into
// place once whole. Returns the file's path; throws std::runtime_error naming
// the file and why when it cannot be written, and leaves nothing behind then.
std::filesystem::path WriteMomentPicture(const std::filesystem::path& folder, const MusicInfo& info,
                                         const DisplaySnapshot& picture);

}  // namespace vgashow
