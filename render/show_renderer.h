#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/openmpt_music.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/display_snapshot.h"
#include "platform/stop_signal.h"
#include "render/render_options.h"

namespace vgashow {

class PendingFile;
class PendingFileList;

// Ways for a caller (a test) to watch a render besides its files.
struct RenderHooks {
  // Each video frame as it is sampled: its number, its time since the mode
  // set and the picture it shows. Sampling runs when this is set even
  // without a video file.
  std::function<void(std::int64_t frame, ClockTime at, const DisplaySnapshot& picture)> video_frame;
  // Each change of the picture shown, at its time since the mode set: the
  // picture at any moment is the last one handed here at or before it.
  std::function<void(ClockTime at, const DisplaySnapshot& picture)> picture_shown;
};

// The moments of the contact sheet: one for each of the twelve scenes, when
// its picture stands.
struct SheetMoment {
  int scene = 0;
  ShotRequest shot;
};
const std::vector<SheetMoment>& SheetMoments();

// Watches a show on the virtual clock and writes what it sees: it stands
// behind the Display as its backend, and the music is asked only what it
// would answer anyway. Time counts from the first 640x480 mode set.
class ShowRecorder final : public DisplayBackend {
 public:
  // Opens every output file at once, so a path that cannot be written fails
  // before the show runs (std::runtime_error). The first output that fails
  // requests `stop` with exit code 1, so the show ends at once; a wait on
  // ffmpeg watches it too. Temporary files go on `pending_list` if given.
  ShowRecorder(const RenderOptions& options, const RenderHooks& hooks, Clock& clock,
               OpenMptMusic& music, Console& console, StopSignal& stop,
               PendingFileList* pending_list = nullptr);
  ~ShowRecorder() override;
  ShowRecorder(const ShowRecorder&) = delete;
  ShowRecorder& operator=(const ShowRecorder&) = delete;

  std::uint16_t OpenGraphics() override;
  void CloseGraphics() override;
  void Publish(const DisplayFrameView& frame) override;

  // After the show: the files completed and closed, the sheet written, and
  // each shot the show never reached named on the console's error side.
  // False when an output could not be written (said there too).
  bool Finish();
  // Whether an output failed while the show ran (Finish says why).
  bool Failed() const { return !failure_.empty(); }
  // After Finish: every file renamed from its temporary name into place.
  // Throws std::runtime_error naming the file that could not be.
  void Commit();

 private:
  struct Outputs;
  class Progress;

  // Opens options_.video: a GIF written here, any other video through
  // ffmpeg.
  void OpenVideo();
  void AtTime(ClockTime at);
  void TakeAudio(bool music_ended);
  void WriteSoundUpTo(std::int64_t frames);
  void EmitFramesBefore(ClockTime at);
  // The next frame of the video, scaled again when the picture changed.
  void WriteVideoFrame();
  void ResolveShotsBefore(ClockTime at);
  void KeepShot(std::size_t shot);
  void Keep(const DisplayFrameView& frame, ClockTime at);
  // When the video and the sound begin, since the mode set, and the WAV
  // frame that begins it: the mode set itself without a start point,
  // nothing while the music has not reached the start point yet.
  std::optional<ClockTime> OutputStart() const;
  std::optional<std::int64_t> OutputStartFrame() const;
  // When the video and the sound end, since the mode set, once the music
  // has reached the end point (its first pass); nothing before, or without
  // one (they end with the show).
  std::optional<ClockTime> OutputEnd() const;
  void Fail(const std::exception& failure);
  // A new output under a temporary name, kept until Commit.
  PendingFile& Pending(const std::filesystem::path& target);
  std::string InTermsOfTargets(std::string message) const;

  const RenderOptions& options_;
  RenderHooks hooks_;
  Clock& clock_;
  OpenMptMusic& music_;
  Console& console_;
  StopSignal& stop_;
  PendingFileList* pending_list_ = nullptr;
  std::unique_ptr<Outputs> out_;
  std::unique_ptr<Progress> progress_;

  std::optional<ClockTime> origin_;
  bool ended_ = false;
  std::string failure_;
  MusicInfo heard_{};
  // The module's play as last seen: whether it plays, and when its frame 0
  // was heard (kept after it stops, for the rows it played).
  bool playing_ = false;
  std::optional<ClockTime> play_start_;

  // The newest picture published, and a count of its changes.
  DisplaySnapshot shown_;
  std::uint64_t shown_version_ = 0;
  bool keep_pictures_ = false;

  std::int64_t next_frame_ = 0;
  std::uint64_t scaled_version_ = 0;

  // The sound: WAV frame counts from the mode set.
  std::int64_t sound_written_ = 0;
  std::optional<std::int64_t> music_first_frame_;
  std::vector<std::int16_t> music_pending_;
  std::size_t music_pending_used_ = 0;

  // Shots, the sheet's among them, in request order. A shot is armed once
  // the row after its own has begun: from then on the newest picture
  // published before that moment is the one.
  struct Shot {
    ShotRequest request;
    int scene = 0;  // the sheet's scene, 0 for a requested shot
    bool wanted_as_file = false;
    bool seen = false;
    std::optional<std::int64_t> end_frame;  // music frame of the next row's start
    bool taken = false;
    DisplaySnapshot picture;
  };
  std::vector<Shot> shots_;
  std::optional<MusicInfo> last_row_;

  // The start point's row start, in frames from the play's frame 0, once
  // the music has reached it (its first pass).
  std::optional<std::int64_t> from_music_frame_;
  std::optional<std::int64_t> from_sound_frame_;
  // The same for the end point.
  std::optional<std::int64_t> to_music_frame_;
  std::optional<std::int64_t> to_sound_frame_;
};

// The whole renderer: the show's main routine, script, effects and music
// on the virtual clock over a ShowRecorder, with the data files read from
// options.data_dir. Everything that can be checked before the show is (the
// data files, the output folders); the outputs are kept only when the show
// reached its end and every one of them was written whole. Returns the
// show's exit code, or 1 when a check failed or an output could not be
// written.
// The temporary files are listed on `pending_list` when given, for a
// last-resort end to remove.
int RenderShow(const RenderOptions& options, Console& console, StopSignal& stop,
               const RenderHooks& hooks = {}, PendingFileList* pending_list = nullptr);

}  // namespace vgashow
