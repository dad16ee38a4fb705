/*
 * Picks the displayed picture that belongs to each wanted row of the music. RowStarted notes the
 * frame at which a shot's row ends, and TakeBefore later turns that frame into a time and gives
 * the shot the picture passed in. Shots with a file are written at once, while those of the sheet
 * keep a copy until Sheet composes them.
 */
#include "render/shot_keeper.h"

#include <cstddef>
#include <utility>

#include "render/png_writer.h"
#include "show/start_point.h"

namespace vgashow {
namespace {

constexpr int kSheetColumns = 4;

}  // namespace

// Each scene where its picture stands, from the table of scenes.
const std::vector<SheetMoment>& SheetMoments() {
  // Built once, on the first call. Scenes count from 1, as ShotKeeper uses scene 0 for a shot that
  // is not the sheet's.
  static const std::vector<SheetMoment> moments = [] {
    std::vector<SheetMoment> all;
    for (std::size_t n = 0; n < kScenes.size(); ++n) {
      all.push_back({static_cast<int>(n) + 1, {kScenes[n].stands.position, kScenes[n].stands.row}});
    }
    return all;
  }();
  return moments;
}

ShotKeeper::ShotKeeper(const std::vector<ShotFile>& files, bool sheet) {
  for (const ShotFile& file : files) {
    Shot shot;
    shot.request = file.request;
    shot.file = file.path;
    shots_.push_back(std::move(shot));
  }
  if (!sheet) return;
  for (const SheetMoment& moment : SheetMoments()) {
    Shot shot;
    shot.request = moment.shot;
    shot.scene = moment.scene;
    shots_.push_back(std::move(shot));
  }
}

void ShotKeeper::RowStarted(std::int64_t frame, const MusicInfo& info) {
  // The first row start ends nothing, as no row came before it.
  if (last_row_) {
    for (Shot& shot : shots_) {
      // Several shots may wait for the same row, so the search goes on after a match. `seen` holds
      // on to the first end: when the music plays the row again, end_frame stays as it was.
      if (!shot.seen && shot.request.position == last_row_->Position &&
          shot.request.row == last_row_->Row) {
        shot.seen = true;
        shot.end_frame = frame;
      }
    }
  }
  last_row_ = info;
}

void ShotKeeper::TakeBefore(ClockTime at, const RenderTimeline& times, const DisplaySnapshot& shown,
                            PendingOutputs& outputs) {
  if (shots_.empty() || !times.PlayBegan()) return;
  for (Shot& shot : shots_) {
    if (shot.taken || !shot.end_frame) continue;
    // PlayBegan was checked above, so the time is there to read. A row that ends exactly at `at`
    // counts as ended.
    if (*times.TimeOfFrame(*shot.end_frame) <= at) Take(shot, shown, outputs);
  }
}

void ShotKeeper::Take(Shot& shot, const DisplaySnapshot& shown, PendingOutputs& outputs) {
  // Set first, so that a shot is taken at most once and later pictures cannot replace its own.
  shot.taken = true;
  if (!shot.file.empty() && !shown.pixels.empty()) {
    WriteIndexedPng(outputs.Add(shot.file).Temporary(), shown.width, shown.height,
                    shown.pixels.data(), WidenDac(shown.dac));
  }
  // The sheet is composed later, from pictures that must outlast `shown`.
  if (shot.scene != 0) shot.picture = shown;
}

RgbImage ShotKeeper::Sheet() const {
  std::vector<SheetTile> tiles;
  for (const Shot& shot : shots_) {
    if (shot.scene == 0) continue;
    SheetTile tile;
    tile.width = shot.picture.width;
    tile.height = shot.picture.height;
    tile.indices = shot.picture.pixels;
    tile.dac = shot.picture.dac;
    tile.label = "scene " + std::to_string(shot.scene) + "  position " +
                 std::to_string(shot.request.position) + " row " + std::to_string(shot.request.row);
    tiles.push_back(std::move(tile));
  }
  return ComposeContactSheet(tiles, kSheetColumns);
}

std::vector<std::string> ShotKeeper::Missed() const {
  std::vector<std::string> lines;
  for (const Shot& shot : shots_) {
    // A shot of the sheet has no file and is not reported here.
    if (shot.file.empty() || shot.taken) continue;
    lines.push_back("the show never reached the end of row " + std::to_string(shot.request.row) +
                    " of position " + std::to_string(shot.request.position) + ": no " +
                    ShotFileName(shot.request));
  }
  return lines;
}

}  // namespace vgashow
