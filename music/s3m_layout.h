#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where the fields of a Scream Tracker 3 module lie. Words and double words
// are little-endian. The parts after the header start on 16-byte paragraphs
// and are found through paragraph numbers: a word (a parapointer) for an
// instrument header or a pattern, three bytes for sample data.
namespace vgashow::s3m {

inline constexpr std::size_t kParagraphBytes = 16;

// The song header. The order list follows it (a byte an entry), then the
// instrument parapointers and the pattern parapointers (a word each).
inline constexpr std::size_t kHeaderBytes = 0x60;
inline constexpr std::size_t kSongNameAt = 0x00;
inline constexpr std::size_t kEndOfTextAt = 0x1C;
inline constexpr std::uint8_t kEndOfText = 0x1A;
inline constexpr std::size_t kFileTypeAt = 0x1D;
inline constexpr std::uint8_t kModuleFileType = 16;
inline constexpr std::size_t kOrderCountAt = 0x20;       // word
inline constexpr std::size_t kInstrumentCountAt = 0x22;  // word
inline constexpr std::size_t kPatternCountAt = 0x24;     // word
inline constexpr std::size_t kSongFlagsAt = 0x26;        // word
inline constexpr std::size_t kTrackerVersionAt = 0x28;   // word
inline constexpr std::size_t kFormatVersionAt = 0x2A;    // word
inline constexpr std::size_t kSignatureAt = 0x2C;
inline constexpr std::string_view kSignature = "SCRM";
inline constexpr std::size_t kGlobalVolumeAt = 0x30;
inline constexpr std::size_t kInitialSpeedAt = 0x31;
inline constexpr std::size_t kInitialTempoAt = 0x32;
inline constexpr std::size_t kMasterVolumeAt = 0x33;  // bit 7: stereo
inline constexpr std::uint8_t kStereoBit = 0x80;
inline constexpr std::size_t kUltraClickAt = 0x34;
// 252 here means a table of channel pannings follows the parapointers.
inline constexpr std::size_t kDefaultPanningAt = 0x35;
inline constexpr std::size_t kChannelSettingsAt = 0x40;
inline constexpr std::size_t kChannelSettingCount = 32;
inline constexpr std::uint8_t kUnusedChannel = 0xFF;
inline constexpr std::size_t kOrdersAt = kHeaderBytes;

// A parapointer is a word.
inline constexpr std::size_t kParapointerBytes = 2;

// An instrument header.
inline constexpr std::size_t kInstrumentBytes = 0x50;
inline constexpr std::size_t kInstrumentTypeAt = 0x00;
inline constexpr std::uint8_t kInstrumentEmpty = 0;
inline constexpr std::uint8_t kInstrumentSampled = 1;
inline constexpr std::size_t kSampleFileNameAt = 0x01;
// The sample data's paragraph number: bits 16 to 23 in a byte, then bits 0
// to 15 in a word.
inline constexpr std::size_t kSampleDataHighAt = 0x0D;
inline constexpr std::size_t kSampleDataLowAt = 0x0E;
inline constexpr std::size_t kSampleLengthAt = 0x10;  // double word, in frames
inline constexpr std::size_t kLoopStartAt = 0x14;     // double word
inline constexpr std::size_t kLoopEndAt = 0x18;       // double word
inline constexpr std::size_t kSampleVolumeAt = 0x1C;
inline constexpr std::size_t kSamplePackingAt = 0x1E;
inline constexpr std::uint8_t kSampleUnpacked = 0;
inline constexpr std::size_t kSampleFlagsAt = 0x1F;
inline constexpr std::uint8_t kSampleLooped = 0x01;
// A stereo sample holds all its left frames, then all its right ones.
inline constexpr std::uint8_t kSampleStereo = 0x02;
inline constexpr std::uint8_t kSample16Bit = 0x04;
inline constexpr std::size_t kC2SpeedAt = 0x20;     // double word
inline constexpr std::size_t kGusAddressAt = 0x28;  // word
inline constexpr std::size_t kInstrumentNameAt = 0x30;
inline constexpr std::size_t kInstrumentSignatureAt = 0x4C;
inline constexpr std::string_view kSampleSignature = "SCRS";

// A packed pattern: a word of its length in bytes, the word included, then
// the rows. Each cell starts with a byte naming its channel and flagging what
// follows; a zero byte ends a row.
inline constexpr std::size_t kPatternLengthBytes = 2;
inline constexpr std::uint8_t kPackedNoteAndInstrument = 0x20;
inline constexpr std::uint8_t kPackedVolume = 0x40;
inline constexpr std::uint8_t kPackedEffect = 0x80;
inline constexpr std::uint8_t kEndOfRow = 0;

}  // namespace vgashow::s3m
