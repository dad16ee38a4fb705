// The videos that keep the rendered pictures exactly: the lossless .mkv
// (frames and sound), the animated GIF (each frame the picture's own
// indices and colours) and the lossless WebP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/show_fixture.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "render/nearest_scale.h"
#include "render/render_options.h"
#include "render/show_renderer.h"
#include "screen/sharp_scale.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

// What a command writes on its standard output. The command names only
// files of the test's scratch folders.
Bytes OutputOf(const std::string& command) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  Bytes out;
  if (!pipe) return out;
  std::uint8_t chunk[65536];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe.get())) {
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

// A render of a stretch of the fixture show into one video, with each video
// frame as the renderer scales it.
struct VideoRender {
  VideoRender(const std::string& name, RenderOptions options) {
    testing::MakeFixtureShow().WriteTo(data);
    options.data_dir = data.Path();
    options.quiet = true;
    options.video = out.Path() / name;
    if (const char* path = ProcessEnvironment("PATH")) options.settings.program_path = path;
    width = options.video_width;
    height = options.video_height;
    nearest = name.ends_with(".gif");
    RenderHooks hooks;
    hooks.video_frame = [this](std::int64_t, ClockTime, const DisplaySnapshot& picture) {
      Bytes rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
      if (nearest) {
        ScaleNearest(picture, width, height, rgb.data());
      } else if (picture.width > 0) {
        SharpScaler(picture.width, picture.height, width, height)
            .Scale(picture.pixels.data(), picture.dac, rgb.data());
      }
      frames.push_back(std::move(rgb));
    };
    RecordingConsole console;
    StopSignal stop;
    code = RenderShow(options, console, stop, hooks);
  }
  std::size_t FrameBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  }

  ScratchFolder data;
  ScratchFolder out;
  int width = 0;
  int height = 0;
  bool nearest = false;
  int code = -1;
  std::vector<Bytes> frames;
};

std::size_t ColourCount(const Bytes& rgb) {
  std::set<std::uint32_t> colours;
  for (std::size_t n = 0; n + 2 < rgb.size(); n += 3) {
    colours.insert(std::uint32_t{rgb[n]} << 16 | std::uint32_t{rgb[n + 1]} << 8 | rgb[n + 2]);
  }
  return colours.size();
}

// The decoded frames against the rendered ones, frame by frame.
void ExpectSameFrames(const VideoRender& render, const Bytes& decoded) {
  ASSERT_EQ(decoded.size(), render.frames.size() * render.FrameBytes());
  std::size_t differing = 0;
  for (std::size_t n = 0; n < render.frames.size(); ++n) {
    differing += std::equal(render.frames[n].begin(), render.frames[n].end(),
                            decoded.begin() + static_cast<std::ptrdiff_t>(n * render.FrameBytes()))
                     ? 0
                     : 1;
  }
  EXPECT_EQ(differing, 0u) << "of " << render.frames.size() << " frames";
}

TEST(ExactVideoTest, EveryLosslessFrameAndSampleIsTheRenderersOwn) {
  RenderOptions options;
  options.lossless = true;
  options.video_width = 320;
  options.video_height = 240;
  options.frames_per_second = 30;
  // The smoke burst of scene 3, a picture that changes every frame.
  options.from = StartPoint{2, 14};
  options.to = StartPoint{2, 30};
  ScratchFolder sound;
  options.wav = sound.Path() / "clip.wav";
  const VideoRender render("clip.mkv", options);
  ASSERT_EQ(render.code, 0);
  ASSERT_GT(render.frames.size(), 20u);
  const fs::path video = render.out.Path() / "clip.mkv";
  ExpectSameFrames(render, OutputOf("ffmpeg -nostdin -v error -i '" + video.string() +
                                    "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt "
                                    "rgb24 pipe:1"));
  const Bytes samples = OutputOf("ffmpeg -nostdin -v error -i '" + video.string() +
                                 "' -map 0:a:0 -f s16le -ac 2 -ar 44100 pipe:1");
  const Bytes wav = testing::ReadWholeFile(options.wav->string());
  ASSERT_GT(wav.size(), 44u);
  EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), samples.begin(), samples.end()))
      << samples.size() << " bytes of sound against the WAV's " << wav.size() - 44;
}

// The first title fading in, at its own size.
RenderOptions TitleStretch() {
  RenderOptions options;
  options.video_width = 640;
  options.video_height = 480;
  options.frames_per_second = 25;
  options.to = StartPoint{0, 24};
  return options;
}

// An animated picture as ImageMagick decodes it, each picture repeated
// for as many frames as its time (in hundredths of a second) holds: a frame
// the same as the one before is kept as a longer showing of that one, 4
// hundredths a frame at 25 frames a second.
Bytes DecodedFrames(const VideoRender& render, const std::string& name) {
  const std::string file = (render.out.Path() / name).string();
  const Bytes pictures = OutputOf("convert '" + file + "' -coalesce -depth 8 rgb:-");
  const Bytes times = OutputOf("identify -format '%T\\n' '" + file + "'");
  Bytes decoded;
  std::size_t picture = 0;
  for (std::size_t at = 0; at < times.size(); ++picture) {
    const std::size_t end = std::find(times.begin() + at, times.end(), '\n') - times.begin();
    const int hundredths = std::stoi(std::string(times.begin() + at, times.begin() + end));
    at = end + 1;
    EXPECT_EQ(hundredths % 4, 0);
    if ((picture + 1) * render.FrameBytes() > pictures.size()) break;
    for (int n = 0; n < hundredths / 4; ++n) {
      decoded.insert(decoded.end(), pictures.begin() + picture * render.FrameBytes(),
                     pictures.begin() + (picture + 1) * render.FrameBytes());
    }
  }
  return decoded;
}

// A GIF frame is the picture's own indices scaled nearest-pixel, with the
// DAC as the frame's colour table: at most 256 colours, each kept exactly,
// in every frame. The first title at its own size, the smoke over a
// 320x200 picture at a size that is no whole multiple of it, and the
// lightning, whose colours change from frame to frame, at 320x200 (black
// bars beside the 4:3 picture).
TEST(ExactVideoTest, EveryGifFrameIsTheRenderersOwn) {
  RenderOptions smoke;
  smoke.video_width = 400;
  smoke.video_height = 300;
  smoke.frames_per_second = 25;
  smoke.from = StartPoint{2, 14};
  smoke.to = StartPoint{2, 30};
  RenderOptions lightning;
  lightning.video_width = 320;
  lightning.video_height = 200;
  lightning.frames_per_second = 25;
  lightning.from = StartPoint{14, 0};
  lightning.to = StartPoint{14, 16};
  for (const RenderOptions& options : {TitleStretch(), smoke, lightning}) {
    SCOPED_TRACE(options.video_width);
    const VideoRender render("clip.gif", options);
    ASSERT_EQ(render.code, 0);
    ASSERT_GT(render.frames.size(), 10u);
    for (const Bytes& frame : render.frames) ASSERT_LE(ColourCount(frame), 256u);
    ExpectSameFrames(render, DecodedFrames(render, "clip.gif"));
  }
}

TEST(ExactVideoTest, AWebpIsLossless) {
  const VideoRender render("clip.webp", TitleStretch());
  ASSERT_EQ(render.code, 0);
  ExpectSameFrames(render, DecodedFrames(render, "clip.webp"));
}

}  // namespace
}  // namespace vgashow
