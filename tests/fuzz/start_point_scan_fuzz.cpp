// Any file as the module, and any start point: the scan that tells whether
// the music reaches the point before the show ends, and the count of rows
// in one pass, end in bounded time without a crash, whatever the song's
// jumps, breaks, loops and tempo. Both answers come from one play, the
// same play the program's two scans make, each stopping where it has its
// answer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "music/row_scan.h"

namespace {

constexpr std::uint16_t kLastPosition = 18;
constexpr std::uint16_t kRowsInAPattern = 64;

}  // namespace

// The first two bytes are the start point's position and row, the rest the
// module.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const vgashow::MusicInfo start{data[0], static_cast<std::uint16_t>(data[1] % kRowsInAPattern)};
  const std::span<const std::uint8_t> module(data + 2, size - 2);
  vgashow::ScanStartPointAndPass(module, start, kLastPosition);
  return 0;
}
