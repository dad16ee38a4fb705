#include "render/show_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "platform/keyboard_capture.h"
#include "platform/platform.h"
#include "render/contact_sheet.h"
#include "render/gif_writer.h"
#include "render/nearest_scale.h"
#include "render/output_files.h"
#include "render/png_writer.h"
#include "render/render_console.h"
#include "render/video_pipe.h"
#include "render/wav_writer.h"
#include "screen/sharp_scale.h"
#include "show/main_routine.h"
#include "show/show_script.h"
#include "show/start_point.h"
#include "show/step_log.h"

namespace vgashow {
namespace {

constexpr int kSheetColumns = 4;

// The time of video frame k at `frames_per_second`, exact to the nanosecond.
ClockTime FrameTime(std::int64_t frame, int frames_per_second) {
  return ClockTime{frame * 1'000'000'000 / frames_per_second};
}

std::string ShotFileName(const ShotRequest& shot) {
  return "shot-" + std::to_string(shot.position) + "-" + std::to_string(shot.row) + ".png";
}

// Runs a step of the video, its failure told as the video's.
template <typename Step>
void VideoStep(const PendingFile& file, Step&& step) {
  try {
    step();
  } catch (const std::exception& failure) {
    throw std::runtime_error("cannot write the video \"" + file.Target().string() +
                             "\": " + failure.what());
  }
}

}  // namespace

// Each scene where its picture stands, from the table of scenes.
const std::vector<SheetMoment>& SheetMoments() {
  static const std::vector<SheetMoment> moments = [] {
    std::vector<SheetMoment> all;
    for (std::size_t n = 0; n < kScenes.size(); ++n) {
      all.push_back({static_cast<int>(n) + 1, {kScenes[n].stands.position, kScenes[n].stands.row}});
    }
    return all;
  }();
  return moments;
}

// The files being written, each under its temporary name until Commit.
struct ShowRecorder::Outputs {
  std::vector<std::unique_ptr<PendingFile>> files;
  PendingFile* video_file = nullptr;
  std::unique_ptr<WavWriter> wav;
  std::unique_ptr<VideoPipe> video;
  // A GIF is written here, not through ffmpeg: each frame its own picture's
  // indices scaled nearest-pixel, with the DAC as its colour table.
  std::unique_ptr<GifWriter> gif;
  std::vector<std::uint8_t> gif_indices;
  std::array<std::uint8_t, 768> gif_palette{};
  std::unique_ptr<SharpScaler> title_scaler;
  std::unique_ptr<SharpScaler> picture_scaler;
  std::vector<std::uint8_t> video_frame;
  std::int64_t video_frames = 0;
};

// A line on standard error, redrawn in place, while a terminal watches.
class ShowRecorder::Progress {
 public:
  explicit Progress(bool wanted) : enabled_(wanted && ::isatty(STDERR_FILENO) == 1) {}

  // The first call only starts the clock: the bar appears with the first
  // figure of speed there is. `full` draws the bar to its end.
  void Show(ClockTime shown, const MusicInfo& playing, bool full = false) {
    if (!enabled_) return;
    // Once the music has stopped it reports 0:0; the bar keeps the last
    // place it played.
    if (playing.Position != 0 || playing.Row != 0) heard_ = playing;
    const MusicInfo& heard = heard_;
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      start_ = now;
      last_ = now;
      started_ = true;
      return;
    }
    if (!full && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double show_s = std::chrono::duration<double>(shown).count();
    const double real_s = std::chrono::duration<double>(now - start_).count();
    const int minutes = static_cast<int>(show_s / 60);
    const double seconds = show_s - minutes * 60;
    constexpr int kBarCells = 20;
    // The show's last position, 18, is the end of the bar.
    const int cells =
        full ? kBarCells : std::min(kBarCells, heard.Position * kBarCells / kLastPosition);
    std::fprintf(stderr, "\r[%.*s%*s] position %2u row %2u  show %d:%04.1f  %5.0fx real time",
                 cells, "####################", kBarCells - cells, "", heard.Position, heard.Row,
                 minutes, seconds, real_s > 0 ? show_s / real_s : 0.0);
    std::fflush(stderr);
    drawn_ = true;
  }

  void Clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  bool enabled_ = false;
  bool started_ = false;
  bool drawn_ = false;
  MusicInfo heard_{};
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point last_{};
};

ShowRecorder::ShowRecorder(const RenderOptions& options, const RenderHooks& hooks, Clock& clock,
                           OpenMptMusic& music, Console& console, StopSignal& stop,
                           PendingFileList* pending_list)
    : options_(options),
      hooks_(hooks),
      clock_(clock),
      music_(music),
      console_(console),
      stop_(stop),
      pending_list_(pending_list),
      out_(std::make_unique<Outputs>()),
      progress_(std::make_unique<Progress>(!options.quiet)) {
  for (const ShotRequest& request : options.shots) {
    Shot shot;
    shot.request = request;
    shot.wanted_as_file = true;
    shots_.push_back(std::move(shot));
  }
  if (options.sheet) {
    for (const SheetMoment& moment : SheetMoments()) {
      Shot shot;
      shot.request = moment.shot;
      shot.scene = moment.scene;
      shots_.push_back(std::move(shot));
    }
  }
  keep_pictures_ = !shots_.empty() || options.video || hooks_.video_frame || hooks_.picture_shown;
  if (options.wav) out_->wav = std::make_unique<WavWriter>(Pending(*options.wav).Temporary());
  if (options.video) OpenVideo();
  music_.KeepRenderedAudio(options.wav || options.video);
  music_.ObserveRows([this](std::int64_t frame, const MusicInfo& info) {
    if (options_.from && !from_music_frame_ && info == options_.from->Row()) {
      from_music_frame_ = frame;
    }
    if (options_.to && !to_music_frame_ && info == options_.to->Row()) to_music_frame_ = frame;
    // The end of the row before is the start of this one.
    if (last_row_) {
      for (Shot& shot : shots_) {
        if (!shot.seen && shot.request.position == last_row_->Position &&
            shot.request.row == last_row_->Row) {
          shot.seen = true;
          shot.end_frame = frame;
        }
      }
    }
    last_row_ = info;
  });
}

void ShowRecorder::OpenVideo() {
  const RenderOptions& options = options_;
  const auto container = ContainerOfPath(*options.video);
  if (!container) {
    throw std::runtime_error("the video must be a .mp4, .mkv, .webm, .gif or .webp file");
  }
  out_->video_file = &Pending(*options.video);
  if (!options.lossless && *container == VideoContainer::kGif) {
    VideoStep(*out_->video_file, [&] {
      out_->gif = std::make_unique<GifWriter>(out_->video_file->Temporary(), options.video_width,
                                              options.video_height, options.frames_per_second);
    });
    return;
  }
  const auto ffmpeg = FindProgramOnPath("ffmpeg");
  if (!ffmpeg) throw std::runtime_error("no ffmpeg command on the PATH to write the video with");
  VideoStep(*out_->video_file, [&] {
    out_->video = std::make_unique<VideoPipe>(
        *ffmpeg, out_->video_file->Temporary(),
        options.lossless ? VideoContainer::kLosslessMkv : *container, options.video_width,
        options.video_height, options.frames_per_second);
  });
  out_->video->WatchStop(stop_);
  out_->video_frame.resize(static_cast<std::size_t>(options.video_width) *
                           static_cast<std::size_t>(options.video_height) * 3);
  out_->title_scaler = std::make_unique<SharpScaler>(kTitleWidth, kTitleHeight, options.video_width,
                                                     options.video_height);
  out_->picture_scaler = std::make_unique<SharpScaler>(kScreenWidth, kScreenHeight,
                                                       options.video_width, options.video_height);
}

ShowRecorder::~ShowRecorder() {
  music_.ObserveRows({});
}

PendingFile& ShowRecorder::Pending(const std::filesystem::path& target) {
  out_->files.push_back(std::make_unique<PendingFile>(target, pending_list_));
  return *out_->files.back();
}

std::string ShowRecorder::InTermsOfTargets(std::string message) const {
  for (const auto& file : out_->files) message = file->InTermsOfTarget(std::move(message));
  return message;
}

void ShowRecorder::Commit() {
  for (const auto& file : out_->files) file->Commit();
}

std::uint16_t ShowRecorder::OpenGraphics() {
  if (!origin_) origin_ = clock_.Now();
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
  if (!origin_ || ended_ || !failure_.empty()) return;
  try {
    const ClockTime at = clock_.Now() - *origin_;
    AtTime(at);
    if (keep_pictures_) Keep(frame, at);
  } catch (const std::exception& failure) {
    Fail(failure);
  }
}

void ShowRecorder::CloseGraphics() {
  if (!origin_ || ended_) return;
  try {
    const ClockTime end = clock_.Now() - *origin_;
    AtTime(end);
    TakeAudio(true);
    WriteSoundUpTo(FramesIn(end));
  } catch (const std::exception& failure) {
    Fail(failure);
  }
  ended_ = true;
  progress_->Show(clock_.Now() - *origin_, heard_, true);
  progress_->Clear();
}

// Everything due before `at`: the music rendered that far (the show would
// hear it so), its sound written, the video frames and shots of the
// pictures published before.
void ShowRecorder::AtTime(ClockTime at) {
  heard_ = music_.MusicGetInfo();
  const OpenMptMusic::PlayState play = music_.Play();
  playing_ = play.playing;
  if (play.playing) play_start_ = play.start;
  TakeAudio(false);
  WriteSoundUpTo(FramesIn(at));
  ResolveShotsBefore(at);
  EmitFramesBefore(at);
  progress_->Show(at, heard_);
}

void ShowRecorder::TakeAudio(bool music_ended) {
  if (!out_->wav && !out_->video) return;
  if (playing_ && !music_first_frame_) {
    music_first_frame_ = std::max<std::int64_t>(0, FramesIn(*play_start_ - *origin_));
  }
  std::vector<std::int16_t> taken = music_.TakeRenderedAudio();
  if (!taken.empty()) {
    music_pending_.erase(music_pending_.begin(),
                         music_pending_.begin() + static_cast<std::ptrdiff_t>(music_pending_used_));
    music_pending_used_ = 0;
    music_pending_.insert(music_pending_.end(), taken.begin(), taken.end());
  }
  if (from_music_frame_ && music_first_frame_ && !from_sound_frame_) {
    from_sound_frame_ = *music_first_frame_ + *from_music_frame_;
  }
  if (to_music_frame_ && music_first_frame_ && !to_sound_frame_) {
    to_sound_frame_ = *music_first_frame_ + *to_music_frame_;
  }
  if (music_ended || !playing_) music_first_frame_.reset();
}

std::optional<ClockTime> ShowRecorder::OutputStart() const {
  if (!options_.from) return ClockTime{0};
  if (!from_music_frame_ || !play_start_) return std::nullopt;
  return *play_start_ + SpanOf(*from_music_frame_) - *origin_;
}

std::optional<std::int64_t> ShowRecorder::OutputStartFrame() const {
  if (!options_.from) return 0;
  return from_sound_frame_;
}

std::optional<ClockTime> ShowRecorder::OutputEnd() const {
  if (!to_music_frame_ || !play_start_) return std::nullopt;
  return *play_start_ + SpanOf(*to_music_frame_) - *origin_;
}

// Silence until the music's first frame, then the music as rendered, then
// silence again once it has stopped. While it plays, nothing is written
// that has not been rendered, so the music never slips against the clock.
void ShowRecorder::WriteSoundUpTo(std::int64_t frames) {
  if (!out_->wav && !out_->video) return;
  auto write = [this](const std::int16_t* samples, std::int64_t count) {
    if (count <= 0) return;
    // Before the start point the sound is counted but not written.
    const std::optional<std::int64_t> first = OutputStartFrame();
    const std::int64_t skipped =
        std::clamp<std::int64_t>(first ? *first - sound_written_ : count, 0, count);
    sound_written_ += skipped;
    count -= skipped;
    if (samples != nullptr) samples += 2 * skipped;
    // From the end point on, the sound is counted but not written either.
    const std::int64_t after_end =
        to_sound_frame_
            ? std::clamp<std::int64_t>(sound_written_ + count - *to_sound_frame_, 0, count)
            : 0;
    count -= after_end;
    sound_written_ += after_end;
    if (count == 0) return;
    if (out_->wav) {
      if (samples != nullptr) {
        out_->wav->Append(samples, static_cast<std::size_t>(count));
      } else {
        out_->wav->AppendSilence(static_cast<std::size_t>(count));
      }
    }
    if (out_->video) {
      VideoStep(*out_->video_file, [&] {
        if (samples != nullptr) {
          out_->video->WriteAudio(samples, static_cast<std::size_t>(count));
        } else {
          const std::vector<std::int16_t> silence(static_cast<std::size_t>(count) * 2, 0);
          out_->video->WriteAudio(silence.data(), static_cast<std::size_t>(count));
        }
      });
    }
    sound_written_ += count;
  };
  while (sound_written_ < frames) {
    const std::int64_t pending =
        static_cast<std::int64_t>(music_pending_.size() - music_pending_used_) / 2;
    if (music_first_frame_ && sound_written_ < *music_first_frame_) {
      write(nullptr, std::min(frames, *music_first_frame_) - sound_written_);
    } else if (pending > 0) {
      const std::int64_t count = std::min(pending, frames - sound_written_);
      write(music_pending_.data() + music_pending_used_, count);
      music_pending_used_ += static_cast<std::size_t>(count) * 2;
    } else if (music_first_frame_) {
      return;  // playing: the rest is not rendered yet
    } else {
      write(nullptr, frames - sound_written_);
    }
  }
}

void ShowRecorder::Keep(const DisplayFrameView& frame, ClockTime at) {
  if (shown_.Shows(frame)) return;
  shown_.Take(frame);
  ++shown_version_;
  if (hooks_.picture_shown) hooks_.picture_shown(at, shown_);
}

void ShowRecorder::EmitFramesBefore(ClockTime at) {
  if (!out_->video && !out_->gif && !hooks_.video_frame) return;
  const std::optional<ClockTime> first = OutputStart();
  if (!first) return;
  const int rate = options_.frames_per_second;
  const std::optional<ClockTime> end = OutputEnd();
  while (*first + FrameTime(next_frame_, rate) < at) {
    if (end && *first + FrameTime(next_frame_, rate) >= *end) return;
    if (hooks_.video_frame) {
      hooks_.video_frame(next_frame_, *first + FrameTime(next_frame_, rate), shown_);
    }
    if (out_->video || out_->gif) WriteVideoFrame();
    ++next_frame_;
  }
}

void ShowRecorder::WriteVideoFrame() {
  const bool changed = scaled_version_ != shown_version_ || next_frame_ == 0;
  scaled_version_ = shown_version_;
  if (out_->gif) {
    if (changed) {
      ScaleNearestIndexed(shown_, options_.video_width, options_.video_height, out_->gif_indices,
                          out_->gif_palette);
    }
    VideoStep(*out_->video_file,
              [&] { out_->gif->WriteFrame(out_->gif_indices, out_->gif_palette); });
  } else {
    if (changed) {
      SharpScaler* scaler = nullptr;
      if (shown_.mode == VideoMode::kVbe640x480) scaler = out_->title_scaler.get();
      if (shown_.mode == VideoMode::kVga320x200) scaler = out_->picture_scaler.get();
      if (scaler != nullptr) {
        scaler->Scale(shown_.pixels.data(), shown_.dac, out_->video_frame.data());
      } else {
        std::fill(out_->video_frame.begin(), out_->video_frame.end(), std::uint8_t{0});
      }
    }
    VideoStep(*out_->video_file, [&] { out_->video->WriteFrame(out_->video_frame.data()); });
  }
  ++out_->video_frames;
}

void ShowRecorder::ResolveShotsBefore(ClockTime at) {
  if (shots_.empty() || !play_start_) return;
  for (std::size_t n = 0; n < shots_.size(); ++n) {
    Shot& shot = shots_[n];
    if (shot.taken || !shot.end_frame) continue;
    const ClockTime end = *play_start_ + SpanOf(*shot.end_frame) - *origin_;
    if (end <= at) KeepShot(n);
  }
}

void ShowRecorder::KeepShot(std::size_t n) {
  Shot& shot = shots_[n];
  shot.taken = true;
  if (shot.wanted_as_file && !shown_.pixels.empty()) {
    WriteIndexedPng(Pending(options_.shot_dir / ShotFileName(shot.request)).Temporary(),
                    shown_.width, shown_.height, shown_.pixels.data(), WidenDac(shown_.dac));
  }
  if (shot.scene != 0) shot.picture = shown_;
}

bool ShowRecorder::Finish() {
  progress_->Clear();
  try {
    if (failure_.empty()) {
      if (out_->video) {
        if (out_->video_frames > 0) VideoStep(*out_->video_file, [&] { out_->video->Finish(); });
        out_->video.reset();
      }
      if (out_->gif) {
        VideoStep(*out_->video_file, [&] { out_->gif->Finish(); });
        out_->gif.reset();
      }
      if (out_->wav) out_->wav->Finish();
      if (options_.sheet) {
        std::vector<SheetTile> tiles;
        for (const Shot& shot : shots_) {
          if (shot.scene == 0) continue;
          SheetTile tile;
          tile.width = shot.picture.width;
          tile.height = shot.picture.height;
          tile.indices = shot.picture.pixels;
          tile.dac = shot.picture.dac;
          tile.label = "scene " + std::to_string(shot.scene) + "  position " +
                       std::to_string(shot.request.position) + " row " +
                       std::to_string(shot.request.row);
          tiles.push_back(std::move(tile));
        }
        const RgbImage sheet = ComposeContactSheet(tiles, kSheetColumns);
        if (sheet.width > 0) {
          WriteRgbPng(Pending(*options_.sheet).Temporary(), sheet.width, sheet.height,
                      sheet.rgb.data());
        }
      }
    }
  } catch (const std::exception& failure) {
    Fail(failure);
  }
  if (!failure_.empty()) {
    // The show was ended at the failure: what it did not reach says nothing.
    out_->video.reset();
    out_->gif.reset();
    console_.WriteNote("vgashow-render: " + InTermsOfTargets(failure_));
    return false;
  }
  if (options_.from && !from_music_frame_) {
    console_.WriteNote("vgashow-render: " + NeverReachedNote(*options_.from) +
                       ": no video or sound from it");
  }
  for (const Shot& shot : shots_) {
    if (shot.wanted_as_file && !shot.taken) {
      console_.WriteNote("vgashow-render: the show never reached the end of row " +
                         std::to_string(shot.request.row) + " of position " +
                         std::to_string(shot.request.position) + ": no " +
                         ShotFileName(shot.request));
    }
  }
  return true;
}

int RenderShow(const RenderOptions& given, Console& program_console, StopSignal& stop,
               const RenderHooks& hooks, PendingFileList* pending_list) {
  RenderConsole console(program_console);
  RenderOptions options = given;
  if (options.from && StartsAtTheBeginning(*options.from)) options.from.reset();
  if (options.from) {
    if (const auto problem =
            CheckStartPoint(*options.from, options.data_dir / std::string(kModuleFileName))) {
      console.WriteNote("vgashow-render: " + *problem);
      return 2;
    }
  }
  // The show's end is where the video and the sound end anyway.
  if (options.to && options.to->position >= kLastPosition) options.to.reset();
  if (options.to) {
    if (const auto problem =
            CheckStartPoint(*options.to, options.data_dir / std::string(kModuleFileName))) {
      console.WriteNote("vgashow-render: " + *problem);
      return 2;
    }
  }
  if (const auto problem = CheckBeforeRendering(options)) {
    console.WriteNote("vgashow-render: " + problem->line);
    return problem->exit_code;
  }
  std::unique_ptr<PendingFile> log_pending;
  std::unique_ptr<StepLogFile> log_file;
  std::optional<StepLog> log;
  VirtualClock clock;
  OpenMptMusic music(clock, &console);
  std::unique_ptr<ShowRecorder> recorder;
  try {
    if (options.log) {
      log_pending = std::make_unique<PendingFile>(*options.log, pending_list);
      log_file = std::make_unique<StepLogFile>(log_pending->Temporary());
      log.emplace(*log_file);
    }
    recorder =
        std::make_unique<ShowRecorder>(options, hooks, clock, music, console, stop, pending_list);
  } catch (const std::exception& failure) {
    std::string message = failure.what();
    if (log_pending) message = log_pending->InTermsOfTarget(message);
    console.WriteNote("vgashow-render: " + message);
    return 1;
  }
  int code = 0;
  {
    Display display(*recorder);
    Platform platform(display, clock, console, stop, options.settings.pacing);
    NoKeyboard keyboard;
    StepLog* script_log = log ? &*log : nullptr;
    code = RunShow(
        platform, music, keyboard,
        [script_log](Machine& machine) { ShowScript(machine, script_log); }, options.data_dir);
  }
  // Every file is kept only when the whole render succeeded; otherwise each
  // temporary file goes with its PendingFile and the old files stay.
  if (recorder->Failed()) {
    recorder->Finish();
    return 1;
  }
  if (stop.Requested() && code == stop.ExitCode()) {
    console.WriteNote("vgashow-render: interrupted");
    return code;
  }
  if (code != 0) return code;
  if (!recorder->Finish()) return 1;
  try {
    if (log_file) log_file->Close();
    recorder->Commit();
    if (log_pending) log_pending->Commit();
  } catch (const std::exception& failure) {
    std::string message = failure.what();
    if (log_pending) message = log_pending->InTermsOfTarget(message);
    console.WriteNote("vgashow-render: " + message);
    return 1;
  }
  return 0;
}

}  // namespace vgashow
