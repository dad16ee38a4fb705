// ModuleRenderer on its own: the sound it renders and the row starts it
// finds, against libopenmpt driven directly frame by frame and against
// libxmp, an independent reader of the same files.
#include "music/module_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/s3m_songs.h"
#include "formats/s3m_writer.h"
#include "music/module_setup.h"
#include "music/row_timeline.h"

namespace vgashow {
namespace {

using testing::RowStart;

struct Song {
  std::string name;
  S3mModule module;
  std::int64_t frames = 0;
  // Every row lasts what its speed and tempo say, so the next start is
  // foreseen and found to the frame.
  bool foreseeable = true;
};

// Speed 3 at tempo 130: ticks of no whole number of frames (848.08).
// Then a tempo change, a tempo slide and a pattern delay, which the
// prediction cannot foresee.
std::vector<Song> Songs() {
  S3mModule odd_ticks = testing::PlainSong(2);
  odd_ticks.initial_speed = 3;
  odd_ticks.initial_tempo = 130;
  S3mModule changing = odd_ticks;
  changing.patterns[0].rows[20][0].effect = 'T';
  changing.patterns[0].rows[20][0].parameter = 97;
  changing.patterns[1].rows[5][0].effect = 'S';
  changing.patterns[1].rows[5][0].parameter = 0xE2;  // row 5 lasts three times
  changing.patterns[1].rows[9][0].effect = 'T';
  changing.patterns[1].rows[9][0].parameter = 0x05;  // tempo slides down each tick
  return {{"plain, 441-frame rows", testing::PlainSong(3), 3 * 64 * 441 + 2000, true},
          {"ticks of no whole number of frames", odd_ticks, 2 * 64 * 2545, true},
          {"tempo and speed changes", changing, 2 * 64 * 5 * 1200, false}};
}

struct Rendered {
  std::vector<std::int16_t> samples;
  std::vector<RowStart> starts;
};

// The song through a ModuleRenderer, asked for the frames in chunks of the
// given lengths in turn.
Rendered RenderInChunks(const std::vector<std::uint8_t>& bytes, std::int64_t frames,
                        const std::vector<std::int64_t>& chunks) {
  LoadedModule loaded(bytes);
  loaded.PrepareToPlay();
  Rendered out;
  ModuleRenderer renderer(loaded.Module(), [&out](std::int64_t frame, const MusicInfo& info) {
    out.starts.push_back({info.Position, info.Row, frame});
  });
  out.samples.resize(2 * static_cast<std::size_t>(frames));
  std::size_t next = 0;
  while (renderer.RenderedFrames() < frames) {
    const std::int64_t chunk =
        std::min(chunks[next++ % chunks.size()], frames - renderer.RenderedFrames());
    renderer.Render(out.samples.data() + 2 * renderer.RenderedFrames(), chunk);
  }
  EXPECT_EQ(renderer.RenderedFrames(), frames);
  return out;
}

// However the frames are asked for, the sound is libopenmpt's own, read in
// one call with the same settings.
TEST(ModuleRenderer, TheSlicesDoNotChangeTheSound) {
  for (const Song& song : Songs()) {
    SCOPED_TRACE(song.name);
    const std::vector<std::uint8_t> bytes = WriteS3m(song.module);
    std::ostringstream log;
    openmpt::module straight(bytes, log);
    straight.set_repeat_count(-1);
    straight.ctl_set_integer("dither", 0);
    std::vector<std::int16_t> expected(2 * static_cast<std::size_t>(song.frames));
    ASSERT_EQ(straight.read_interleaved_stereo(kMusicRate, static_cast<std::size_t>(song.frames),
                                               expected.data()),
              static_cast<std::size_t>(song.frames));
    for (const std::vector<std::int64_t>& chunks :
         {std::vector<std::int64_t>{1}, {1024}, {7, 44, 45, 1000, 3}, {100'000}}) {
      SCOPED_TRACE(chunks.front());
      const Rendered rendered = RenderInChunks(bytes, song.frames, chunks);
      ASSERT_TRUE(rendered.samples == expected);
    }
  }
}

// Row starts against libopenmpt read frame by frame and against libxmp: to
// the frame where the next row is foreseen, and otherwise less than a
// millisecond late, never early. The chunks the caller asks for do not
// matter.
TEST(ModuleRenderer, FindsEachRowStartAsTheIndependentReadersDo) {
  for (const Song& song : Songs()) {
    SCOPED_TRACE(song.name);
    const std::vector<std::uint8_t> bytes = WriteS3m(song.module);
    const std::vector<RowStart> reference = testing::OpenMptRowStarts(bytes, song.frames);
#ifdef VGASHOW_HAVE_XMP
    if (song.foreseeable) {
      EXPECT_EQ(testing::XmpRowStarts(bytes, song.frames), reference) << "libxmp agrees";
    }
#endif
    for (const std::vector<std::int64_t>& chunks :
         {std::vector<std::int64_t>{1024}, {5, 4096, 333}, {1}}) {
      SCOPED_TRACE(chunks.front());
      const std::vector<RowStart> found = RenderInChunks(bytes, song.frames, chunks).starts;
      ASSERT_EQ(found.size(), reference.size());
      int late = 0;
      for (std::size_t k = 0; k < found.size(); ++k) {
        ASSERT_EQ(found[k].order, reference[k].order) << "start " << k;
        ASSERT_EQ(found[k].row, reference[k].row) << "start " << k;
        ASSERT_GE(found[k].frame, reference[k].frame) << "start " << k;
        ASSERT_LT(found[k].frame, reference[k].frame + kMusicRate / 1000) << "start " << k;
        if (found[k].frame != reference[k].frame) ++late;
      }
      // The prediction of the next row: exact for every foreseeable row, and
      // after a change it could not foresee only until it has seen the new
      // tempo (a slide changes it every tick).
      if (song.foreseeable) {
        EXPECT_EQ(late, 0);
      } else {
        EXPECT_LE(late, 8);
        EXPECT_GT(found.size() - static_cast<std::size_t>(late), found.size() / 2);
      }
    }
  }
}

}  // namespace
}  // namespace vgashow
