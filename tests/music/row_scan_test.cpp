#include "music/row_scan.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "fixtures/s3m_songs.h"

namespace vgashow {
namespace {

using testing::PlainSong;
using testing::RowStart;

constexpr std::int64_t kRowFrames = 441;  // speed 1, tempo 250
constexpr std::uint16_t kEndPosition = 18;

S3mModule WithEffect(S3mModule module, int pattern, int row, int channel, char effect,
                     std::uint8_t parameter) {
  S3mCell& cell = module.patterns[pattern].rows[row][channel];
  cell.effect = effect;
  cell.parameter = parameter;
  return module;
}

struct ScanSong {
  const char* name;
  S3mModule module;
};

std::vector<ScanSong> ScanSongs() {
  S3mModule break_at_row_0 = PlainSong(8);
  for (int pattern = 0; pattern < 8; ++pattern) {
    break_at_row_0 = WithEffect(break_at_row_0, pattern, 0, 0, 'C', 0);
  }
  // Order positions that are not the numbers of the patterns they play: a
  // start point names a position in the order list.
  S3mModule reordered = PlainSong(8);
  reordered.orders = {5, 2, 7, 0, 0, 3, 1, 4};
  S3mModule jump_in_reordered = WithEffect(reordered, 2, 10, 0, 'B', 6);
  return {
      {"C00 at row 0 of every pattern", break_at_row_0},
      {"orders out of pattern order, one pattern twice", reordered},
      {"B06 in pattern 2 at order 1", jump_in_reordered},
      {"B00 at order 3", WithEffect(PlainSong(8), 3, 10, 0, 'B', 0)},
      {"B05 at order 1", WithEffect(PlainSong(8), 1, 20, 0, 'B', 5)},
      {"C32 at order 1", WithEffect(PlainSong(8), 1, 5, 1, 'C', 32)},
      {"B04 then C40 on one row",
       WithEffect(WithEffect(PlainSong(8), 2, 7, 0, 'B', 4), 2, 7, 1, 'C', 40)},
      {"no jumps", PlainSong(8)},
  };
}

// The rows a full endless play reports, in order, up to the first row it
// reports a second time (the song's end or its loop).
std::vector<MusicInfo> OnePass(const std::vector<std::uint8_t>& bytes) {
  const std::vector<RowStart> starts = testing::OpenMptRowStarts(bytes, 2 * 8 * 64 * kRowFrames);
  std::vector<MusicInfo> pass;
  std::set<std::pair<int, int>> seen;
  for (const RowStart& start : starts) {
    if (!seen.insert({start.order, start.row}).second) break;
    pass.push_back({start.order, start.row});
  }
  return pass;
}

bool ReachedBefore(const std::vector<MusicInfo>& pass, MusicInfo target, std::uint16_t end) {
  for (const MusicInfo& info : pass) {
    if (info.Position == end) return false;
    if (info == target) return true;
  }
  return false;
}

// Rows of the first eight positions, asked of the scan, against where a
// full play goes: a start point is reached exactly when the play reports it.
TEST(RowScanTest, ReachesExactlyTheRowsAFullPlayReports) {
  for (const ScanSong& song : ScanSongs()) {
    SCOPED_TRACE(song.name);
    const std::vector<std::uint8_t> bytes = WriteS3m(song.module);
    const std::vector<MusicInfo> pass = OnePass(bytes);
    for (std::uint16_t position = 0; position < 8; ++position) {
      // The rows about the songs' jumps and breaks, and the ends of a pattern.
      for (const int row : {0, 4, 5, 7, 10, 11, 20, 32, 40, 63}) {
        const MusicInfo target{position, static_cast<std::uint16_t>(row)};
        for (const std::uint16_t end : {kEndPosition, std::uint16_t{5}}) {
          ASSERT_EQ(ModuleReachesRow(bytes, target, end), ReachedBefore(pass, target, end))
              << position << ":" << row << " before position " << end;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vgashow
