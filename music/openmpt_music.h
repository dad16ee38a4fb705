#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "music/module_setup.h"
#include "music/music_system.h"
#include "music/row_timeline.h"
#include "music/silent_start.h"
#include "music/sound_output.h"
#include "platform/clock.h"

namespace vgashow {

class Console;
class StopSignal;
class ModuleRenderer;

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
  void KeepRenderedAudio(bool keep) { keep_audio_ = keep; }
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
  bool HasDevice() const { return output_ && output_->Audible(); }
  // The output on the real clock, once MusicInit opened it; nullptr before
  // and on a virtual clock.
  SoundOutput* Output() { return output_.get(); }
  // Real clock: the frame of the module playing now that is heard at `at`
  // (counted from its frame 0), and when a frame is heard; nothing before
  // the output knows or when none plays.
  std::optional<std::int64_t> HeardFrameAt(ClockTime at);
  std::optional<ClockTime> HeardTimeOf(std::int64_t frame);
  // How long a picture published now takes to reach the screen (the
  // display's own figure). With one set, Position and Row on a device are
  // those heard when a picture published now is seen, and waits end that
  // much before their row is heard, so that picture and sound meet.
  using ScreenDelay = std::function<ClockTime()>;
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
  class LeadInSource;
  struct Prerender;

  // Rendered on the clock: on a virtual clock, or silently up to a start row.
  bool RendersOnTheClock() const { return mode_ == Mode::kVirtual || silent_; }
  // Told of each row start, on whichever thread renders: a prerender's rows
  // go to it until its play is taken over.
  void RowStarted(std::int64_t frame, const MusicInfo& info);
  void KeepSilentAudio(const std::vector<std::int16_t>& buffer);
  void RunPrerender();
  // The prerendered module, when the show's module file holds its bytes.
  std::unique_ptr<LoadedModule> TakePrerenderedModule(const std::vector<std::uint8_t>& bytes);
  void TakePrerenderedPlay();
  void StopPrerender();
  enum class Mode { kNone, kLive, kVirtual };

  void StopPlaying();
  LoadedModule& ModuleAt(ModuleHandle module);
  // Real clock: returns once `frame` is heard by the time a picture
  // published now is seen (or, should the output never tell, after a while).
  void WaitUntilHeard(std::int64_t frame);
  void RenderVirtualTo(std::int64_t frames);
  // The frame of the play that a query now reports on: the clock's on the
  // clock (rendered that far), the heard one on a device, -1 before it.
  std::int64_t QueriedFrameNow();
  // Real clock: the frame being heard at `at`, -1 before the first.
  std::int64_t HeardFrameOrBefore(ClockTime at);
  ClockTime ScreenDelayNow() const;
  void Note(const std::string& text);
  // Real clock: starts the output on `source`, or plays silently when it
  // will not play.
  void StartOutput(FrameSource& source);
  // Real clock: an output that stopped playing mid-show is said once and
  // replaced by silent play that goes on from the frame heard now.
  void KeepOutputPlaying();

  // Replaces the output, under the lock that SetPaused takes.
  void SetOutput(std::unique_ptr<SoundOutput> output);

  Clock& clock_;
  Console* notes_ = nullptr;
  SoundOutputOpener open_output_;
  StopSignal* stop_ = nullptr;
  // What the output plays now.
  FrameSource* output_source_ = nullptr;
  Mode mode_ = Mode::kNone;
  // Written by the show's thread under output_mutex_; read there without it.
  std::unique_ptr<SoundOutput> output_;
  std::mutex output_mutex_;
  bool paused_ = false;
  std::atomic<std::uint32_t> last_info_{0};

  std::vector<std::unique_ptr<LoadedModule>> modules_;
  ModuleHandle playing_ = kNoModule;
  // The play's renderer. Set and reset on the show's thread only, and always
  // under mutex_, because RowStarted reads it under that lock on whichever
  // thread renders (the output's, the prerender's); the show's thread reads
  // it without the lock. What it points to is rendered by one thread at a
  // time: the output's from StartOutput until the output's Stop, else the
  // show's thread, on the clock (virtual, or silent up to a start row).
  std::unique_ptr<ModuleRenderer> renderer_;

  // Shared with the output's thread, which renders; never held while the
  // output is asked anything.
  std::mutex mutex_;
  RowTimeline timeline_;
  RowObserver row_observer_;
  ScreenDelay screen_delay_;

  ClockTime play_start_{0};
  bool keep_audio_ = false;
  std::vector<std::int16_t> rendered_audio_;

  // A play that starts at a row: the row, whether it is still silent, where
  // that row starts (frames from the play's frame 0), and the latest audio
  // rendered while silent, from frame `silent_audio_first_` on, which the
  // output plays first at the turn (the rendering runs a little ahead).
  std::optional<MusicInfo> silent_until_;
  bool silent_ = false;
  std::optional<std::int64_t> silent_start_frame_;
  std::vector<std::int16_t> silent_audio_;
  std::int64_t silent_audio_first_ = 0;
  std::unique_ptr<LeadInSource> lead_in_;
  // A silent start's play rendered ahead, and the module handle it belongs
  // to once loaded.
  std::unique_ptr<Prerender> prerender_;
  ModuleHandle prerendered_module_ = kNoModule;
};

}  // namespace vgashow
