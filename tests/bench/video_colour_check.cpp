// How true a rendered video's colours are as a player shows them: renders
// the show in DATA_DIR on the virtual clock again (the same frames as
// `vgashow-render --video`, default size and rate), decodes VIDEO with ffmpeg
// through the given matrix and range (what a player does that honours the
// video's tags, or guesses them from the size), and compares each frame at
// the centre of every picture pixel with the picture's DAC colour. Prints
// the share of centres within 3 levels on every channel, over all frames and
// for the worst frame, and the share over each ten seconds of the show (to
// tell which stretch holds the figure back).
//   video_colour_check DATA_DIR VIDEO [MATRIX [RANGE]]   (default bt709 tv)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/stop_signal.h"
#include "render/show_renderer.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { pclose(file); }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vgashow;
  if (argc < 3 || argc > 5) {
    std::fputs("usage: video_colour_check DATA_DIR VIDEO [MATRIX [RANGE]]\n", stderr);
    return 2;
  }
  const std::string matrix = argc > 3 ? argv[3] : "bt709";
  const std::string range = argc > 4 ? argv[4] : "tv";
  RenderOptions options;
  options.data_dir = argv[1];
  options.quiet = true;
  const int width = options.video_width;
  const int height = options.video_height;
  const std::string command =
      "ffmpeg -nostdin -v error -i '" + std::string(argv[2]) +
      "' -map 0:v:0 -fps_mode passthrough -vf scale=in_color_matrix=" + matrix +
      ":in_range=" + range + ",format=rgb24 -f rawvideo -pix_fmt rgb24 pipe:1";
  std::unique_ptr<std::FILE, FileCloser> decoded(popen(command.c_str(), "r"));
  if (!decoded) return 1;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
  std::uint64_t centres = 0;
  std::uint64_t true_centres = 0;
  double worst_share = 1.0;
  std::int64_t worst_frame = -1;
  std::int64_t frames = 0;
  std::int64_t picture_frames = 0;
  std::int64_t true_frames = 0;
  bool short_video = false;
  constexpr std::int64_t kStretchFrames = 600;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
  RenderHooks hooks;
  hooks.video_frame = [&](std::int64_t number, ClockTime, const DisplaySnapshot& shown) {
    if (short_video || std::fread(frame.data(), 1, frame.size(), decoded.get()) != frame.size()) {
      short_video = true;
      return;
    }
    ++frames;
    if (shown.mode == VideoMode::kText || shown.width == 0) return;
    // Both modes fill the whole 4:3 frame. A picture pixel's centre is at
    // (x + 0.5) * width / picture width in frame coordinates; the frame
    // pixel whose own centre is nearest it (the first of the two middle
    // ones when a picture pixel is an even number of frame pixels wide).
    std::uint64_t here = 0;
    std::uint64_t true_here = 0;
    for (int y = 0; y < shown.height; ++y) {
      const int frame_y = static_cast<int>((y + 0.5) * height / shown.height - 0.5);
      for (int x = 0; x < shown.width; ++x) {
        const int frame_x = static_cast<int>((x + 0.5) * width / shown.width - 0.5);
        const std::uint8_t index = shown.pixels[static_cast<std::size_t>(y) * shown.width + x];
        const std::uint8_t* got = &frame[(static_cast<std::size_t>(frame_y) * width + frame_x) * 3];
        bool close = true;
        for (int c = 0; c < 3; ++c) {
          const int want = WidenDacLevel(shown.dac[index * 3u + c]);
          close = close && std::abs(want - got[c]) <= 3;
        }
        ++here;
        true_here += close ? 1 : 0;
      }
    }
    centres += here;
    true_centres += true_here;
    const auto stretch = static_cast<std::size_t>(number / kStretchFrames);
    if (stretches.size() <= stretch) stretches.resize(stretch + 1);
    stretches[stretch].first += here;
    stretches[stretch].second += true_here;
    const double share = static_cast<double>(true_here) / static_cast<double>(here);
    ++picture_frames;
    true_frames += share >= 0.99 ? 1 : 0;
    if (share < worst_share) {
      worst_share = share;
      worst_frame = number;
    }
  };
  StopSignal stop;
  RecordingConsole quiet;
  const int code = RenderShow(options, quiet, stop, hooks);
  std::printf(
      "%s decoded as %s/%s: %lld frames, %.3f%% of pixel centres within 3 levels; "
      "worst frame %lld with %.3f%%; %lld of %lld frames with a picture at 99%% or more%s\n",
      argv[2], matrix.c_str(), range.c_str(), static_cast<long long>(frames),
      centres > 0 ? 100.0 * static_cast<double>(true_centres) / static_cast<double>(centres) : 0.0,
      static_cast<long long>(worst_frame), 100.0 * worst_share, static_cast<long long>(true_frames),
      static_cast<long long>(picture_frames),
      short_video ? " (the video has fewer frames than the render)" : "");
  for (std::size_t n = 0; n < stretches.size(); ++n) {
    if (stretches[n].first == 0) continue;
    std::printf(
        "  frames %lld to %lld: %.3f%%\n", static_cast<long long>(n) * kStretchFrames,
        static_cast<long long>(n + 1) * kStretchFrames - 1,
        100.0 * static_cast<double>(stretches[n].second) / static_cast<double>(stretches[n].first));
  }
  return code;
}
