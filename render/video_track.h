#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display_snapshot.h"
#include "platform/pending_file.h"
#include "platform/stop_signal.h"
#include "render/gif_writer.h"
#include "render/render_plan.h"
#include "render/video_pipe.h"
#include "screen/sharp_scale.h"

namespace vgashow {

// The video file as it is written, under its temporary name: a GIF coded
// here, each frame its own picture's indices scaled nearest-pixel with the
// DAC as its colour table; any other container through ffmpeg, each frame
// the picture scaled sharp to RGB, with the sound beside it. A frame is
// scaled again only when the picture changed. Every failure is told as the
// video's, naming its file.
class VideoTrack {
 public:
  // Opens the video of `plan` into `file`'s temporary name, `width` x
  // `height` at `frames_per_second`; a wait on ffmpeg watches `stop`.
  VideoTrack(const VideoPlan& plan, PendingFile& file, int width, int height, int frames_per_second,
             const StopSignal& stop);

  // Whether the sound goes into the video too (through ffmpeg; a container
  // without sound drops it there).
  bool TakesSound() const { return pipe_ != nullptr; }
  // `frames` stereo sample pairs of the sound, or as many of silence when
  // `samples` is nullptr.
  void WriteSound(const std::int16_t* samples, std::int64_t frames);
  // The next frame: `picture`, scaled anew when `changed`.
  void WriteFrame(const DisplaySnapshot& picture, bool changed);
  // Completes the file (through ffmpeg only once it took a frame: a pipe
  // without one is ended instead and leaves no file).
  void Finish();
  // Ends the coding without completing the file, after a failure.
  void Abandon();

 private:
  void ScaleSharp(const DisplaySnapshot& picture);

  const PendingFile& file_;
  std::unique_ptr<VideoPipe> pipe_;
  std::unique_ptr<GifWriter> gif_;
  std::vector<std::uint8_t> gif_indices_;
  std::array<std::uint8_t, 768> gif_palette_{};
  std::unique_ptr<SharpScaler> title_scaler_;
  std::unique_ptr<SharpScaler> picture_scaler_;
  std::vector<std::uint8_t> rgb_frame_;
  int width_ = 0;
  int height_ = 0;
  std::int64_t frames_ = 0;
};

}  // namespace vgashow
