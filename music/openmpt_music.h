#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "music/clock_render.h"
#include "music/lead_in.h"
#include "music/live_output.h"
#include "music/module_setup.h"
#include "music/module_table.h"
#include "music/music_system.h"
#include "music/play_rows.h"
#include "music/prerender.h"
#include "music/silent_play.h"
#include "music/silent_start.h"
#include "music/sound_output.h"
#include "platform/clock.h"

namespace vgashow {

class Console;
class StopSignal;

// The music system over libopenmpt: endless play, no dither, 44,100 Hz
// stereo 16-bit.
//
// On the real clock the sound goes out through a SoundOutput: a playback
// stream of its own on a PulseAudio server where one answers, otherwise
// SDL's audio. The renderer records the frame at which each (order, row)
// starts, and the output says which frame is heard at a given moment (from
// the server's own playback clock, or from a model where SDL plays); a query
// maps the present moment onto that record, so it reports the row being
// heard. With no usable sound device a thread takes buffers on the schedule
// a device would keep and the music plays silently on the same timeline.
// Play begins when its first frame is heard, so that the first picture
// after it meets the first sound.
//
// On a virtual clock no device is opened: the module is rendered lazily up
// to the virtual now, and a query reports the row of the frame at that
// moment exactly.
//
// A play that starts at a row (SilentStart) is rendered in the same way,
// silently, while the clock runs virtual; at the turn the output takes the
// same module over from the start row's first frame.
//
// Its parts, each in a file of its own: LiveOutput plays on the real clock,
// ClockRender on the clock, PlayRows holds a play's row starts, SilentPlay,
// RenderedTail and LeadInSource keep a start at a row, Prerender renders one
// ahead, and ModuleTable holds the handles.
class OpenMptMusic final : public MusicSystem, public SilentStart {
 public:
  // Notes for the user (no sound device, an order list that never reaches
  // a position the show waits for) go to `notes` when given, otherwise to
  // standard error. On the real clock the output comes from `open_output`
  // when the music is initialised; with none the music plays silently.
  // `stop`, when given, is the show's stop request: the wait for the first
  // frame to be heard ends on it too.
  explicit OpenMptMusic(Clock& clock, Console* notes = nullptr, SoundOutputOpener open_output = {},
                        StopSignal* stop = nullptr);
  ~OpenMptMusic() override;
  OpenMptMusic(const OpenMptMusic&) = delete;
  OpenMptMusic& operator=(const OpenMptMusic&) = delete;

  void MusicInit() override;
  ModuleHandle MusicLoadModule(const char* file_name) override;
  void MusicPlayModule(ModuleHandle module) override;
  MusicInfo MusicGetInfo() override;
  ClockTime NextRowChange() override;
  std::optional<PlayProgress> Progress() override;
  void MusicStopModule(ModuleHandle module) override;
  void MusicFreeModule(ModuleHandle module) override;
  void MusicClose() override;

  // Virtual clock: asks the player to keep what it renders, for a caller
  // that writes the sound track (off by default, so nothing piles up).
  void KeepRenderedAudio(bool keep) { on_clock_.KeepAudio(keep); }
  // Virtual clock: every frame rendered since the last call, interleaved
  // stereo 16-bit at 44,100 Hz, continuing from frame 0 of the play. The
  // player renders up to the clock's now and, when asked for the next row
  // change, on to that row's start, so the sound may run a little ahead of
  // the clock; the caller cuts it to the length it needs.
  std::vector<std::int16_t> TakeRenderedAudio();
  // Virtual clock: told of every row start as the player finds it, with its
  // frame counted from the play's frame 0 (heard at PlayStart()). Rows are
  // found ahead of the clock, in order. Called with the player's lock held:
  // the observer must not call back into the music system.
  using RowObserver = std::function<void(std::int64_t frame, const MusicInfo& info)>;
  void ObserveRows(RowObserver observer);
  // When frame 0 of the module playing now was heard; false in `playing`
  // when none plays.
  struct PlayState {
    bool playing = false;
    ClockTime start{0};
  };
  PlayState Play();

  // Sound is going out through a device or a sound server (false: silent
  // or virtual).
  bool HasDevice() const { return live_.Audible(); }
  // The output on the real clock, once MusicInit opened it; nullptr before
  // and on a virtual clock.
  SoundOutput* Output() { return live_.Output(); }
  // Real clock: the frame of the module playing now that is heard at `at`
  // (counted from its frame 0), and when a frame is heard; nothing before
  // the output knows or when none plays.
  std::optional<std::int64_t> HeardFrameAt(ClockTime at);
  std::optional<ClockTime> HeardTimeOf(std::int64_t frame);
  // How long a picture published now takes to reach the screen (the
  // display's own figure). With one set, Position and Row on a device are
  // those heard when a picture published now is seen, and waits end that
  // much before their row is heard, so that picture and sound meet.
  using ScreenDelay = LiveOutput::ScreenDelay;
  void SetScreenDelay(ScreenDelay delay);
  // Holds the sound where it is, or lets it go on, beside a pause of the
  // clock (SoundOutput::SetPaused); kept for an output opened or started
  // later. Any thread.
  void SetPaused(bool paused);
  // The status the show's last query got, for a thread other than the
  // show's (a picture of the moment is named after it).
  MusicInfo LastInfo() const;

  void PlaySilentlyUntil(MusicInfo row) override;
  std::optional<ClockTime> StartMoment(ClockTime by) override;
  void GoOnThroughDevice() override;
  // After PlaySilentlyUntil: loads the named module and renders it, unheard,
  // up to a second past that row on a thread of its own, from now on, while
  // the start-up pauses. A MusicLoadModule of a file holding the same bytes
  // takes that module and its play over; anything else drops them.
  void PrerenderSilentStart(const std::string& file_name);

 private:
  enum class Mode { kNone, kLive, kVirtual };

  // Rendered on the clock: on a virtual clock, or silently up to a start row.
  bool RendersOnTheClock() const { return mode_ == Mode::kVirtual || silent_.Silent(); }
  // The tail that rendering on the clock keeps for the turn: while silent.
  RenderedTail* SilentTail() { return silent_.Silent() ? &silent_tail_ : nullptr; }
  // Every row start of a play, on whichever thread renders, after the play's
  // own rows have it.
  void TellObserver(std::int64_t frame, const MusicInfo& info);
  // The frame of the play that a query now reports on: the clock's on the
  // clock (rendered that far), the heard one on a device, -1 before it.
  std::int64_t QueriedFrameNow();
  void StopPlaying();
  void EndPlay();
  void Note(const std::string& text);

  // The start at a row (openmpt_silent_start.cpp).
  // The prerendered module, when the show's module file holds its bytes.
  std::unique_ptr<LoadedModule> TakePrerenderedModule(const std::vector<std::uint8_t>& bytes);
  // Goes on with the play rendered ahead when it is `module`'s and the
  // start is silent; otherwise ends the prerender and returns false.
  bool TakePrerenderedPlay(ModuleHandle module);
  void StopPrerender();

  Clock& clock_;
  Console* notes_ = nullptr;
  SoundOutputOpener open_output_;
  Mode mode_ = Mode::kNone;

  // Lock rule. The show's thread makes every call but five, which any
  // thread may make: SetPaused (under LiveOutput's lock), LastInfo (an
  // atomic), Play and ObserveRows (under mutex_) and TakeRenderedAudio
  // (under ClockRender's lock); SetScreenDelay and KeepRenderedAudio come
  // before the play. mutex_ guards play_state_ and row_observer_, which is
  // called with it held on whichever thread renders (the show's, the
  // output's or the prerender's), and nothing else is done with it held.
  // The show's thread alone replaces play_, and the output and the
  // prerender stop rendering before a play they render goes. Each part
  // below keeps its own rule (ModuleTable, PlayRows, SilentPlay,
  // RenderedTail, Prerender, ClockRender, LiveOutput). Declared first, so
  // that it outlives every thread of the parts below.
  std::mutex mutex_;
  PlayState play_state_;
  RowObserver row_observer_;

  ModuleTable<LoadedModule> modules_;
  // The play of the module playing now; on a device its renderer renders
  // on the output's thread.
  ModulePlay play_;
  PlayClock play_clock_;
  std::atomic<std::uint32_t> last_info_{0};

  // A play that starts at a row: the row and whether it is silent still,
  // the latest stretch rendered while silent, and the source the output
  // plays from the turn on.
  SilentPlay silent_;
  RenderedTail silent_tail_;
  std::unique_ptr<LeadInSource> lead_in_;
  // A silent start's play rendered ahead, and the module handle it belongs
  // to once loaded.
  std::unique_ptr<Prerender> prerender_;
  ModuleHandle prerendered_module_ = kNoModule;

  // Declared last, so that the output's thread ends before the play it
  // renders goes.
  ClockRender on_clock_;
  LiveOutput live_;
};

}  // namespace vgashow
