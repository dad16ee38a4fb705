// The exact frames of a video render, for measuring what the encoder loses:
// renders the show in DATA_DIR on the virtual clock, as `vgashow-render
// --video` with the default size and rate does, and writes each frame as raw
// RGB24 (1280x960, 60 a second) to standard output, nothing encoded. Piped
// into ffmpeg beside the encoded video of the same render (one command):
//   video_frames DATA_DIR | ffmpeg -f rawvideo -pix_fmt rgb24 -s 1280x960 -r 60 -i -
//     -i show.mp4 -lavfi "[1:v]scale=in_color_matrix=bt709:in_range=tv,format=rgb24[d];
//     [d][0:v]psnr" -f null -
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/stop_signal.h"
#include "render/show_renderer.h"
#include "screen/sharp_scale.h"

int main(int argc, char** argv) {
  using namespace vgashow;
  if (argc != 2 || isatty(STDOUT_FILENO) == 1) {
    std::fputs("usage: video_frames DATA_DIR | ffmpeg -f rawvideo ... -i - ...\n", stderr);
    return 2;
  }
  RenderOptions options;
  options.data_dir = argv[1];
  options.quiet = true;
  const int width = options.video_width;
  const int height = options.video_height;
  SharpScaler title(kTitleWidth, kTitleHeight, width, height);
  SharpScaler picture(kScreenWidth, kScreenHeight, width, height);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  bool written = true;
  RenderHooks hooks;
  hooks.video_frame = [&](std::int64_t, ClockTime, const DisplaySnapshot& shown) {
    if (shown.mode == VideoMode::kVbe640x480) {
      title.Scale(shown.pixels.data(), shown.dac, rgb.data());
    } else if (shown.mode == VideoMode::kVga320x200) {
      picture.Scale(shown.pixels.data(), shown.dac, rgb.data());
    } else {
      std::fill(rgb.begin(), rgb.end(), std::uint8_t{0});
    }
    written = written && std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size();
  };
  StdioConsole console;
  StopSignal stop;
  // The show's own lines would go into the frames.
  RecordingConsole quiet;
  const int code = RenderShow(options, quiet, stop, hooks);
  for (const std::string& note : quiet.notes) console.WriteNote(note);
  return code == 0 && written && std::fflush(stdout) == 0 ? 0 : 1;
}
