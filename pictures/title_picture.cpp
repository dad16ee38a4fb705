#include "pictures/title_picture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace vgashow {
namespace {

constexpr std::size_t kPcxHeaderBytes = 128;
constexpr std::uint8_t kCountBits = 0xC0;
constexpr std::uint8_t kLengthBits = 0x3F;
constexpr std::uint8_t kPcxPaletteMarker = 0x0C;
constexpr std::uint64_t kPaletteBytes = 768;

// A stretch of bytes to store pixels into, one after another.
struct Span {
  std::uint8_t* at = nullptr;
  std::size_t room = 0;
};

// Hands out display memory through the window, bank by bank. The window
// moves on to the next bank only when a pixel is due there. Pixels that
// fall past the end of display memory go to a scratch bank and are lost.
// The caller holds the span it stores into in locals of its own: the
// pixel stores could alias anything held in memory, which would then be
// read again after every pixel.
class BankedWriter {
 public:
  BankedWriter(TitleWindow& window, std::uint16_t& bank) : window_(window), bank_(bank) {}

  // The window where it stands, at position 0 when a picture begins.
  Span First() { return Attach(); }

  // Called when the last span is used up and another pixel is due.
  Span Next() {
    if (shown_ < kWindowBytes) {
      // The window showed only part of its bank: the rest lies past display
      // memory.
      const Span rest{scratch_.data(), kWindowBytes - shown_};
      shown_ = kWindowBytes;
      return rest;
    }
    ++bank_;
    window_.MoveTo(bank_);
    return Attach();
  }

 private:
  // Only the first 4 KB of the window are ever written.
  Span Attach() {
    std::uint8_t* bytes = window_.Bytes();
    shown_ = bytes ? std::min(window_.ByteCount(), kWindowBytes) : 0;
    if (shown_ == 0) {
      shown_ = kWindowBytes;
      return Span{scratch_.data(), kWindowBytes};
    }
    return Span{bytes, shown_};
  }

  TitleWindow& window_;
  std::uint16_t& bank_;
  std::size_t shown_ = 0;  // bytes of the current bank inside display memory
  std::array<std::uint8_t, kWindowBytes> scratch_{};
};

// The longest run a count byte can give, 63 pixels, rounded up to a whole
// vector store.
constexpr std::size_t kLongestRun = 64;

// The common case, while both bytes of the next run are in the block and
// the span has room for the longest run: pixels and runs taken without a
// branch on which each is (in a noisy picture that branch is a coin toss),
// with the place in the block, the span and the count in locals of their
// own. Each run stores all 64 bytes; those past its end lie in the same
// bank and are stored again by the pixels that follow, since a picture goes
// on until display memory is full.
void StoreRuns(DataReader& reader, Span& span, int& count) {
  const std::uint8_t* in = reader.Ahead();
  const std::uint8_t* const in_end = in + reader.Buffered();
  std::uint8_t* out = span.at;
  std::uint8_t* const out_end = span.at + span.room;
  std::size_t pixels = 0;
  const auto wanted = static_cast<std::size_t>(kTitleWidth - count);
  while (pixels < wanted && in_end - in >= 2 && out_end - out >= std::ptrdiff_t{kLongestRun}) {
    const std::uint8_t byte = in[0];
    // Arithmetic on 0 or 1, which compilers keep free of branches.
    const std::size_t is_run = byte >= kCountBits ? 1 : 0;
    const std::size_t run_mask = 0 - is_run;
    const std::size_t length =
        (static_cast<std::size_t>(byte & kLengthBits) & run_mask) | (1 & ~run_mask);
    std::memset(out, in[is_run], kLongestRun);
    in += 1 + is_run;
    out += length;
    pixels += length;
  }
  reader.Advance(static_cast<std::size_t>(in - reader.Ahead()));
  span.room -= static_cast<std::size_t>(out - span.at);
  span.at = out;
  count += static_cast<int>(pixels);
}

// Every row takes bytes until it has 640 pixels or more. A run that
// crosses the row's end is stored whole and its surplus pushes everything
// after it along; the next row starts counting from 0 again.
void DrawImage(DataReader& reader, BankedWriter& writer) {
  Span span = writer.First();
  const auto run = [&](std::uint8_t value, std::size_t length) {
    while (length > 0) {
      if (span.room == 0) span = writer.Next();
      const std::size_t n = std::min(length, span.room);
      std::memset(span.at, value, n);
      span.at += n;
      span.room -= n;
      length -= n;
    }
  };
  for (int row = 0; row < kTitleHeight; ++row) {
    int count = 0;
    while (count < kTitleWidth) {
      // As far as the common case goes; the byte after it takes the way
      // below, which also crosses blocks, banks and the end of the file.
      StoreRuns(reader, span, count);
      if (count >= kTitleWidth) break;
      const std::uint8_t byte = ReadDataByte(reader);
      if ((byte & kCountBits) == kCountBits) {
        const int length = byte & kLengthBits;
        run(ReadDataByte(reader), static_cast<std::size_t>(length));
        count += length;
        continue;
      }
      // Past the end of the file every byte is 0x1A, a pixel of its own:
      // this one and the rest of the picture are that pixel.
      if (byte == kEndOfFileByte && reader.AtEnd()) {
        const auto rows_after = static_cast<std::size_t>(kTitleHeight - 1 - row);
        run(kEndOfFileByte,
            static_cast<std::size_t>(kTitleWidth - count) + rows_after * std::size_t{kTitleWidth});
        return;
      }
      if (span.room == 0) span = writer.Next();
      *span.at++ = byte;
      --span.room;
      ++count;
    }
  }
}

}  // namespace

void LoadTitlePicture(DataFile& title_file, TitleWindow& window, std::uint16_t& title_bank,
                      Palettes& palettes) {
  title_file.BeginRecord(title_file.Record() + 1);
  std::uint8_t marker = 0;
  {
    DataReader reader(title_file);
    for (std::size_t n = 0; n < kPcxHeaderBytes; ++n) ReadDataByte(reader);
    BankedWriter writer(window, title_bank);
    DrawImage(reader, writer);
    marker = ReadDataByte(reader);  // the palette marker, 0x0C in a well-made file
    // 8-bit PCX levels down to the DAC's 6 bits.
    for (std::uint8_t& level : palettes.picture_palette) {
      level = static_cast<std::uint8_t>(ReadDataByte(reader) >> 2);
    }
  }
  // The palette follows its marker: its place is 769 bytes back.
  const std::uint64_t marker_at = title_file.Consumed() - 1 - kPaletteBytes;
  if (marker != kPcxPaletteMarker && !title_file.AtEnd()) {
    char what[128];
    std::snprintf(what, sizeof what,
                  "has 0x%02X at byte %llu where its palette's marker 0x0C belongs: "
                  "the bytes after it are taken as the palette all the same",
                  marker, static_cast<unsigned long long>(marker_at));
    title_file.NoteUnreadable(what);
  }
  title_file.EndRecord();
}

void LoadTitlePicture(DataFile& title_file, Display& display, std::uint16_t& title_bank,
                      Palettes& palettes) {
  DisplayTitleWindow window(display);
  LoadTitlePicture(title_file, window, title_bank, palettes);
}

}  // namespace vgashow
