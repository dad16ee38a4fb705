#include "music/module_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/s3m_songs.h"
#include "formats/s3m_writer.h"
#include "music/s3m_layout.h"

namespace vgashow {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value & 0xFF);
  bytes.at(at + 1) = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void PutDword(Bytes& bytes, std::size_t at, std::uint32_t value) {
  PutWord(bytes, at, value & 0xFFFF);
  PutWord(bytes, at + 2, value >> 16);
}

// A header with the given counts, then a zero order list and zero
// parapointers, every other byte zero.
Bytes Header(std::uint32_t orders, std::uint32_t instruments, std::uint32_t patterns) {
  Bytes bytes(s3m::kHeaderBytes + orders + 2 * (instruments + patterns), 0);
  for (std::size_t k = 0; k < s3m::kSignature.size(); ++k) {
    bytes[s3m::kSignatureAt + k] = static_cast<std::uint8_t>(s3m::kSignature[k]);
  }
  PutWord(bytes, s3m::kOrderCountAt, orders);
  PutWord(bytes, s3m::kInstrumentCountAt, instruments);
  PutWord(bytes, s3m::kPatternCountAt, patterns);
  return bytes;
}

Bytes Resized(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// Each part counts as inside when the file holds it to its last byte, and
// not when it ends one byte sooner; a zero parapointer names no part; a
// count or pointer far past the end is read without reading past it.
TEST(ModuleCheck, TheStructureMustLieInsideTheFileToItsLastByte) {
  // One instrument header at 0x70 and one pattern at 0xC0.
  Bytes parts = Resized(Header(2, 1, 1), 0xC0 + s3m::kPatternLengthBytes);
  PutWord(parts, 0x62, 0x07);
  PutWord(parts, 0x64, 0x0C);
  Bytes zero_pointers = Header(2, 1, 1);
  Bytes far_pattern = parts;
  PutWord(far_pattern, 0x64, 0xFFFF);
  Bytes long_pattern = parts;
  PutWord(long_pattern, 0xC0, 0xFFFF);  // the rows run past the end: played as far as they go
  struct Case {
    const char* name;
    Bytes bytes;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"a header and nothing else", Header(0, 0, 0), true},
      {"a header one byte short", Resized(Header(0, 0, 0), s3m::kHeaderBytes - 1), false},
      {"no bytes", {}, false},
      {"orders and parapointers to the last byte", zero_pointers, true},
      {"the last parapointer one byte short", Resized(zero_pointers, zero_pointers.size() - 1),
       false},
      {"65,535 orders, all there", Header(0xFFFF, 0, 0), true},
      {"65,535 orders, the list cut", Resized(Header(0xFFFF, 0, 0), 0x1000), false},
      {"65,535 instruments, the pointers cut", Resized(Header(0, 0xFFFF, 0), 0x1000), false},
      {"an instrument header and a pattern's length word", parts, true},
      {"the pattern's length word one byte short", Resized(parts, parts.size() - 1), false},
      {"the instrument header one byte short", Resized(parts, 0x70 + s3m::kInstrumentBytes - 1),
       false},
      {"a pattern far past the end", far_pattern, false},
      {"a pattern longer than the file", long_pattern, true},
  };
  for (const Case& module : cases) {
    SCOPED_TRACE(module.name);
    EXPECT_EQ(CheckS3m(module.bytes).structure_inside, module.inside);
  }
}

// One sampled instrument whose header is at 0x70 and whose data would start
// at 0xC0, in a file of `size` bytes.
Bytes OneSample(std::uint32_t frames, std::uint8_t flags, std::size_t size) {
  Bytes bytes = Resized(Header(0, 1, 0), std::max<std::size_t>(size, 0xC0));
  PutWord(bytes, 0x60, 0x07);
  const std::size_t header = 0x70;
  bytes[header + s3m::kInstrumentTypeAt] = s3m::kInstrumentSampled;
  bytes[header + s3m::kSampleDataHighAt] = 0;
  PutWord(bytes, header + s3m::kSampleDataLowAt, 0x0C);
  PutDword(bytes, header + s3m::kSampleLengthAt, frames);
  bytes[header + s3m::kSampleFlagsAt] = flags;
  bytes.resize(size);
  return bytes;
}

// A sample's data takes length x channels x bytes per sample; one byte less
// cuts it. Only unpacked sampled instruments are judged, and no length or
// position overflows.
TEST(ModuleCheck, NamesTheSamplesWhoseDataRunsPastTheEnd) {
  constexpr std::size_t kData = 0xC0;
  Bytes packed = OneSample(100, 0, kData + 50);
  packed[0x70 + s3m::kSamplePackingAt] = 1;
  Bytes not_sampled = OneSample(100, 0, kData + 50);
  not_sampled[0x70 + s3m::kInstrumentTypeAt] = 2;
  Bytes high_paragraph = OneSample(1, 0, kData + 16);
  high_paragraph[0x70 + s3m::kSampleDataHighAt] = 0x01;  // 16 MiB on
  struct Case {
    const char* name;
    Bytes bytes;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"8-bit, whole", OneSample(100, 0, kData + 100), false},
      {"8-bit, one byte short", OneSample(100, 0, kData + 99), true},
      {"16-bit, whole", OneSample(100, s3m::kSample16Bit, kData + 200), false},
      {"16-bit, one byte short", OneSample(100, s3m::kSample16Bit, kData + 199), true},
      {"stereo, one byte short", OneSample(100, s3m::kSampleStereo, kData + 199), true},
      {"16-bit stereo, whole", OneSample(100, s3m::kSample16Bit | s3m::kSampleStereo, kData + 400),
       false},
      {"16-bit stereo, one byte short",
       OneSample(100, s3m::kSample16Bit | s3m::kSampleStereo, kData + 399), true},
      {"no data at all", OneSample(100, 0, kData), true},
      {"no frames", OneSample(0, 0, kData), false},
      {"the longest 16-bit stereo",
       OneSample(0xFFFFFFFF, s3m::kSample16Bit | s3m::kSampleStereo, kData + 1000), true},
      {"data past 16 MiB", high_paragraph, true},
      {"packed", packed, false},
      {"not a sampled instrument", not_sampled, false},
  };
  for (const Case& module : cases) {
    SCOPED_TRACE(module.name);
    const S3mCheck check = CheckS3m(module.bytes);
    EXPECT_TRUE(check.structure_inside);
    EXPECT_EQ(check.cut_samples,
              module.cut ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
  }
}

// What the check lets through to the player, on written modules.
TEST(ModuleCheck, LetsThroughWhatThePlayerPlays) {
  const Bytes song = WriteS3m(testing::PlainSong(4));
  const Bytes short_sample(song.begin(), song.end() - 100);
  const S3mCheck cut = CheckS3m(short_sample);
  EXPECT_TRUE(cut.structure_inside);
  EXPECT_EQ(cut.cut_samples, (std::vector<std::size_t>{1}));
  EXPECT_TRUE(CheckS3m(song).cut_samples.empty());

  EXPECT_TRUE(IsS3m(song));
  EXPECT_TRUE(ModuleFileLoadable(song));
  EXPECT_TRUE(ModuleFileLoadable(short_sample));
  EXPECT_FALSE(ModuleFileLoadable(Bytes(song.begin(), song.begin() + 0x70)));
  EXPECT_FALSE(ModuleFileLoadable({}));
  Bytes no_signature = song;
  no_signature[s3m::kSignatureAt] = 'X';
  EXPECT_FALSE(IsS3m(no_signature));
  EXPECT_FALSE(IsS3m(Bytes(song.begin(), song.begin() + s3m::kSignatureAt + 3)));
}

// An order-list entry past the header's pattern count is named, the first
// one before the song's end mark; "+++" entries, entries after the end mark
// and a list the file does not hold are not.
TEST(ModuleCheck, NamesAnOrderListEntryPastThePatternCount) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> orders;
    std::uint32_t patterns;
    std::string fault;  // empty: none
  };
  const std::vector<Case> cases = {
      {"every entry a pattern", {0, 1, 2, 3}, 4, ""},
      {"pattern 40 of 19 at order 2", {0, 1, 40, 3, 41}, 19, "order list names pattern 40 of 19"},
      {"the count itself", {0, 4}, 4, "order list names pattern 4 of 4"},
      {"no patterns", {0, 1}, 0, "order list names pattern 0 of 0"},
      {"+++ entries", {0, kS3mOrderSkip, 1, kS3mOrderSkip}, 2, ""},
      {"past the end mark", {0, 1, kS3mOrderEnd, 12}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Header(static_cast<std::uint32_t>(c.orders.size()), 0, c.patterns);
    std::copy(c.orders.begin(), c.orders.end(), bytes.begin() + s3m::kOrdersAt);
    EXPECT_EQ(OrderListFault(bytes), c.fault);
  }
  Bytes song = WriteS3m(testing::PlainSong(4));
  EXPECT_EQ(OrderListFault(song), "");
  song[s3m::kOrdersAt + 1] = 9;
  EXPECT_EQ(OrderListFault(song), "order list names pattern 9 of 4");
  // Cut inside the order list, or without the signature: nothing to say.
  EXPECT_EQ(OrderListFault(Bytes(song.begin(), song.begin() + s3m::kOrdersAt + 1)), "");
  song[s3m::kSignatureAt] = 'X';
  EXPECT_EQ(OrderListFault(song), "");
}

}  // namespace
}  // namespace vgashow
