#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "music/module_table.h"
#include "music/music_system.h"
#include "music/row_timeline.h"
#include "music/silent_play.h"
#include "music/silent_start.h"
#include "platform/clock.h"

namespace vgashow {

class Console;

// The music system of the page. libopenmpt plays in the page's AudioWorklet
// (see player/), 44,100 Hz stereo, endless, no dither, and renders in the
// same slices as the native player, so it finds the same row starts; it
// sends each row start, counted in frames from the play's frame 0, to the
// page. This side keeps those starts in a RowTimeline and maps the moment
// of a query onto them: like the window, it reports the frame heard when a
// picture published now is on the screen, which is the frame heard now
// (the AudioContext's output timestamp carried on to the present, less the
// context frame at which the play's frame 0 went out) carried on by the
// page's paint delay, and never past the last frame rendered. A wait
// sleeps until the next row start that is known.
//
// To start at a row, the worklet's player renders silently up to that row's
// start, sends every row start on the way and holds its sound until told to
// go on; meanwhile a query maps the clock's virtual now onto those starts.
//
// Everything runs on the page's main thread: no lock.
class WebMusic final : public MusicSystem, public SilentStart {
 public:
  // Notes for the user (an order list that never reaches a position the
  // show waits for) go to `notes`.
  WebMusic(Clock& clock, Console& notes) : clock_(clock), notes_(notes) {}
  ~WebMusic() override;
  WebMusic(const WebMusic&) = delete;
  WebMusic& operator=(const WebMusic&) = delete;

  void MusicInit() override;
  ModuleHandle MusicLoadModule(const char* file_name) override;
  void MusicPlayModule(ModuleHandle module) override;
  MusicInfo MusicGetInfo() override;
  ClockTime NextRowChange() override;
  void MusicStopModule(ModuleHandle module) override;
  void MusicFreeModule(ModuleHandle module) override;
  void MusicClose() override;

  void PlaySilentlyUntil(MusicInfo row) override { silent_.PlayUntil(row); }
  std::optional<ClockTime> StartMoment(ClockTime by) override;
  void GoOnThroughDevice() override;

 private:
  // A module the page's player holds; this side keeps only its handle.
  struct PageModule {};

  void EndPlay();
  // Moves the row starts the worklet has sent since the last call into the
  // timeline.
  void TakeRowStarts();
  // The frame heard when a picture published now is seen, from 0; never
  // goes back.
  std::int64_t HeardFrame();

  Clock& clock_;
  Console& notes_;
  bool open_ = false;
  ModuleTable<PageModule> modules_;
  RowTimeline timeline_;
  std::int64_t heard_frame_ = 0;
  std::vector<std::int32_t> incoming_;

  // A start at a row: the row and whether the play is silent still, where
  // the silent play's frame 0 was on the clock, and where the worklet found
  // the row to begin.
  SilentPlay silent_;
  PlayClock play_clock_;
  std::int64_t start_frame_ = 0;
};

}  // namespace vgashow
