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
      // Rows 4 to 10 of order 1 three times: rows reported again that do not
      // end the pass.
      {"SB0 and SB2 at order 1",
       WithEffect(WithEffect(PlainSong(8), 1, 4, 0, 'S', 0xB0), 1, 10, 0, 'S', 0xB2)},
      {"B01 at order 4, a jump back", WithEffect(PlainSong(8), 4, 30, 0, 'B', 1)},
      {"C63 at order 2, a break to the last row", WithEffect(PlainSong(8), 2, 12, 0, 'C', 63)},
      // Rows of one tick at the fastest tempo: the shortest rows there are.
      {"T FF at order 0", WithEffect(PlainSong(8), 0, 0, 0, 'T', 0xFF)},
      // Two rows of 32 ticks, then one of one tick played five times over.
      {"A20 and A01 at order 0, SE4 at order 1",
       WithEffect(WithEffect(WithEffect(PlainSong(8), 0, 0, 0, 'A', 0x20), 0, 2, 0, 'A', 1), 1, 3,
                  0, 'S', 0xE4)},
  };
}

// The rows a full endless play reports, in order, up to the first row it
// reports a second time (the song's end or its loop). A step back within one
// order is a pattern loop (these songs jump to no order from itself): the
// rows it plays again are part of the pass.
std::vector<MusicInfo> OnePass(const std::vector<std::uint8_t>& bytes) {
  const std::vector<RowStart> starts = testing::OpenMptRowStarts(bytes, 3 * 8 * 64 * kRowFrames);
  std::vector<MusicInfo> pass;
  std::set<std::pair<int, int>> seen;
  bool in_loop = false;
  for (const RowStart& start : starts) {
    if (!pass.empty()) {
      if (pass.back().Position != start.order) {
        in_loop = false;
      } else if (start.row < pass.back().Row) {
        in_loop = true;
      }
    }
    if (!seen.insert({start.order, start.row}).second && !in_loop) break;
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

// The rows of one pass, counted by the scan and by a full play; and both
// answers from the scan of one play, the same as from the scans of their own.
TEST(RowScanTest, CountsThePassAndAnswersBothFromOnePlay) {
  for (const ScanSong& song : ScanSongs()) {
    SCOPED_TRACE(song.name);
    const std::vector<std::uint8_t> bytes = WriteS3m(song.module);
    const std::optional<std::int64_t> rows = RowsInOnePass(bytes);
    const auto pass_rows = static_cast<std::int64_t>(OnePass(bytes).size());
    // Where the song ends at its last row, the scan may also count the
    // first row again, which the player reports once it has ended: a bound
    // one row long, never short.
    ASSERT_TRUE(rows.has_value());
    EXPECT_GE(*rows, pass_rows);
    EXPECT_LE(*rows, pass_rows + 1);
    for (const MusicInfo target :
         {MusicInfo{0, 0}, MusicInfo{1, 7}, MusicInfo{3, 40}, MusicInfo{6, 63}, MusicInfo{9, 0}}) {
      const StartPointScan scan = ScanStartPointAndPass(bytes, target, 5);
      EXPECT_EQ(scan.reaches, ModuleReachesRow(bytes, target, 5))
          << target.Position << ":" << target.Row;
      EXPECT_EQ(scan.pass_rows, rows);
    }
  }
  // Two patterns of some twenty minutes each: the scans give up in the second.
  S3mModule slow = PlainSong(2);
  slow.initial_speed = 254;
  slow.initial_tempo = 33;
  const std::vector<std::uint8_t> slow_bytes = WriteS3m(slow);
  for (const MusicInfo target : {MusicInfo{0, 5}, MusicInfo{1, 60}}) {
    const StartPointScan scan = ScanStartPointAndPass(slow_bytes, target, kEndPosition);
    EXPECT_EQ(scan.reaches, ModuleReachesRow(slow_bytes, target, kEndPosition))
        << target.Position << ":" << target.Row;
    EXPECT_FALSE(scan.pass_rows.has_value());
  }
  EXPECT_EQ(ScanStartPointAndPass(slow_bytes, {0, 5}, kEndPosition).reaches, true);
  EXPECT_FALSE(ScanStartPointAndPass(slow_bytes, {1, 60}, kEndPosition).reaches.has_value());
  const std::vector<std::uint8_t> no_module(100, 7);
  const StartPointScan scan = ScanStartPointAndPass(no_module, {1, 0}, kEndPosition);
  EXPECT_FALSE(scan.reaches.has_value());
  EXPECT_FALSE(scan.pass_rows.has_value());
}

}  // namespace
}  // namespace vgashow
