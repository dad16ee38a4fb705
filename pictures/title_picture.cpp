#include "pictures/title_picture.h"

#include <algorithm>
#include <cstring>

namespace vgashow {
namespace {

constexpr std::size_t kPcxHeaderBytes = 128;
constexpr std::uint8_t kCountBits = 0xC0;
constexpr std::uint8_t kLengthBits = 0x3F;

// Puts pixels one after another into display memory through the window.
// The window moves on to the next bank only when a pixel is due there;
// pixels that fall past the end of display memory are dropped.
class BankedWriter {
 public:
  BankedWriter(TitleWindow& window, std::uint16_t& bank) : window_(window), bank_(bank) {
    Attach();
  }

  void Put(std::uint8_t value) {
    if (offset_ < byte_count_) {
      bytes_[offset_++] = value;
      return;
    }
    Run(value, 1);
  }

  void Run(std::uint8_t value, std::size_t length) {
    while (length > 0) {
      if (offset_ == kWindowBytes) NextBank();
      const std::size_t n = std::min(length, kWindowBytes - offset_);
      if (offset_ < byte_count_) {
        std::memset(bytes_ + offset_, value, std::min(offset_ + n, byte_count_) - offset_);
      }
      offset_ += n;
      length -= n;
    }
  }

 private:
  void NextBank() {
    offset_ = 0;
    ++bank_;
    window_.MoveTo(bank_);
    Attach();
  }

  // Only the first 4 KB of the window are ever written.
  void Attach() {
    bytes_ = window_.Bytes();
    byte_count_ = bytes_ ? std::min(window_.ByteCount(), kWindowBytes) : 0;
  }

  TitleWindow& window_;
  std::uint16_t& bank_;
  std::uint8_t* bytes_ = nullptr;
  std::size_t byte_count_ = 0;
  std::size_t offset_ = 0;  // next pixel within the bank; 4096 when it is full
};

// Every row takes bytes until it has 640 pixels or more. A run that
// crosses the row's end is stored whole and its surplus pushes everything
// after it along; the next row starts counting from 0 again.
void DrawImage(DataFile& title_file, BankedWriter& writer) {
  for (int row = 0; row < kTitleHeight; ++row) {
    int count = 0;
    while (count < kTitleWidth) {
      // Past the end of the file every byte is 0x1A, a pixel of its own:
      // the rest of the picture is that pixel, one per missing byte.
      if (title_file.AtEnd()) {
        const auto rows_after = static_cast<std::size_t>(kTitleHeight - 1 - row);
        writer.Run(kEndOfFileByte, static_cast<std::size_t>(kTitleWidth - count) +
                                       rows_after * std::size_t{kTitleWidth});
        return;
      }
      const std::uint8_t byte = ReadDataByte(title_file);
      if ((byte & kCountBits) == kCountBits) {
        const int length = byte & kLengthBits;
        writer.Run(ReadDataByte(title_file), static_cast<std::size_t>(length));
        count += length;
      } else {
        writer.Put(byte);
        ++count;
      }
    }
  }
}

}  // namespace

void LoadTitlePicture(DataFile& title_file, TitleWindow& window, std::uint16_t& title_bank,
                      Palettes& palettes) {
  for (std::size_t n = 0; n < kPcxHeaderBytes; ++n) ReadDataByte(title_file);
  BankedWriter writer(window, title_bank);
  DrawImage(title_file, writer);

  ReadDataByte(title_file);  // the palette marker, 0x0C in a well-made file
  // 8-bit PCX levels down to the DAC's 6 bits.
  for (std::uint8_t& level : palettes.picture_palette) {
    level = static_cast<std::uint8_t>(ReadDataByte(title_file) >> 2);
  }
}

void LoadTitlePicture(DataFile& title_file, Display& display, std::uint16_t& title_bank,
                      Palettes& palettes) {
  DisplayTitleWindow window(display);
  LoadTitlePicture(title_file, window, title_bank, palettes);
}

}  // namespace vgashow
