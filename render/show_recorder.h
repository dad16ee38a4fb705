#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "music/openmpt_music.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/display_snapshot.h"
#include "platform/pending_file.h"
#include "platform/stop_signal.h"
#include "render/pending_outputs.h"
#include "render/render_plan.h"
#include "render/render_progress.h"
#include "render/render_timeline.h"
#include "render/shot_keeper.h"
#include "render/sound_track.h"
#include "render/video_track.h"
#include "render/wav_writer.h"

namespace vgashow {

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

// Watches a show on the virtual clock and writes what it sees: it stands
// behind the Display as its backend, and the music is asked only what it
// would answer anyway. Time counts from the first 640x480 mode set.
class ShowRecorder final : public DisplayBackend {
 public:
  // Opens the WAV and the video at once, so a path that cannot be written
  // fails before the show runs (std::runtime_error). The first output that
  // fails requests `stop` with exit code 1, so the show ends at once; a
  // wait on ffmpeg watches it too. Temporary files go on `pending_list` if
  // given.
  ShowRecorder(const RenderPlan& plan, const RenderHooks& hooks, Clock& clock, OpenMptMusic& music,
               Console& console, StopSignal& stop, PendingFileList* pending_list = nullptr);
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
  void Commit() { files_.Commit(); }

 private:
  // Everything due before `at`.
  void AtTime(ClockTime at);
  void EmitFramesBefore(ClockTime at);
  void Keep(const DisplayFrameView& frame, ClockTime at);
  // The video completed, the WAV closed and the sheet written.
  void CompleteFiles();
  void WriteSheet();
  void Fail(const std::exception& failure);
  // What the render says after a show that ran to its end.
  void NoteWhatWasMissed();

  const RenderPlan& plan_;
  RenderHooks hooks_;
  Clock& clock_;
  OpenMptMusic& music_;
  Console& console_;
  StopSignal& stop_;
  PendingOutputs files_;
  RenderTimeline times_;
  ShotKeeper shots_;
  RenderProgress progress_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<VideoTrack> video_;
  std::unique_ptr<SoundTrack> sound_;

  bool ended_ = false;
  std::string failure_;
  MusicInfo heard_{};

  // The newest picture published, and a count of its changes.
  DisplaySnapshot shown_;
  std::uint64_t shown_version_ = 0;
  bool keep_pictures_ = false;

  // The next video frame, and the change of the picture it last scaled.
  std::int64_t next_frame_ = 0;
  std::uint64_t scaled_version_ = 0;
};

}  // namespace vgashow
