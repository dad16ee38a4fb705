/*
 * Builds small S3M songs and finds where their rows begin when a player library renders them. Both
 * readers feed the player's position into Note, which adds an entry only when the order or row
 * changes, so the two lists have the same form. The libopenmpt reader looks at every frame, while
 * the libxmp reader looks once a tick.
 */
#include "support/s3m_songs.h"

#include <libopenmpt/libopenmpt.hpp>

#include <sstream>
#include <stdexcept>

#include "music/music_rate.h"

#ifdef VGASHOW_HAVE_XMP
#include <xmp.h>
#endif

namespace vgashow::testing {
namespace {
constexpr int kRate = kMusicRate;
constexpr int kSquareFrames = 64;

// `seen` starts as order 0, row 0, which is also where a song normally begins; without the test
// for an empty list that first row would be dropped. A row that repeats directly after itself
// counts as one entry.
void Note(RowStart& seen, std::vector<RowStart>& starts, int order, int row, std::int64_t frame) {
  const auto now_order = static_cast<std::uint16_t>(order);
  const auto now_row = static_cast<std::uint16_t>(row);
  if (!starts.empty() && seen.order == now_order && seen.row == now_row) return;
  seen = {now_order, now_row, frame};
  starts.push_back(seen);
}
}  // namespace

S3mInstrument SquareInstrument(bool sixteen_bit) {
  S3mInstrument instrument;
  instrument.name = sixteen_bit ? "square 16" : "square 8";
  instrument.file_name = sixteen_bit ? "SQUARE16.SMP" : "SQUARE8.SMP";
  if (sixteen_bit) {
    std::vector<std::int16_t> pcm(kSquareFrames);
    // The first 32 frames are high and the last 32 low. The loop spans all 64, so the wave repeats
    // with no break in its period.
    for (int k = 0; k < kSquareFrames; ++k) pcm[k] = k < kSquareFrames / 2 ? 12000 : -12000;
    instrument.pcm = pcm;
  } else {
    std::vector<std::int8_t> pcm(kSquareFrames);
    for (int k = 0; k < kSquareFrames; ++k) pcm[k] = k < kSquareFrames / 2 ? 50 : -50;
    instrument.pcm = pcm;
  }
  instrument.looped = true;
  instrument.loop_start = 0;
  instrument.loop_end = kSquareFrames;
  return instrument;
}

S3mModule PlainSong(int pattern_count) {
  S3mModule module;
  module.song_name = "plain song";
  module.initial_speed = 1;
  module.initial_tempo = 250;
  module.channel_count = 2;
  module.instruments = {SquareInstrument(false), SquareInstrument(true)};
  module.patterns.resize(static_cast<std::size_t>(pattern_count));
  // Neighbouring patterns differ in channel, note and instrument. Pattern 13, for example, puts
  // S3mNote(4, 1) in cell 1 of its first row, with instrument 2, since instruments count from 1.
  for (int k = 0; k < pattern_count; ++k) {
    S3mCell& cell = module.patterns[static_cast<std::size_t>(k)].rows[0][k % 2];
    cell.note = S3mNote(4, k % 12);
    cell.instrument = static_cast<std::uint8_t>(1 + k % 2);
    module.orders.push_back(static_cast<std::uint8_t>(k));
  }
  return module;
}

std::vector<RowStart> OpenMptRowStarts(const std::vector<std::uint8_t>& module,
                                       std::int64_t frames) {
  std::ostringstream log;
  openmpt::module player(module, log);
  // Minus one repeats the song without end, so `frames` sets the length of the reading even for a
  // short song.
  player.set_repeat_count(-1);
  std::vector<RowStart> starts;
  RowStart seen;
  std::int16_t stereo[2];
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    // Rendering a single frame per call ties the position asked for next to exactly that frame.
    if (player.read_interleaved_stereo(kRate, 1, stereo) != 1) break;
    Note(seen, starts, player.get_current_order(), player.get_current_row(), frame);
  }
  return starts;
}

#ifdef VGASHOW_HAVE_XMP
std::vector<RowStart> XmpRowStarts(const std::vector<std::uint8_t>& module, std::int64_t frames) {
  xmp_context context = xmp_create_context();
  std::vector<std::uint8_t> copy = module;
  if (xmp_load_module_from_memory(context, copy.data(), static_cast<long>(copy.size())) != 0) {
    xmp_free_context(context);
    throw std::runtime_error("libxmp does not load the module");
  }
  xmp_start_player(context, kRate, 0);
  std::vector<RowStart> starts;
  RowStart seen;
  std::int64_t frame = 0;
  while (frame < frames && xmp_play_frame(context) == 0) {
    xmp_frame_info info{};
    xmp_get_frame_info(context, &info);
    // The row is noted before the count moves on, so it gets the tick's first frame. A stereo
    // 16-bit frame takes 4 bytes: at tempo 250 a tick of 1,764 bytes is 441 frames.
    Note(seen, starts, info.pos, info.row, frame);
    frame += info.buffer_size / 4;
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return starts;
}
#endif

}  // namespace vgashow::testing
