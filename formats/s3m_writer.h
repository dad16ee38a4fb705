#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vgashow {

inline constexpr int kS3mRows = 64;
// Scream Tracker 3 mixes 16 sample channels (8 left, 8 right).
inline constexpr int kS3mMaxChannels = 16;
inline constexpr std::size_t kS3mMaxOrders = 254;

// Order-list markers: "+++" is passed over by the player, end-of-song sends
// it back to the first entry.
inline constexpr std::uint8_t kS3mOrderSkip = 254;
inline constexpr std::uint8_t kS3mOrderEnd = 255;

inline constexpr std::uint8_t kS3mNoNote = 255;
inline constexpr std::uint8_t kS3mNoteCut = 254;
inline constexpr std::uint8_t kS3mNoVolume = 255;

// A note byte: octave in the high nibble, semitone 0 (C) to 11 (B) in the low.
constexpr std::uint8_t S3mNote(int octave, int semitone) {
  return static_cast<std::uint8_t>((octave << 4) | semitone);
}

// One channel of one row. An empty cell writes nothing.
struct S3mCell {
  std::uint8_t note = kS3mNoNote;      // kS3mNoNote, kS3mNoteCut or S3mNote(...)
  std::uint8_t instrument = 0;         // 1-based; 0 keeps the channel's instrument
  std::uint8_t volume = kS3mNoVolume;  // 0 to 64, or kS3mNoVolume
  char effect = 0;                     // 'A' to 'Z', or 0 for none
  // The effect's parameter as the file holds it, except for C (pattern
  // break): there it is the target row as a plain number 0 to 63, which the
  // file holds decimal-coded (row 32 is written 0x32).
  std::uint8_t parameter = 0;

  bool Empty() const {
    return note == kS3mNoNote && instrument == 0 && volume == kS3mNoVolume && effect == 0;
  }
};

struct S3mPattern {
  // rows[row][channel]; channels at or past the module's channel count stay empty.
  std::array<std::array<S3mCell, kS3mMaxChannels>, kS3mRows> rows{};
};

// A sampled instrument. The PCM is signed; the file holds it unsigned, as
// Scream Tracker 3.20 writes it.
struct S3mInstrument {
  std::string name;       // up to 27 characters
  std::string file_name;  // up to 12 characters
  std::variant<std::vector<std::int8_t>, std::vector<std::int16_t>> pcm;
  std::uint32_t c2_speed = 8363;  // playback rate of middle C, in Hz
  std::uint8_t volume = 64;       // 0 to 64
  bool looped = false;
  std::uint32_t loop_start = 0;  // in sample frames
  std::uint32_t loop_end = 0;    // one past the last frame of the loop

  std::size_t Frames() const;
};

struct S3mModule {
  std::string song_name;             // up to 27 characters
  std::uint8_t initial_speed = 6;    // ticks per row, 1 to 254
  std::uint8_t initial_tempo = 125;  // 33 to 255
  std::uint8_t global_volume = 64;   // 0 to 64
  std::uint8_t master_volume = 48;   // 16 to 127
  bool stereo = true;
  int channel_count = 4;  // 1 to kS3mMaxChannels, alternating left and right
  // Pattern numbers, kS3mOrderSkip or kS3mOrderEnd; at most 254 entries. The
  // file pads the list with kS3mOrderEnd to an even count.
  std::vector<std::uint8_t> orders;
  std::vector<S3mInstrument> instruments;
  std::vector<S3mPattern> patterns;
};

// A Scream Tracker 3 module as version 3.20 writes it: header, order list,
// parapointers, instrument headers, packed patterns with exact length words,
// then the sample data, every part on a 16-byte boundary. The tracker fields
// (version 0x1320, ultra-click removal 16, a GUS address of 1 on every
// sample with data, an even order count) make players apply Scream Tracker's
// own playback rules to it. Throws std::invalid_argument for a module the
// format cannot hold: a value out of range, an order naming a missing
// pattern, a cell past the channel count, a C break left of a B jump on one
// row, or a loop outside its sample.
std::vector<std::uint8_t> WriteS3m(const S3mModule& module);

}  // namespace vgashow
