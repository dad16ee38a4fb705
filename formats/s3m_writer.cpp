/*
 * Serialises a module into the bytes of a Scream Tracker 3 file. WriteS3m first has CheckModule
 * reject whatever the format cannot hold, so the helpers after it write without further range
 * checks, apart from Parapointer. It then lays out the header, orders and pointer tables, followed
 * by the instrument headers, the packed patterns and the sample data. Pointers count 16-byte
 * paragraphs, so each block they name has to start on a paragraph boundary. Table entries and
 * instrument headers are reserved as zeros and filled in once the offsets they hold are known.
 */
#include "formats/s3m_writer.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "music/s3m_layout.h"

namespace vgashow {
namespace {

// A 16-bit parapointer reaches offset 65,535 * 16 = 1,048,560; the 24-bit one used for sample data
// reaches 268,435,440.
constexpr std::size_t kLargestParapointer = 0xFFFF;
constexpr std::size_t kLargestDataParagraph = 0xFFFFFF;

constexpr std::uint16_t kTrackerVersion = 0x1320;
// Format version 2: sample data unsigned.
constexpr std::uint16_t kUnsignedSamples = 2;
constexpr std::uint8_t kUltraClickChannels = 16;
// Scream Tracker marks a sample in use for the Sound Blaster with GUS address 1.
constexpr std::uint16_t kSoundBlasterGusAddress = 1;

constexpr std::size_t kNameChars = 27;
constexpr std::size_t kFileNameChars = 12;

// Always throws, so a check that calls it needs no return or else.
void Fail(const char* why) {
  throw std::invalid_argument(why);
}

void PutByte(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  PutByte(bytes, at, value);
  PutByte(bytes, at + 1, value >> 8);
}

void PutDword(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  PutWord(bytes, at, value);
  PutWord(bytes, at + 2, value >> 16);
}

// Writes no terminator and does not check the length. CheckModule bounds the names, and the zeros
// already in the field follow a shorter text.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(at));
}

// Rounds the size up to a whole paragraph with zeros: 97 bytes grow to 112, while 96 stay 96.
void PadToParagraph(std::vector<std::uint8_t>& bytes) {
  bytes.resize(
      (bytes.size() + s3m::kParagraphBytes - 1) / s3m::kParagraphBytes * s3m::kParagraphBytes, 0);
}

// The division drops any remainder, so the offset must already be a multiple of the paragraph
// size, or the pointer would name an earlier byte.
std::size_t Parapointer(std::size_t offset, std::size_t largest) {
  const std::size_t paragraph = offset / s3m::kParagraphBytes;
  if (paragraph > largest) Fail("the module is too large for the format's parapointers");
  return paragraph;
}

// Channel settings 0 to 7 are the left channels, 8 to 15 the right ones;
// the module's channels alternate left and right as Scream Tracker sets them up.
std::uint8_t ChannelSetting(int channel) {
  // Channels 0, 1, 2, 3 get settings 0, 8, 1, 9; channel 15 gets 15, the last right one.
  return static_cast<std::uint8_t>((channel % 2 == 0) ? channel / 2 : 8 + channel / 2);
}

// Puts the tens in the high nibble and the units in the low one: row 63 becomes 0x63, not 0x3F.
std::uint8_t DecimalCoded(std::uint8_t row) {
  return static_cast<std::uint8_t>(((row / 10) << 4) | (row % 10));
}

// A note holds its octave in the high nibble and its semitone in the low one, so 0x4B passes and
// 0x4C fails. Instruments count from 1, with 0 for none, which is why a number equal to
// instrument_count is still valid.
void CheckCell(const S3mCell& cell, std::size_t instrument_count) {
  if (cell.note != kS3mNoNote && cell.note != kS3mNoteCut &&
      ((cell.note >> 4) > 7 || (cell.note & 0x0F) > 11)) {
    Fail("a note is outside octaves 0 to 7 or semitones 0 to 11");
  }
  if (cell.instrument > instrument_count) Fail("a cell names a missing instrument");
  if (cell.volume != kS3mNoVolume && cell.volume > 64) Fail("a cell volume is above 64");
  if (cell.effect != 0 && (cell.effect < 'A' || cell.effect > 'Z')) {
    Fail("an effect is not a letter A to Z");
  }
  if (cell.effect == 'C' && cell.parameter >= kS3mRows) Fail("a pattern break row is above 63");
}

// On a row with both, Scream Tracker reads the B jump before the C break.
void CheckJumpBeforeBreak(const std::array<S3mCell, kS3mMaxChannels>& row) {
  // Starts past the last channel, so that a row without a C break lets a B jump stand in any
  // channel.
  int first_break = kS3mMaxChannels;
  for (int channel = 0; channel < kS3mMaxChannels; ++channel) {
    const char effect = row[static_cast<std::size_t>(channel)].effect;
    if (effect == 'C') first_break = std::min(first_break, channel);
    if (effect == 'B' && channel > first_break) Fail("a B jump lies right of a C break");
  }
}

// Runs before a byte is written and throws at the first problem found. The writers depend on these
// limits to fit values into their bytes, words and fixed-length text fields.
void CheckModule(const S3mModule& module) {
  if (module.song_name.size() > kNameChars) Fail("the song name is longer than 27 characters");
  if (module.initial_speed < 1 || module.initial_speed > 254) Fail("the speed is not 1 to 254");
  if (module.initial_tempo < 33) Fail("the tempo is below 33");
  if (module.global_volume > 64) Fail("the global volume is above 64");
  if (module.master_volume < 16 || module.master_volume > 127) {
    Fail("the master volume is not 16 to 127");
  }
  if (module.channel_count < 1 || module.channel_count > kS3mMaxChannels) {
    Fail("the channel count is not 1 to 16");
  }
  if (module.orders.empty() || module.orders.size() > kS3mMaxOrders) {
    Fail("the order list does not hold 1 to 254 entries");
  }
  if (module.patterns.size() > 254) Fail("there are more than 254 patterns");
  if (module.instruments.size() > 99) Fail("there are more than 99 instruments");
  // Skip and end entries are markers and not pattern numbers. With no patterns at all, the order
  // list can hold only markers.
  for (const std::uint8_t order : module.orders) {
    if (order != kS3mOrderSkip && order != kS3mOrderEnd && order >= module.patterns.size()) {
      Fail("an order names a missing pattern");
    }
  }
  for (const S3mInstrument& instrument : module.instruments) {
    if (instrument.name.size() > kNameChars) Fail("an instrument name is longer than 27");
    if (instrument.file_name.size() > kFileNameChars) Fail("a file name is longer than 12");
    if (instrument.volume > 64) Fail("an instrument volume is above 64");
    // The header stores the length in 32 bits.
    if (instrument.Frames() > 0xFFFFFFFFu) Fail("a sample is too long");
    // loop_end is exclusive, so it may equal the frame count. An instrument without samples cannot
    // be looped, since no start lies below an end of 0.
    if (instrument.looped && (instrument.loop_start >= instrument.loop_end ||
                              instrument.loop_end > instrument.Frames())) {
      Fail("a loop lies outside its sample");
    }
  }
  for (const S3mPattern& pattern : module.patterns) {
    for (const auto& row : pattern.rows) {
      for (int channel = 0; channel < kS3mMaxChannels; ++channel) {
        const S3mCell& cell = row[static_cast<std::size_t>(channel)];
        // PackPattern stops at channel_count, so a filled cell beyond it would be lost silently;
        // it is refused here instead.
        if (channel >= module.channel_count) {
          if (!cell.Empty()) Fail("a cell lies past the channel count");
          continue;
        }
        CheckCell(cell, module.instruments.size());
      }
      CheckJumpBeforeBreak(row);
    }
  }
}

// order_count is the length after padding to an even number, which can be one more than
// module.orders holds.
std::vector<std::uint8_t> Header(const S3mModule& module, std::size_t order_count) {
  std::vector<std::uint8_t> header(s3m::kHeaderBytes, 0);
  PutText(header, s3m::kSongNameAt, module.song_name);
  PutByte(header, s3m::kEndOfTextAt, s3m::kEndOfText);
  PutByte(header, s3m::kFileTypeAt, s3m::kModuleFileType);
  PutWord(header, s3m::kOrderCountAt, static_cast<std::uint32_t>(order_count));
  PutWord(header, s3m::kInstrumentCountAt, static_cast<std::uint32_t>(module.instruments.size()));
  PutWord(header, s3m::kPatternCountAt, static_cast<std::uint32_t>(module.patterns.size()));
  PutWord(header, s3m::kSongFlagsAt, 0);
  PutWord(header, s3m::kTrackerVersionAt, kTrackerVersion);
  PutWord(header, s3m::kFormatVersionAt, kUnsignedSamples);
  PutText(header, s3m::kSignatureAt, s3m::kSignature);
  PutByte(header, s3m::kGlobalVolumeAt, module.global_volume);
  PutByte(header, s3m::kInitialSpeedAt, module.initial_speed);
  PutByte(header, s3m::kInitialTempoAt, module.initial_tempo);
  // The volume is at most 127, which leaves the top bit free for the stereo flag.
  PutByte(header, s3m::kMasterVolumeAt,
          module.master_volume | (module.stereo ? s3m::kStereoBit : 0));
  PutByte(header, s3m::kUltraClickAt, kUltraClickChannels);
  PutByte(header, s3m::kDefaultPanningAt, 0);  // no panning table: channels take their default side
  for (std::size_t channel = 0; channel < s3m::kChannelSettingCount; ++channel) {
    const int number = static_cast<int>(channel);
    PutByte(header, s3m::kChannelSettingsAt + channel,
            number < module.channel_count ? ChannelSetting(number) : s3m::kUnusedChannel);
  }
  return header;
}

// The packed rows after the length word: per cell a channel byte flagging
// what follows, a zero byte ending each row.
std::vector<std::uint8_t> PackPattern(const S3mPattern& pattern, int channel_count) {
  // Reserves the length word, which is filled in at the end when the size is known.
  std::vector<std::uint8_t> packed(s3m::kPatternLengthBytes, 0);
  for (const auto& row : pattern.rows) {
    for (int channel = 0; channel < channel_count; ++channel) {
      const S3mCell& cell = row[static_cast<std::size_t>(channel)];
      // An empty cell takes no bytes; the reader tells cells apart by the channel number in each
      // cell's first byte. A row of empty cells is just the end-of-row byte.
      if (cell.Empty()) continue;
      std::uint8_t what = static_cast<std::uint8_t>(channel);
      // Note and instrument share one flag and are written as a pair, so an instrument alone is
      // preceded by kS3mNoNote.
      const bool has_note = cell.note != kS3mNoNote || cell.instrument != 0;
      if (has_note) what |= s3m::kPackedNoteAndInstrument;
      if (cell.volume != kS3mNoVolume) what |= s3m::kPackedVolume;
      if (cell.effect != 0) what |= s3m::kPackedEffect;
      packed.push_back(what);
      if (has_note) {
        packed.push_back(cell.note);
        packed.push_back(cell.instrument);
      }
      if (cell.volume != kS3mNoVolume) packed.push_back(cell.volume);
      if (cell.effect != 0) {
        // Letters become numbers from 1: A is 1, C is 3 and Z is 26.
        packed.push_back(static_cast<std::uint8_t>(cell.effect - 'A' + 1));
        packed.push_back(cell.effect == 'C' ? DecimalCoded(cell.parameter) : cell.parameter);
      }
    }
    packed.push_back(s3m::kEndOfRow);
  }
  // The length word counts itself.
  PutWord(packed, 0, static_cast<std::uint32_t>(packed.size()));
  return packed;
}

// Flipping the top bit turns signed samples into the unsigned ones the header announces: -128, 0
// and 127 become 0, 128 and 255. 16-bit samples go low byte first, so -1 becomes 0x7FFF, stored as
// FF 7F.
void AppendSampleData(std::vector<std::uint8_t>& bytes, const S3mInstrument& instrument) {
  if (const auto* pcm8 = std::get_if<std::vector<std::int8_t>>(&instrument.pcm)) {
    for (const std::int8_t sample : *pcm8) {
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(sample) ^ 0x80));
    }
    return;
  }
  for (const std::int16_t sample : std::get<std::vector<std::int16_t>>(instrument.pcm)) {
    const auto value = static_cast<std::uint16_t>(static_cast<std::uint16_t>(sample) ^ 0x8000);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
}

// Fills the zeroed header at `at`. data_offset is where the caller will append the samples, so it
// must be on a paragraph boundary; without samples it is ignored and the pointer stays 0.
void PutInstrumentHeader(std::vector<std::uint8_t>& bytes, std::size_t at,
                         const S3mInstrument& instrument, std::size_t data_offset) {
  const bool has_data = instrument.Frames() > 0;
  const bool sixteen_bit = std::holds_alternative<std::vector<std::int16_t>>(instrument.pcm);
  PutByte(bytes, at + s3m::kInstrumentTypeAt,
          has_data ? s3m::kInstrumentSampled : s3m::kInstrumentEmpty);
  PutText(bytes, at + s3m::kSampleFileNameAt, instrument.file_name);
  if (has_data) {
    // The data pointer is a 24-bit paragraph number, its high byte first.
    const std::size_t paragraph = Parapointer(data_offset, kLargestDataParagraph);
    PutByte(bytes, at + s3m::kSampleDataHighAt, static_cast<std::uint32_t>(paragraph >> 16));
    PutWord(bytes, at + s3m::kSampleDataLowAt, static_cast<std::uint32_t>(paragraph & 0xFFFF));
  }
  // Length and loop points count frames, not bytes. Loop points of an instrument that is not
  // looped are written as 0, whatever the module holds.
  PutDword(bytes, at + s3m::kSampleLengthAt, static_cast<std::uint32_t>(instrument.Frames()));
  PutDword(bytes, at + s3m::kLoopStartAt, instrument.looped ? instrument.loop_start : 0);
  PutDword(bytes, at + s3m::kLoopEndAt, instrument.looped ? instrument.loop_end : 0);
  PutByte(bytes, at + s3m::kSampleVolumeAt, instrument.volume);
  PutByte(bytes, at + s3m::kSamplePackingAt, s3m::kSampleUnpacked);
  PutByte(bytes, at + s3m::kSampleFlagsAt,
          (instrument.looped ? s3m::kSampleLooped : 0) | (sixteen_bit ? s3m::kSample16Bit : 0));
  PutDword(bytes, at + s3m::kC2SpeedAt, instrument.c2_speed);
  PutWord(bytes, at + s3m::kGusAddressAt, has_data ? kSoundBlasterGusAddress : 0);
  PutText(bytes, at + s3m::kInstrumentNameAt, instrument.name);
  PutText(bytes, at + s3m::kInstrumentSignatureAt, s3m::kSampleSignature);
}

}  // namespace

// Counts samples of whichever width `pcm` holds: 100 frames are 100 bytes at 8 bits but 200 at 16
// bits.
std::size_t S3mInstrument::Frames() const {
  return std::visit([](const auto& samples) { return samples.size(); }, pcm);
}

std::vector<std::uint8_t> WriteS3m(const S3mModule& module) {
  CheckModule(module);
  std::vector<std::uint8_t> orders = module.orders;
  // Keeps the order count even: three orders are stored as four, the last an end marker. The limit
  // of 254 is itself even, so padding never exceeds it.
  if (orders.size() % 2 != 0) orders.push_back(kS3mOrderEnd);

  std::vector<std::uint8_t> bytes = Header(module, orders.size());
  bytes.insert(bytes.end(), orders.begin(), orders.end());
  // The tables are remembered as offsets because `bytes` may reallocate as it grows, which would
  // invalidate pointers and iterators.
  const std::size_t instrument_pointers = bytes.size();
  const std::size_t pattern_pointers =
      instrument_pointers + s3m::kParapointerBytes * module.instruments.size();
  bytes.resize(pattern_pointers + s3m::kParapointerBytes * module.patterns.size(), 0);
  PadToParagraph(bytes);

  std::vector<std::size_t> instrument_headers;
  // Instrument headers and patterns come before the samples because their pointers have only 16
  // bits; large sample data ahead of them could push them out of reach.
  for (std::size_t k = 0; k < module.instruments.size(); ++k) {
    instrument_headers.push_back(bytes.size());
    PutWord(bytes, instrument_pointers + s3m::kParapointerBytes * k,
            static_cast<std::uint32_t>(Parapointer(bytes.size(), kLargestParapointer)));
    // No padding follows, because an S3M instrument header is 80 bytes, exactly five paragraphs.
    bytes.resize(bytes.size() + s3m::kInstrumentBytes, 0);
  }
  for (std::size_t k = 0; k < module.patterns.size(); ++k) {
    PutWord(bytes, pattern_pointers + s3m::kParapointerBytes * k,
            static_cast<std::uint32_t>(Parapointer(bytes.size(), kLargestParapointer)));
    const std::vector<std::uint8_t> packed = PackPattern(module.patterns[k], module.channel_count);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    PadToParagraph(bytes);
  }
  for (std::size_t k = 0; k < module.instruments.size(); ++k) {
    const S3mInstrument& instrument = module.instruments[k];
    // The header must be filled in before the samples are appended: bytes.size() is their start
    // only until then. The padding afterwards aligns the next instrument's data.
    PutInstrumentHeader(bytes, instrument_headers[k], instrument, bytes.size());
    AppendSampleData(bytes, instrument);
    PadToParagraph(bytes);
  }
  return bytes;
}

}  // namespace vgashow
