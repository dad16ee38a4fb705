#pragma once

#include <cstdint>
#include <vector>

namespace vgashow {

// The largest module file read. Scream Tracker 3 keeps at most 99 samples
// of 64,000 bytes and 100 patterns, each packed into at most 64 rows of 32
// channels of 6 bytes and a row end: 6.34 MB of samples, 1.24 MB of patterns
// and some 8 KB of header, order list and instruments, under 7.6 MB in all.
// 8 MiB holds any module the tracker can write with room to spare, and keeps
// a damaged or hostile file from costing the show its memory: the module is
// read whole, and the player keeps a copy of its samples.
inline constexpr std::uint64_t kMaxModuleBytes = 8ULL * 1024 * 1024;

// Throws the MusicError ReadModuleFile would for a file that cannot be
// opened or is not a plain file; reads nothing.
void CheckModuleFile(const char* file_name);

// The whole of a module file, as every player of the show reads it before
// checking and loading it. Only a regular file of at most kMaxModuleBytes:
// a pipe or a device could be read for ever, and it is opened without
// waiting on one. A file that cannot be opened or read is the music
// system's error "Unable to open file", one too large "Invalid module
// file" (MusicError), each with a detail naming the file and the cause.
std::vector<std::uint8_t> ReadModuleFile(const char* file_name,
                                         std::uint64_t max_bytes = kMaxModuleBytes);

}  // namespace vgashow
