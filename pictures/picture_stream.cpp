#include "pictures/picture_stream.h"

#include <algorithm>
#include <cstring>

namespace vgashow {
namespace {

constexpr std::size_t kHeaderBytes = 3;
constexpr std::size_t kColumnEnd = kScreenBytes;  // a column's row offset wraps here

bool CarriesPalette(std::uint8_t type) {
  return type == 0 || type == 1 || type == 4 || type == 5 || type == 8;
}
bool UsesColumns(std::uint8_t type) {
  return type == 1 || type == 3 || type == 5 || type == 7;
}
bool UsesEscapes(std::uint8_t type) {
  return type <= 3;
}

void ReadPalette(DataReader& reader, Palette& palette) {
  for (std::uint8_t& level : palette) level = ReadDataByte(reader);
}

// Pixel n goes to byte n.
class RowStore {
 public:
  explicit RowStore(FrameBuffer& pixels) : pixels_(pixels.data()) {}
  bool Full() const { return count_ >= kScreenBytes; }
  // Only while not full.
  void Put(std::uint8_t value) { pixels_[count_++] = value; }
  // Pixels past the last one are dropped.
  void Run(std::uint8_t value, std::uint64_t length) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, kScreenBytes - count_));
    std::memset(pixels_ + count_, value, n);
    count_ += n;
  }

 private:
  std::uint8_t* pixels_;
  std::size_t count_ = 0;
};

// Pixel n goes to row n mod 200, column n / 200: each pixel lands at
// column + row offset, the row offset steps by 320 and wraps to the next
// column at 64,000.
class ColumnStore {
 public:
  explicit ColumnStore(FrameBuffer& pixels) : pixels_(pixels.data()) {}
  // The place of the next pixel is all the state: the count of pixels
  // stored is column * 200 + row offset / 320.
  bool Full() const { return column_ >= std::size_t{kScreenWidth}; }
  // Only while not full.
  void Put(std::uint8_t value) {
    pixels_[column_ + row_offset_] = value;
    row_offset_ += kScreenWidth;
    if (row_offset_ == kColumnEnd) NextColumn();
  }
  // Pixels past the last one are dropped.
  void Run(std::uint8_t value, std::uint64_t length) {
    while (length > 0 && !Full()) {
      // The rest of this column, or the rest of the run if shorter.
      const std::size_t rows = static_cast<std::size_t>(
          std::min<std::uint64_t>(length, (kColumnEnd - row_offset_) / kScreenWidth));
      std::uint8_t* at = pixels_ + column_ + row_offset_;
      for (std::size_t r = 0; r < rows; ++r) at[r * kScreenWidth] = value;
      row_offset_ += rows * kScreenWidth;
      if (row_offset_ == kColumnEnd) NextColumn();
      length -= rows;
    }
  }

 private:
  void NextColumn() {
    row_offset_ = 0;
    ++column_;
  }

  std::uint8_t* pixels_;
  std::size_t row_offset_ = 0;
  std::size_t column_ = 0;
};

// True when `byte` came from past the end of the file. From then on every
// byte is 0x1A, and whatever the marker, every pixel still to come would be
// 0x1A (as literals, as runs of 0x1A, or as the value of the run in hand);
// with a marker of 0x1A the items would never end, so the decoders stop
// there and fill the rest with 0x1A.
bool PastEnd(const DataReader& reader, std::uint8_t byte) {
  return byte == kEndOfFileByte && reader.AtEnd();
}

// Escape value E: a byte other than E is one pixel. E, then k more E, then
// a count X (the first byte that is not E), then a value Y: Y repeated
// k * E + X times, plus 4 when Y is not E.
template <class Store>
void DecodeEscapes(DataReader& reader, std::uint8_t escape, Store& store) {
  while (!store.Full()) {
    const std::uint8_t byte = ReadDataByte(reader);
    if (PastEnd(reader, byte)) break;
    if (byte != escape) {
      store.Put(byte);
      continue;
    }
    std::uint64_t extra = 0;
    std::uint8_t count = 0;
    for (;;) {
      count = ReadDataByte(reader);
      if (PastEnd(reader, count)) {
        store.Run(kEndOfFileByte, kScreenBytes);
        return;
      }
      if (count != escape) break;
      ++extra;
    }
    const std::uint8_t value = ReadDataByte(reader);
    std::uint64_t length = extra * escape + count;
    if (value != escape) length += 4;
    store.Run(value, length);
  }
  store.Run(kEndOfFileByte, kScreenBytes);
}

// Threshold T: a byte below T is one pixel; a byte B at or above T and a
// value V make a run of B - T + 3 when V is below T, of B - T otherwise.
template <class Store>
void DecodeThreshold(DataReader& reader, std::uint8_t threshold, Store& store) {
  while (!store.Full()) {
    const std::uint8_t byte = ReadDataByte(reader);
    if (PastEnd(reader, byte)) break;
    if (byte < threshold) {
      store.Put(byte);
      continue;
    }
    const std::uint8_t value = ReadDataByte(reader);
    std::uint64_t length = byte - threshold;
    if (value < threshold) length += 3;
    store.Run(value, length);
  }
  store.Run(kEndOfFileByte, kScreenBytes);
}

template <class Store>
void DecodeCoded(DataReader& reader, std::uint8_t type, std::uint8_t marker,
                 FrameBuffer& destination) {
  Store store(destination);
  if (UsesEscapes(type)) {
    DecodeEscapes(reader, marker, store);
  } else {
    DecodeThreshold(reader, marker, store);
  }
}

// What reading a record found: its type byte, and whether no decoder reads
// that type (the destination is left as it was then).
struct RecordRead {
  std::uint8_t type = 0;
  bool unreadable = false;
};

RecordRead DecodeRecord(FrameBuffer& destination, DataFile& file, Palette& picture_palette) {
  DataReader reader(file);
  for (std::size_t n = 0; n < kHeaderBytes; ++n) ReadDataByte(reader);
  const std::uint8_t type = ReadDataByte(reader);
  if (type > 9) {
    // Past the end of the file the type reads 0x1A; that record is cut
    // short, not of an unknown type.
    return {type, !reader.AtEnd()};
  }
  if (type >= 8) {
    if (type == 8) ReadPalette(reader, picture_palette);
    for (std::uint8_t& pixel : destination) pixel = ReadDataByte(reader);
    return {type, false};
  }
  const std::uint8_t marker = ReadDataByte(reader);
  if (CarriesPalette(type)) ReadPalette(reader, picture_palette);
  if (UsesColumns(type)) {
    DecodeCoded<ColumnStore>(reader, type, marker, destination);
  } else {
    DecodeCoded<RowStore>(reader, type, marker, destination);
  }
  return {type, false};
}

}  // namespace

std::uint8_t DecodePicture(FrameBuffer& destination, DataFile& file, Palette& picture_palette) {
  file.BeginRecord(file.Record() + 1);
  const RecordRead read = DecodeRecord(destination, file, picture_palette);
  if (read.unreadable) {
    file.NoteUnreadable("has type " + std::to_string(read.type) + " at byte " +
                        std::to_string(file.Consumed() - 1) +
                        ", which is no picture type (0 to 9): the picture is left as it was");
  }
  file.EndRecord();
  return read.type;
}

void DecodePicture(FrameBuffer& destination, DataChannels& channels, int channel,
                   Palettes& palettes) {
  DecodePicture(destination, channels.Channel(channel), palettes.picture_palette);
}

void LoadChannelPalette(DataChannels& channels, int channel, Palettes& palettes) {
  DataFile& file = channels.Channel(channel);
  file.BeginRecord(0);
  for (std::uint8_t& level : palettes.picture_palette) level = ReadDataByte(file);
  file.EndRecord();
}

}  // namespace vgashow
