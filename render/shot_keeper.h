#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/music_system.h"
#include "platform/clock.h"
#include "platform/display_snapshot.h"
#include "render/contact_sheet.h"
#include "render/pending_outputs.h"
#include "render/render_plan.h"
#include "render/render_timeline.h"

namespace vgashow {

// The moments of the contact sheet: one for each of the twelve scenes, when
// its picture stands.
struct SheetMoment {
  int scene = 0;
  ShotRequest shot;
};
const std::vector<SheetMoment>& SheetMoments();

// The pictures kept at moments of the music: each shot asked for, written
// as an indexed PNG of the mode's own size, and the contact sheet's, one a
// scene. A shot is armed once the row after its own has begun: from then on
// the newest picture published before that moment is the one.
class ShotKeeper {
 public:
  ShotKeeper(const std::vector<ShotFile>& files, bool sheet);

  bool Empty() const { return shots_.empty(); }
  // Told of each row start as the music finds it, in order: the end of the
  // row before is the start of this one.
  void RowStarted(std::int64_t frame, const MusicInfo& info);
  // Every shot whose row ended by `at` takes `shown`; a shot's file goes on
  // `outputs`.
  void TakeBefore(ClockTime at, const RenderTimeline& times, const DisplaySnapshot& shown,
                  PendingOutputs& outputs);
  // The sheet of the scenes' pictures, each labelled with its moment; an
  // image of no size without a sheet.
  RgbImage Sheet() const;
  // A line for each shot asked for that the show never reached.
  std::vector<std::string> Missed() const;

 private:
  struct Shot {
    ShotRequest request;
    int scene = 0;               // the sheet's scene, 0 for a shot asked for
    std::filesystem::path file;  // empty for the sheet's
    bool seen = false;
    std::optional<std::int64_t> end_frame;  // music frame of the next row's start
    bool taken = false;
    DisplaySnapshot picture;
  };

  void Take(Shot& shot, const DisplaySnapshot& shown, PendingOutputs& outputs);

  // In request order, the sheet's after those asked for.
  std::vector<Shot> shots_;
  std::optional<MusicInfo> last_row_;
};

}  // namespace vgashow
