/*
 * Judges module files in two stages: from raw bytes before a player sees them, and from the order
 * list of a module already loaded. In the first stage, FieldReader does bounded little-endian
 * reads, ReadTables turns the header's counts into table offsets, and the S3M checks follow the
 * pointers found there. Other formats rest on libopenmpt's header probe alone. In the second
 * stage, PlayerOrderList's result goes to FirstUnreachableShowPosition, whose finding
 * UnreachablePositionNote puts into words. The functions share no state.
 */
#include "music/module_check.h"

#include <algorithm>
#include <libopenmpt/libopenmpt.hpp>
#include <string_view>

#include "music/s3m_layout.h"

namespace vgashow {
namespace {

// How libopenmpt names the pattern of a "+++" entry and of an end-of-song
// entry ("---").
constexpr std::int32_t kSkipPattern = 0xFFFE;
constexpr std::int32_t kEndOfSongPattern = 0xFFFF;
// The same two entries as the file holds them.
constexpr std::uint32_t kS3mOrderSkipByte = 0xFE;
constexpr std::uint32_t kS3mOrderEndByte = 0xFF;

// Little-endian fields of the bytes; a field that does not lie wholly
// inside them reads as nothing.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Whether `count` bytes from `at` lie inside.
  bool Holds(std::uint64_t at, std::uint64_t count) const {
    // Comparing against size - count rather than adding at + count keeps a huge offset from
    // wrapping round. The first test must come first, or the subtraction itself would wrap. With
    // 10 bytes, 4 bytes at 6 fit and 4 at 7 do not.
    const std::uint64_t size = bytes_.size();
    return count <= size && at <= size - count;
  }

  std::optional<std::uint32_t> Byte(std::uint64_t at) const {
    if (!Holds(at, 1)) return std::nullopt;
    return bytes_[static_cast<std::size_t>(at)];
  }

  std::optional<std::uint32_t> Word(std::uint64_t at) const {
    if (!Holds(at, 2)) return std::nullopt;
    // Putting the word together from single bytes makes the result independent of the host's byte
    // order and alignment.
    const auto first = static_cast<std::size_t>(at);
    return static_cast<std::uint32_t>(bytes_[first]) |
           (static_cast<std::uint32_t>(bytes_[first + 1]) << 8);
  }

  // Low word first: bytes 78 56 34 12 read as 0x12345678. All four bytes must lie inside, or there
  // is no value.
  std::optional<std::uint32_t> Dword(std::uint64_t at) const {
    const std::optional<std::uint32_t> low = Word(at);
    const std::optional<std::uint32_t> high = Word(at + 2);
    if (!low || !high) return std::nullopt;
    return *low | (*high << 16);
  }

  // Where a parapointer at `at` points.
  std::optional<std::uint64_t> Parapointer(std::uint64_t at) const {
    const std::optional<std::uint32_t> paragraph = Word(at);
    if (!paragraph) return std::nullopt;
    // Parapointers count 16-byte paragraphs, so a word of 0x0123 points at byte 0x1230.
    return std::uint64_t{*paragraph} * s3m::kParagraphBytes;
  }

 private:
  // A view, not a copy: the caller's bytes must outlive the reader.
  std::span<const std::uint8_t> bytes_;
};

// The counts of the header's parts, and where their parapointers lie.
struct S3mTables {
  std::uint32_t instruments = 0;
  std::uint32_t patterns = 0;
  std::uint64_t instrument_pointers = 0;
  std::uint64_t pattern_pointers = 0;
};

std::optional<S3mTables> ReadTables(const FieldReader& file) {
  if (!file.Holds(0, s3m::kHeaderBytes)) return std::nullopt;
  const std::optional<std::uint32_t> orders = file.Word(s3m::kOrderCountAt);
  const std::optional<std::uint32_t> instruments = file.Word(s3m::kInstrumentCountAt);
  const std::optional<std::uint32_t> patterns = file.Word(s3m::kPatternCountAt);
  if (!orders || !instruments || !patterns) return std::nullopt;
  S3mTables tables;
  tables.instruments = *instruments;
  tables.patterns = *patterns;
  // The order list takes one byte per entry, so the instrument pointers start that many bytes
  // after it begins. The pattern pointers follow directly.
  tables.instrument_pointers = s3m::kOrdersAt + std::uint64_t{*orders};
  tables.pattern_pointers =
      tables.instrument_pointers + s3m::kParapointerBytes * std::uint64_t{*instruments};
  // The order list ends where the parapointers start: holding the last
  // pointer holds both.
  if (!file.Holds(tables.pattern_pointers, s3m::kParapointerBytes * std::uint64_t{*patterns})) {
    return std::nullopt;
  }
  return tables;
}

// Every part that `count` parapointers from `table` point at holds `bytes`
// bytes inside the file. A zero parapointer names no part.
bool PartsInside(const FieldReader& file, std::uint64_t table, std::uint32_t count,
                 std::uint64_t bytes) {
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::optional<std::uint64_t> part = file.Parapointer(table + s3m::kParapointerBytes * k);
    // Cannot happen for tables that ReadTables accepted; the test keeps the function right for any
    // other offset.
    if (!part) return false;
    if (*part != 0 && !file.Holds(*part, bytes)) return false;
  }
  return true;
}

// Whether the unpacked data of the sample whose header starts at `header`
// runs past the end of the file. The header lies inside the file.
bool SampleCut(const FieldReader& file, std::uint64_t header) {
  const std::optional<std::uint32_t> type = file.Byte(header + s3m::kInstrumentTypeAt);
  const std::optional<std::uint32_t> packing = file.Byte(header + s3m::kSamplePackingAt);
  const std::optional<std::uint32_t> flags = file.Byte(header + s3m::kSampleFlagsAt);
  const std::optional<std::uint32_t> data_high = file.Byte(header + s3m::kSampleDataHighAt);
  const std::optional<std::uint32_t> data_low = file.Word(header + s3m::kSampleDataLowAt);
  const std::optional<std::uint32_t> frames = file.Dword(header + s3m::kSampleLengthAt);
  if (!type || !packing || !flags || !data_high || !data_low || !frames) return false;
  // Only unpacked samples are judged, because the frame count gives the stored size of those
  // alone. Other instrument types have no sample data to measure.
  if (*type != s3m::kInstrumentSampled || *packing != s3m::kSampleUnpacked) return false;
  // The paragraph number has 24 bits, its top byte stored apart from the low word: high 0x01 and
  // low 0x0002 give paragraph 0x010002, byte 0x100020.
  const std::uint64_t data = ((std::uint64_t{*data_high} << 16) | *data_low) * s3m::kParagraphBytes;
  const std::uint64_t channels = (*flags & s3m::kSampleStereo) != 0 ? 2 : 1;
  const std::uint64_t sample_bytes = (*flags & s3m::kSample16Bit) != 0 ? 2 : 1;
  // The length counts frames, not bytes: 1,000 frames of 16-bit stereo need 4,000 bytes. The
  // product is taken in 64 bits because a 32-bit length times four can exceed 32 bits.
  return !file.Holds(data, std::uint64_t{*frames} * channels * sample_bytes);
}

}  // namespace

bool IsS3m(std::span<const std::uint8_t> bytes) {
  // Must precede the comparison, which reads the full signature length without a bounds check of
  // its own.
  if (bytes.size() < s3m::kSignatureAt + s3m::kSignature.size()) return false;
  return std::equal(
      s3m::kSignature.begin(), s3m::kSignature.end(), bytes.begin() + s3m::kSignatureAt,
      [](char wanted, std::uint8_t got) { return static_cast<std::uint8_t>(wanted) == got; });
}

S3mCheck CheckS3m(std::span<const std::uint8_t> bytes) {
  const FieldReader file(bytes);
  S3mCheck check;
  const std::optional<S3mTables> tables = ReadTables(file);
  // Both early returns hand back the default result, so an empty cut_samples means "no cut
  // samples" only when structure_inside is true.
  if (!tables) return check;
  if (!PartsInside(file, tables->instrument_pointers, tables->instruments, s3m::kInstrumentBytes) ||
      !PartsInside(file, tables->pattern_pointers, tables->patterns, s3m::kPatternLengthBytes)) {
    return check;
  }
  check.structure_inside = true;
  for (std::uint32_t k = 0; k < tables->instruments; ++k) {
    const std::optional<std::uint64_t> header =
        file.Parapointer(tables->instrument_pointers + s3m::kParapointerBytes * k);
    // PartsInside has already shown that each nonzero header lies inside the file, which SampleCut
    // relies on. A cut sample is only listed; it does not make the module unloadable.
    if (header && *header != 0 && SampleCut(file, *header)) check.cut_samples.push_back(k);
  }
  return check;
}

// Repeats CheckS3m's structure tests in the same order, so the text is empty exactly when
// structure_inside would be true. A change to one needs the same change in the other.
std::string S3mStructureFault(std::span<const std::uint8_t> bytes) {
  const FieldReader file(bytes);
  const std::string size = std::to_string(bytes.size());
  if (!file.Holds(0, s3m::kHeaderBytes)) return "the file ends at byte " + size + " in its header";
  const std::optional<S3mTables> tables = ReadTables(file);
  if (!tables) return "the file ends at byte " + size + " in its order list or parapointers";
  const auto first_outside = [&](std::uint64_t table, std::uint32_t count,
                                 std::uint64_t part_bytes) -> std::optional<std::uint32_t> {
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::optional<std::uint64_t> part =
          file.Parapointer(table + s3m::kParapointerBytes * k);
      if (!part || (*part != 0 && !file.Holds(*part, part_bytes))) return k;
    }
    return std::nullopt;
  };
  if (const auto k =
          first_outside(tables->instrument_pointers, tables->instruments, s3m::kInstrumentBytes)) {
    // Instruments are reported counting from 1, patterns from 0 as the order list names them:
    // index 6 is "instrument 7" but "pattern 6".
    return "instrument " + std::to_string(*k + 1) + " of " + std::to_string(tables->instruments) +
           " lies past the file's end at byte " + size;
  }
  if (const auto k =
          first_outside(tables->pattern_pointers, tables->patterns, s3m::kPatternLengthBytes)) {
    return "pattern " + std::to_string(*k) + " of " + std::to_string(tables->patterns) +
           " lies past the file's end at byte " + size;
  }
  return {};
}

std::string OrderListFault(std::span<const std::uint8_t> bytes) {
  if (!IsS3m(bytes)) return {};
  const FieldReader file(bytes);
  const std::optional<std::uint32_t> orders = file.Word(s3m::kOrderCountAt);
  const std::optional<std::uint32_t> patterns = file.Word(s3m::kPatternCountAt);
  // This bound on the whole list is what allows the loop to index the bytes directly.
  if (!orders || !patterns || !file.Holds(s3m::kOrdersAt, *orders)) return {};
  for (std::uint32_t k = 0; k < *orders; ++k) {
    const std::uint32_t entry = bytes[s3m::kOrdersAt + k];
    if (entry == kS3mOrderEndByte) break;
    // The skip mark must be excepted, since as a number (254) it would usually exceed the pattern
    // count. With 10 patterns, entry 9 passes and entry 12 is reported.
    if (entry != kS3mOrderSkipByte && entry >= *patterns) {
      return "order list names pattern " + std::to_string(entry) + " of " +
             std::to_string(*patterns);
    }
  }
  return {};
}

bool ModuleFileLoadable(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  // Anything but success is refused, including the probe's answer that it wants more data.
  if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, bytes.data(),
                                 bytes.size()) != openmpt::probe_file_header_result_success) {
    return false;
  }
  return !IsS3m(bytes) || CheckS3m(bytes).structure_inside;
}

std::string ModuleFault(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return "an empty file";
  // S3M files branch off before the probe so that the message can name the part that lies outside.
  // The probe's message below is therefore reached only by bytes without the signature.
  if (IsS3m(bytes)) return S3mStructureFault(bytes);
  if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, bytes.data(),
                                 bytes.size()) != openmpt::probe_file_header_result_success) {
    return "not an S3M module (no SCRM mark)";
  }
  return {};
}

std::vector<OrderEntry> PlayerOrderList(openmpt::module& module) {
  std::vector<OrderEntry> orders;
  const std::int32_t count = module.get_num_orders();
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t pattern = module.get_order_pattern(k);
    // Every value other than the two marks counts as a pattern, even a number that no pattern in
    // the module has.
    orders.push_back(pattern == kSkipPattern        ? OrderEntry::kSkip
                     : pattern == kEndOfSongPattern ? OrderEntry::kEnd
                                                    : OrderEntry::kPattern);
  }
  return orders;
}

std::optional<UnreachablePosition> FirstUnreachableShowPosition(
    std::span<const OrderEntry> orders) {
  // Without an end entry, find returns the end of the list and the whole list counts as the song.
  const auto song_end = std::find(orders.begin(), orders.end(), OrderEntry::kEnd);
  const auto song_entries = static_cast<int>(song_end - orders.begin());
  for (const int position : kShowWaitPositions) {
    // Positions count from 0, so position 18 needs 19 entries. Testing the length first also keeps
    // the index below in range. A song of 12 entries passes positions 1 to 11 and fails at 13,
    // giving {13, false, 12}; a skip at position 5 goes unnoticed because the show does not wait
    // there.
    if (position >= song_entries) return UnreachablePosition{position, false, song_entries};
    if (orders[static_cast<std::size_t>(position)] == OrderEntry::kSkip) {
      return UnreachablePosition{position, true, song_entries};
    }
  }
  return std::nullopt;
}

std::string UnreachablePositionNote(const UnreachablePosition& unreachable) {
  const std::string position = std::to_string(unreachable.position);
  const std::string wait =
      "; the show waits for position " + position + " and will wait on it for ever";
  if (unreachable.skipped) {
    return "the module's order list has a \"+++\" entry at position " + position +
           ", which the player passes over" + wait;
  }
  // For 12 entries and position 13 this reads "the module's order list has 12 entries; the show
  // waits for position 13 and will wait on it for ever".
  return "the module's order list has " + std::to_string(unreachable.song_entries) + " entries" +
         wait;
}

}  // namespace vgashow
