/*
 * Turns display snapshots and sound into one video file by one of two routes, picked in the
 * constructor: a plan without ffmpeg gets a GifWriter, any other a VideoPipe. Later calls branch
 * on which of the two pointers is set. Scaled pixels stay in member buffers between frames, so a
 * repeated picture is written again without scaling. Finish and Abandon both end by destroying the
 * writer.
 */
#include "render/video_track.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/display.h"
#include "render/nearest_scale.h"

namespace vgashow {
namespace {

// Runs a step of the video, its failure told as the video's.
template <typename Step>
void VideoStep(const PendingFile& file, Step&& step) {
  // Whatever std::exception the step throws leaves here as std::runtime_error, with its own text
  // kept after the file's name.
  try {
    step();
  } catch (const std::exception& failure) {
    throw std::runtime_error("cannot write the video \"" + file.Target().string() +
                             "\": " + failure.what());
  }
}

}  // namespace

VideoTrack::VideoTrack(const VideoPlan& plan, PendingFile& file, int width, int height,
                       int frames_per_second, const StopSignal& stop)
    : file_(file), width_(width), height_(height) {
  if (!plan.ffmpeg) {
    VideoStep(file_, [&] {
      gif_ = std::make_unique<GifWriter>(file.Temporary(), width, height, frames_per_second);
    });
    return;
  }
  VideoStep(file_, [&] {
    pipe_ = std::make_unique<VideoPipe>(*plan.ffmpeg, file.Temporary(), plan.coding, width, height,
                                        frames_per_second);
  });
  pipe_->WatchStop(stop);
  // The pipe's constructor has already thrown for a side below 1, so the casts are sound; 640 x
  // 480 gives 921,600 bytes.
  rgb_frame_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  title_scaler_ = std::make_unique<SharpScaler>(kTitleWidth, kTitleHeight, width, height);
  picture_scaler_ = std::make_unique<SharpScaler>(kScreenWidth, kScreenHeight, width, height);
}

// Needs TakesSound() to be true: pipe_ is null on the GIF route.
void VideoTrack::WriteSound(const std::int16_t* samples, std::int64_t frames) {
  VideoStep(file_, [&] {
    if (samples != nullptr) {
      pipe_->WriteAudio(samples, static_cast<std::size_t>(frames));
    } else {
      const std::vector<std::int16_t> silence(static_cast<std::size_t>(frames) * 2, 0);
      pipe_->WriteAudio(silence.data(), static_cast<std::size_t>(frames));
    }
  });
}

void VideoTrack::WriteFrame(const DisplaySnapshot& picture, bool changed) {
  if (gif_) {
    // The first frame must come with `changed` true, as the index buffer is empty until then.
    if (changed) ScaleNearestIndexed(picture, width_, height_, gif_indices_, gif_palette_);
    VideoStep(file_, [&] { gif_->WriteFrame(gif_indices_, gif_palette_); });
  } else {
    if (changed) ScaleSharp(picture);
    VideoStep(file_, [&] { pipe_->WriteFrame(rgb_frame_.data()); });
  }
  ++frames_;
}

// The title's mode and the pictures' mode each have a scaler of their own;
// text mode is a black frame.
void VideoTrack::ScaleSharp(const DisplaySnapshot& picture) {
  SharpScaler* scaler = nullptr;
  if (picture.mode == VideoMode::kVbe640x480) scaler = title_scaler_.get();
  if (picture.mode == VideoMode::kVga320x200) scaler = picture_scaler_.get();
  if (scaler != nullptr) {
    scaler->Scale(picture.pixels.data(), picture.dac, rgb_frame_.data());
  } else {
    std::fill(rgb_frame_.begin(), rgb_frame_.end(), std::uint8_t{0});
  }
}

void VideoTrack::Finish() {
  if (pipe_) {
    // With no frame taken, the reset below destroys an unfinished pipe, which removes its output.
    if (frames_ > 0) VideoStep(file_, [&] { pipe_->Finish(); });
    pipe_.reset();
  }
  if (gif_) {
    VideoStep(file_, [&] { gif_->Finish(); });
    gif_.reset();
  }
}

void VideoTrack::Abandon() {
  pipe_.reset();
  gif_.reset();
}

}  // namespace vgashow
