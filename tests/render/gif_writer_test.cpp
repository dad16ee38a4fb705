// The GIF writer against ImageMagick's decoder: the pictures, the colours
// and the times of the frames it wrote.
#include "render/gif_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"

namespace vgashow {
namespace {

using testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;
using Palette = std::array<std::uint8_t, 768>;

// What a command writes on its standard output. The command names only
// files of the test's scratch folders.
std::string OutputOf(const std::string& command) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char chunk[65536];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe.get())) {
    out.append(chunk, got);
  }
  return out;
}

struct Frame {
  Bytes indices;
  Palette palette{};
};

Bytes AsRgb(const Frame& frame) {
  Bytes rgb;
  for (const std::uint8_t index : frame.indices) {
    for (std::size_t c = 0; c < 3; ++c) rgb.push_back(frame.palette[std::size_t{index} * 3 + c]);
  }
  return rgb;
}

Palette SpreadPalette(unsigned seed) {
  Palette palette{};
  for (std::size_t n = 0; n < palette.size(); ++n) {
    palette[n] = static_cast<std::uint8_t>((n * 7 + seed * 31 + n / 3) & 0xFF);
  }
  // Every entry a colour of its own: red and green spell out the entry.
  for (std::size_t n = 0; n < 256; ++n) {
    palette[n * 3] = static_cast<std::uint8_t>(n);
    palette[n * 3 + 1] = static_cast<std::uint8_t>(255 - n);
  }
  return palette;
}

struct Case {
  const char* name;
  int width;
  int height;
  // Indices from a seeded generator below `spread` (1: all zero), or with
  // `every_index` each of the 256 in turn.
  unsigned spread;
  bool every_index;
};

Frame MakeFrame(const Case& c, unsigned seed) {
  Frame frame;
  frame.palette = SpreadPalette(seed);
  std::mt19937 random(seed);
  const std::size_t count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
  for (std::size_t n = 0; n < count; ++n) {
    frame.indices.push_back(
        static_cast<std::uint8_t>(c.every_index ? n % 256 : random() % c.spread));
  }
  return frame;
}

// Each picture ImageMagick decodes, as RGB, and each one's delay.
struct Decoded {
  std::string pictures;
  std::vector<int> delays;
};

Decoded Decode(const std::string& file) {
  Decoded decoded;
  decoded.pictures = OutputOf("convert '" + file + "' -coalesce -depth 8 rgb:-");
  const std::string times = OutputOf("identify -format '%T\\n' '" + file + "'");
  for (std::size_t at = 0; at < times.size();) {
    const std::size_t end = times.find('\n', at);
    decoded.delays.push_back(std::stoi(times.substr(at, end - at)));
    at = end + 1;
  }
  return decoded;
}

TEST(GifWriterTest, ImageMagickDecodesEveryFrameExactly) {
  const Case cases[] = {
      {"a single pixel", 1, 1, 1, false},
      // Random indices give a code for almost every pixel: far more than
      // the table's 4096, so it is cleared and refilled many times.
      {"many codes", 300, 200, 256, false},
      {"few colours", 123, 45, 3, false},
      {"every index", 16, 16, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string file = (folder.Path() / "clip.gif").string();
    std::vector<Frame> frames = {MakeFrame(c, 1), MakeFrame(c, 2)};
    GifWriter writer(file, c.width, c.height, 25);
    for (const Frame& frame : frames) writer.WriteFrame(frame.indices, frame.palette);
    writer.Finish();
    const Decoded decoded = Decode(file);
    std::string expected;
    for (const Frame& frame : frames) {
      const Bytes rgb = AsRgb(frame);
      expected.append(rgb.begin(), rgb.end());
    }
    // The palettes differ, so no case merges its two frames.
    EXPECT_EQ(decoded.delays, (std::vector<int>{4, 4}));
    ASSERT_EQ(decoded.pictures.size(), expected.size());
    EXPECT_TRUE(decoded.pictures == expected);
  }
}

// A repeated frame lengthens the one before, and the delays, rounded to
// hundredths, add up to the frames' time: 7 frames at 30 a second.
TEST(GifWriterTest, RepeatedFramesMergeAndTheDelaysKeepTheTime) {
  ScratchFolder folder;
  const std::string file = (folder.Path() / "clip.gif").string();
  const Case c{"small", 8, 6, 4, false};
  const Frame first = MakeFrame(c, 1);
  const Frame second = MakeFrame(c, 2);
  GifWriter writer(file, c.width, c.height, 30);
  for (const Frame* frame : {&first, &first, &first, &second, &second, &first, &second}) {
    writer.WriteFrame(frame->indices, frame->palette);
  }
  writer.Finish();
  const Decoded decoded = Decode(file);
  // Frame k starts at k / 30 s: 0, 3.3, 6.7, 10, 13.3, 16.7, 20, 23.3.
  EXPECT_EQ(decoded.delays, (std::vector<int>{10, 7, 3, 3}));
  Bytes expected;
  for (const Frame* frame : {&first, &second, &first, &second}) {
    const Bytes rgb = AsRgb(*frame);
    expected.insert(expected.end(), rgb.begin(), rgb.end());
  }
  EXPECT_TRUE(decoded.pictures == std::string(expected.begin(), expected.end()));
}

// After the first frame an image covers only the pixels whose colour
// changed, the picture before staying around it: a patch of new indices, a
// colour of the table changed under pixels that keep their index, and new
// indices of the same colours (nothing to see), decoded by ImageMagick and
// by ffmpeg.
TEST(GifWriterTest, FramesThatChangeInPartDecodeWhole) {
  ScratchFolder folder;
  const std::string file = (folder.Path() / "clip.gif").string();
  const Case c{"small", 40, 30, 8, false};
  std::vector<Frame> frames = {MakeFrame(c, 1)};
  Frame patch = frames.back();
  for (int y = 5; y < 9; ++y) {
    for (int x = 20; x < 27; ++x) patch.indices[static_cast<std::size_t>(y * c.width + x)] = 200;
  }
  frames.push_back(patch);
  Frame recoloured = patch;
  recoloured.palette[200 * 3 + 2] ^= 0x55;
  frames.push_back(recoloured);
  Frame same_colours = recoloured;
  same_colours.palette[201 * 3] = recoloured.palette[0];
  same_colours.palette[201 * 3 + 1] = recoloured.palette[1];
  same_colours.palette[201 * 3 + 2] = recoloured.palette[2];
  for (std::uint8_t& index : same_colours.indices) {
    if (index == 0) index = 201;
  }
  frames.push_back(same_colours);
  GifWriter writer(file, c.width, c.height, 25);
  for (const Frame& frame : frames) writer.WriteFrame(frame.indices, frame.palette);
  writer.Finish();
  std::string expected;
  for (const Frame& frame : frames) {
    const Bytes rgb = AsRgb(frame);
    expected.append(rgb.begin(), rgb.end());
  }
  const Decoded decoded = Decode(file);
  EXPECT_EQ(decoded.delays, (std::vector<int>{4, 4, 4, 4}));
  EXPECT_TRUE(decoded.pictures == expected);
  EXPECT_TRUE(OutputOf("ffmpeg -nostdin -v error -i '" + file +
                       "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 pipe:1") == expected);
}

TEST(GifWriterTest, AFailedWriteIsAnErrorNamingTheFile) {
  const Frame frame = MakeFrame({"big", 640, 480, 256, false}, 1);
  GifWriter writer("/dev/full", 640, 480, 25);
  EXPECT_THROW(
      {
        writer.WriteFrame(frame.indices, frame.palette);
        writer.WriteFrame(MakeFrame({"big", 640, 480, 256, false}, 2).indices, frame.palette);
        writer.Finish();
      },
      std::runtime_error);
  EXPECT_THROW(writer.Finish(), std::logic_error);
  EXPECT_THROW(GifWriter(ScratchFolder().Path() / "no" / "clip.gif", 1, 1, 25), std::runtime_error);
  EXPECT_THROW(GifWriter("/dev/null", 0, 1, 25), std::invalid_argument);
}

}  // namespace
}  // namespace vgashow
