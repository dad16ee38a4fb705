#pragma once

#include <cstdint>
#include <vector>

namespace vgashow {

// The whole of a module file, as every player of the show reads it before
// checking and loading it. Only a regular file: a pipe or a device could be
// read for ever. A file that cannot be opened or read is the music system's
// error "Unable to open file" (MusicError).
std::vector<std::uint8_t> ReadModuleFile(const char* file_name);

}  // namespace vgashow
