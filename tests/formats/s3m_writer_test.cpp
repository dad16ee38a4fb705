/*
 * Checks WriteS3m by loading its output with libopenmpt, by reading its bytes at the format's
 * offsets, and by asking openmpt123 for the tracker's name. EffectsSong builds the module for the
 * first two; PlainSong serves the last, and is also spoiled one way at a time to see that bad
 * modules are refused. ReadLayout takes the counts from the file header, Layout turns them into
 * positions in the pointer tables, and Paragraph follows such a pointer to its pattern or
 * instrument.
 */
#include "formats/s3m_writer.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/pictures_files.h"
#include "fixtures/s3m_songs.h"

namespace vgashow {
namespace {

using testing::PlainSong;
using Bytes = std::vector<std::uint8_t>;

int Word(const Bytes& bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8);
}

// S3M pointers count units of 16 bytes: a stored 0x0012 means offset 0x120.
std::size_t Paragraph(const Bytes& bytes, std::size_t at) {
  return static_cast<std::size_t>(Word(bytes, at)) * 16;
}

// Walks one packed pattern by the format's rules; returns the bytes read
// after the length word up to the end of row 63.
std::size_t PackedLength(const Bytes& bytes, std::size_t start) {
  std::size_t at = start + 2;
  // Only a zero byte ends a row, so the loop has no step of its own; an empty row is just that one
  // byte.
  for (int row = 0; row < kS3mRows;) {
    const std::uint8_t what = bytes.at(at++);
    if (what == 0) {
      ++row;
      continue;
    }
    // The flag bits tell what follows: 0x20 note and instrument, 0x40 volume, 0x80 effect and
    // parameter. The low five bits hold the channel and take no further bytes.
    if (what & 0x20) at += 2;
    if (what & 0x40) at += 1;
    if (what & 0x80) at += 2;
  }
  return at - start - 2;
}

// The instrument pointers follow the 0x60-byte header and the orders, and the pattern pointers
// follow those, two bytes each. With 6 orders and 3 instruments, they start at 0x66 and 0x6C.
struct Layout {
  std::size_t orders = 0;
  std::size_t instruments = 0;
  std::size_t patterns = 0;
  std::size_t InstrumentPointer(std::size_t k) const { return 0x60 + orders + 2 * k; }
  std::size_t PatternPointer(std::size_t k) const { return 0x60 + orders + 2 * (instruments + k); }
};

Layout ReadLayout(const Bytes& bytes) {
  return {static_cast<std::size_t>(Word(bytes, 0x20)), static_cast<std::size_t>(Word(bytes, 0x22)),
          static_cast<std::size_t>(Word(bytes, 0x24))};
}

S3mModule EffectsSong() {
  S3mModule module = PlainSong(3);
  module.orders = {0, kS3mOrderSkip, 1, 2, kS3mOrderEnd};  // odd: padded to six
  S3mCell& cell = module.patterns[1].rows[5][1];
  cell.note = S3mNote(5, 9);
  // Instruments count from 1 in a cell, so this is instruments[1], the 16-bit square.
  cell.instrument = 2;
  cell.volume = 40;
  module.patterns[1].rows[7][0].effect = 'B';
  module.patterns[1].rows[7][0].parameter = 3;
  module.patterns[1].rows[7][1].effect = 'C';
  module.patterns[1].rows[7][1].parameter = 32;
  module.patterns[2].rows[9][0].volume = 0;       // a volume alone
  module.instruments.push_back(S3mInstrument{});  // an empty slot
  return module;
}

TEST(S3mWriter, LoadsInLibOpenMptAsScreamTracker320WithEveryCell) {
  const Bytes bytes = WriteS3m(EffectsSong());
  std::ostringstream log;
  openmpt::module player(bytes, log);
  EXPECT_EQ(player.get_metadata("type"), "s3m");
  // "(SB)": GUS address 1 marks the samples as laid out for the Sound Blaster.
  EXPECT_EQ(player.get_metadata("tracker").rfind("Scream Tracker 3.20", 0), 0u)
      << player.get_metadata("tracker");
  EXPECT_EQ(player.get_metadata("title"), "plain song");
  EXPECT_EQ(player.get_num_channels(), 2);
  EXPECT_EQ(player.get_num_patterns(), 3);
  EXPECT_EQ(player.get_num_samples(), 3);
  EXPECT_EQ(player.get_sample_names().at(1), "square 16");
  EXPECT_EQ(player.get_order_pattern(0), 0);
  // The skip marker keeps its place in the order list, so pattern 1 sits at order 2, not 1.
  EXPECT_EQ(player.get_order_pattern(2), 1);

  // libopenmpt names octaves one higher than the file's note byte.
  EXPECT_EQ(player.format_pattern_row_channel_command(1, 5, 1, openmpt::module::command_note),
            "A-6");
  EXPECT_EQ(player.format_pattern_row_channel_command(1, 5, 1, openmpt::module::command_instrument),
            "02");
  EXPECT_EQ(player.format_pattern_row_channel_command(1, 5, 1, openmpt::module::command_volume),
            "28");  // 40, shown in hex
  EXPECT_EQ(player.format_pattern_row_channel_command(1, 7, 0, openmpt::module::command_effect),
            "B");
  EXPECT_EQ(player.format_pattern_row_channel_command(1, 7, 1, openmpt::module::command_effect),
            "C");
  EXPECT_EQ(player.format_pattern_row_channel_command(2, 9, 0, openmpt::module::command_volume),
            "00");
}

TEST(S3mWriter, WritesTheTrackerFieldsAndExactPatternLengths) {
  const S3mModule module = EffectsSong();
  const Bytes bytes = WriteS3m(module);
  const Layout layout = ReadLayout(bytes);
  EXPECT_EQ(Word(bytes, 0x28), 0x1320);
  // Format 2 means unsigned samples, which is why the sample data below is offset by 0x8000.
  EXPECT_EQ(Word(bytes, 0x2A), 2);
  EXPECT_EQ(bytes[0x34], 16);
  // The high bit of the master volume byte turns stereo on.
  EXPECT_EQ(bytes[0x33], 48 | 0x80);
  EXPECT_EQ(layout.orders, 6u);
  EXPECT_EQ(bytes[0x60 + 1], kS3mOrderSkip);
  // The module has five orders; the sixth is padding and must be an end marker too.
  EXPECT_EQ(bytes[0x60 + 5], kS3mOrderEnd);
  EXPECT_EQ(bytes[0x40], 0);  // left 1
  EXPECT_EQ(bytes[0x41], 8);  // right 1
  // The song has two channels, so the third is marked unused.
  EXPECT_EQ(bytes[0x42], 0xFF);

  for (std::size_t k = 0; k < layout.patterns; ++k) {
    const std::size_t start = Paragraph(bytes, layout.PatternPointer(k));
    SCOPED_TRACE("pattern " + std::to_string(k));
    // The stored length counts its own two bytes, which PackedLength leaves out.
    EXPECT_EQ(static_cast<std::size_t>(Word(bytes, start)), PackedLength(bytes, start) + 2);
  }
  // Row 7 of pattern 1: B03 on channel 0, then C32 decimal-coded on channel 1.
  const std::size_t pattern1 = Paragraph(bytes, layout.PatternPointer(1));
  // 0x80 and 0x81 announce an effect alone on channels 0 and 1; B and C are stored as 2 and 3. The
  // break to row 32 is written as 0x32, its decimal digits in the two nibbles, and the final 0
  // ends the row.
  const Bytes jump_and_break = {0x80, 2, 3, 0x81, 3, 0x32, 0};
  EXPECT_NE(std::search(bytes.begin() + static_cast<long>(pattern1),
                        bytes.begin() + static_cast<long>(pattern1) + Word(bytes, pattern1),
                        jump_and_break.begin(), jump_and_break.end()),
            bytes.begin() + static_cast<long>(pattern1) + Word(bytes, pattern1));

  for (std::size_t k = 0; k < layout.instruments; ++k) {
    SCOPED_TRACE("instrument " + std::to_string(k));
    const std::size_t header = Paragraph(bytes, layout.InstrumentPointer(k));
    // An empty slot still gets a header with its SCRS tag, but type 0 and GUS address 0.
    const bool used = module.instruments[k].Frames() > 0;
    EXPECT_EQ(bytes[header], used ? 1 : 0);
    EXPECT_EQ(Word(bytes, header + 0x28), used ? 1 : 0);
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(header) + 0x4C,
                          bytes.begin() + static_cast<long>(header) + 0x50),
              "SCRS");
  }
  // The data of the 16-bit square: +12000 unsigned little-endian, length in frames.
  const std::size_t header16 = Paragraph(bytes, layout.InstrumentPointer(1));
  // 0x04 marks 16-bit data and 0x01 a loop.
  EXPECT_EQ(bytes[header16 + 0x1F], 0x04 | 0x01);
  EXPECT_EQ(Word(bytes, header16 + 0x10), 64);
  // The data pointer is split: its high byte comes first, then the low word. The high byte is
  // worth 65536 paragraphs of 16 bytes, hence the shift by 20.
  const std::size_t data16 =
      (static_cast<std::size_t>(bytes[header16 + 0x0D]) << 20) + Paragraph(bytes, header16 + 0x0E);
  EXPECT_EQ(Word(bytes, data16), 12000 + 0x8000);
  // Frame 63 is the last of 64 and starts 126 bytes in, at two bytes a frame.
  EXPECT_EQ(Word(bytes, data16 + 2 * 63), 0x8000 - 12000);
}

TEST(S3mWriter, RefusesWhatTheFormatCannotHold) {
  const std::vector<std::pair<const char*, std::function<void(S3mModule&)>>> cases = {
      {"no orders", [](S3mModule& m) { m.orders.clear(); }},
      {"255 orders", [](S3mModule& m) { m.orders.assign(255, 0); }},
      {"order past the patterns", [](S3mModule& m) { m.orders.push_back(3); }},
      {"17 channels", [](S3mModule& m) { m.channel_count = 17; }},
      {"cell past the channels", [](S3mModule& m) { m.patterns[0].rows[1][2].volume = 3; }},
      {"missing instrument", [](S3mModule& m) { m.patterns[0].rows[1][0].instrument = 3; }},
      {"semitone 12", [](S3mModule& m) { m.patterns[0].rows[1][0].note = S3mNote(4, 12); }},
      {"volume 65", [](S3mModule& m) { m.patterns[0].rows[1][0].volume = 65; }},
      {"effect not a letter", [](S3mModule& m) { m.patterns[0].rows[1][0].effect = '1'; }},
      {"break to row 64",
       [](S3mModule& m) {
         // Rows run from 0 to 63, so 64 is the first target that does not exist.
         m.patterns[0].rows[1][0].effect = 'C';
         m.patterns[0].rows[1][0].parameter = 64;
       }},
      {"break left of jump",
       [](S3mModule& m) {
         // The same two effects the other way round, jump on the left, are accepted in
         // EffectsSong; only this order is refused.
         m.patterns[0].rows[1][0].effect = 'C';
         m.patterns[0].rows[1][1].effect = 'B';
       }},
      {"loop past the end", [](S3mModule& m) { m.instruments[0].loop_end = 65; }},
      {"empty loop", [](S3mModule& m) { m.instruments[0].loop_start = 64; }},
      {"long song name", [](S3mModule& m) { m.song_name = std::string(28, 'x'); }},
      {"tempo 32", [](S3mModule& m) { m.initial_tempo = 32; }},
      {"speed 0", [](S3mModule& m) { m.initial_speed = 0; }},
  };
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    // A fresh module for each case, so that the exception can come only from the one change made
    // to it.
    S3mModule module = PlainSong(3);
    spoil(module);
    EXPECT_THROW(WriteS3m(module), std::invalid_argument);
  }
}

// Returns an empty string if the pipe cannot be opened and ignores the command's exit status, so a
// caller notices failure only by the text that is absent. Lines longer than 255 characters arrive
// in several chunks and are joined again.
std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  ::pclose(pipe);
  return output;
}

TEST(S3mWriter, Openmpt123NamesTheTrackerScreamTracker320) {
  if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "openmpt123 is not installed";
  }
  testing::ScratchFolder folder;
  const std::string path = folder.Write("song.s3m", WriteS3m(PlainSong(2)));
  // Error output is merged in, so that a failed check prints whatever the player complained about.
  const std::string info = CommandOutput("openmpt123 --info '" + path + "' 2>&1");
  EXPECT_NE(info.find("Scream Tracker 3.20"), std::string::npos) << info;
}

}  // namespace
}  // namespace vgashow
