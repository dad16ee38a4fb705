#include "render/show_recorder.h"

#include <utility>

#include "music/row_timeline.h"
#include "render/png_writer.h"
#include "show/start_point.h"

namespace vgashow {
namespace {

// The time of video frame k at `frames_per_second`, exact to the nanosecond.
ClockTime FrameTime(std::int64_t frame, int frames_per_second) {
  return ClockTime{frame * 1'000'000'000 / frames_per_second};
}

}  // namespace

ShowRecorder::ShowRecorder(const RenderPlan& plan, const RenderHooks& hooks, Clock& clock,
                           OpenMptMusic& music, Console& console, StopSignal& stop,
                           PendingFileList* pending_list)
    : plan_(plan),
      hooks_(hooks),
      clock_(clock),
      music_(music),
      console_(console),
      stop_(stop),
      files_(pending_list),
      times_(plan.options.from, plan.options.to),
      shots_(plan.shots, plan.options.sheet.has_value()),
      progress_(!plan.options.quiet) {
  const RenderOptions& options = plan.options;
  keep_pictures_ = !shots_.Empty() || plan.video || hooks_.video_frame || hooks_.picture_shown;
  if (options.wav) wav_ = std::make_unique<WavWriter>(files_.Add(*options.wav).Temporary());
  if (plan.video) {
    PendingFile& file = files_.Add(plan.video->path);
    video_ = std::make_unique<VideoTrack>(*plan.video, file, options.video_width,
                                          options.video_height, options.frames_per_second, stop_);
  }
  sound_ = std::make_unique<SoundTrack>(times_, wav_.get(), video_.get());
  music_.KeepRenderedAudio(options.wav || options.video);
  // On the virtual clock the music renders on the show's thread when it is
  // asked, so the rows are told there, with the player's lock held.
  music_.ObserveRows([this](std::int64_t frame, const MusicInfo& info) {
    times_.RowStarted(frame, info);
    shots_.RowStarted(frame, info);
  });
}

ShowRecorder::~ShowRecorder() {
  music_.ObserveRows({});
}

std::uint16_t ShowRecorder::OpenGraphics() {
  times_.SetOrigin(clock_.Now());
  return kVbeStatusOk;
}

void ShowRecorder::Fail(const std::exception& failure) {
  // After a stop, whatever else breaks is the stop's doing.
  if (!failure_.empty() || stop_.Requested()) return;
  failure_ = failure.what();
  // Nothing of this render can be kept now: the show ends at once.
  stop_.Request(1);
}

void ShowRecorder::Publish(const DisplayFrameView& frame) {
  if (!times_.HasOrigin() || ended_ || !failure_.empty()) return;
  try {
    const ClockTime at = clock_.Now() - times_.Origin();
    AtTime(at);
    if (keep_pictures_) Keep(frame, at);
  } catch (const std::exception& failure) {
    Fail(failure);
  }
}

void ShowRecorder::CloseGraphics() {
  if (!times_.HasOrigin() || ended_) return;
  try {
    const ClockTime end = clock_.Now() - times_.Origin();
    AtTime(end);
    sound_->Take(music_, true);
    sound_->WriteUpTo(FramesIn(end));
  } catch (const std::exception& failure) {
    Fail(failure);
  }
  ended_ = true;
  progress_.Show(clock_.Now() - times_.Origin(), heard_, true);
  progress_.Clear();
}

// Everything due before `at`: the music rendered that far (the show would
// hear it so), its sound written, the video frames and shots of the
// pictures published before.
void ShowRecorder::AtTime(ClockTime at) {
  heard_ = music_.MusicGetInfo();
  times_.SeePlay(music_.Play());
  sound_->Take(music_, false);
  sound_->WriteUpTo(FramesIn(at));
  shots_.TakeBefore(at, times_, shown_, files_);
  EmitFramesBefore(at);
  progress_.Show(at, heard_);
}

void ShowRecorder::Keep(const DisplayFrameView& frame, ClockTime at) {
  if (shown_.Shows(frame)) return;
  shown_.Take(frame);
  ++shown_version_;
  if (hooks_.picture_shown) hooks_.picture_shown(at, shown_);
}

void ShowRecorder::EmitFramesBefore(ClockTime at) {
  if (!video_ && !hooks_.video_frame) return;
  const std::optional<ClockTime> first = times_.OutputStart();
  if (!first) return;
  const int rate = plan_.options.frames_per_second;
  const std::optional<ClockTime> end = times_.OutputEnd();
  for (ClockTime time = *first + FrameTime(next_frame_, rate); time < at;
       time = *first + FrameTime(next_frame_, rate)) {
    if (end && time >= *end) return;
    if (hooks_.video_frame) hooks_.video_frame(next_frame_, time, shown_);
    if (video_) {
      const bool changed = scaled_version_ != shown_version_ || next_frame_ == 0;
      scaled_version_ = shown_version_;
      video_->WriteFrame(shown_, changed);
    }
    ++next_frame_;
  }
}

bool ShowRecorder::Finish() {
  progress_.Clear();
  try {
    if (failure_.empty()) CompleteFiles();
  } catch (const std::exception& failure) {
    Fail(failure);
  }
  if (!failure_.empty()) {
    // The show was ended at the failure: what it did not reach says nothing.
    if (video_) video_->Abandon();
    console_.WriteNote("vgashow-render: " + files_.InTermsOfTargets(failure_));
    return false;
  }
  NoteWhatWasMissed();
  return true;
}

void ShowRecorder::CompleteFiles() {
  if (video_) video_->Finish();
  if (wav_) wav_->Finish();
  if (plan_.options.sheet) WriteSheet();
}

void ShowRecorder::WriteSheet() {
  const RgbImage sheet = shots_.Sheet();
  if (sheet.width <= 0) return;
  WriteRgbPng(files_.Add(*plan_.options.sheet).Temporary(), sheet.width, sheet.height,
              sheet.rgb.data());
}

void ShowRecorder::NoteWhatWasMissed() {
  const RenderOptions& options = plan_.options;
  if (times_.HasStartPoint() && !times_.StartFrame()) {
    console_.WriteNote("vgashow-render: " + NeverReachedNote(*options.from) +
                       ": no video or sound from it");
  }
  for (const std::string& line : shots_.Missed()) console_.WriteNote("vgashow-render: " + line);
}

}  // namespace vgashow
