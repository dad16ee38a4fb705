// Any file as the module, and any start point: the scan that tells whether
// the music reaches the point before the show ends, and the count of rows
// in one pass, end in bounded time without a crash, whatever the song's
// jumps, breaks, loops and tempo. Both answers come from one play; on one
// input in eight the two scans of their own run as well, and must give the
// same answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "music/row_scan.h"

namespace {

constexpr std::uint16_t kLastPosition = 18;
constexpr std::uint16_t kRowsInAPattern = 64;
constexpr std::size_t kCrossCheckEvery = 8;

}  // namespace

// The first two bytes are the start point's position and row, the rest the
// module. The input's length picks the ones checked against the scans of
// their own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const vgashow::MusicInfo start{data[0], static_cast<std::uint16_t>(data[1] % kRowsInAPattern)};
  const std::span<const std::uint8_t> module(data + 2, size - 2);
  const vgashow::StartPointScan scan = vgashow::ScanStartPointAndPass(module, start, kLastPosition);
  if (size % kCrossCheckEvery == 0) {
    if (vgashow::ModuleReachesRow(module, start, kLastPosition) != scan.reaches) std::abort();
    if (vgashow::RowsInOnePass(module) != scan.pass_rows) std::abort();
  }
  return 0;
}
