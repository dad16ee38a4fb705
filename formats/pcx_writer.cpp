/*
 * Builds a PCX file in memory. WritePcx checks the sizes, starts the byte vector with the header,
 * appends each row as runs and closes with the marker and palette. WidenPalette prepares 6-bit DAC
 * levels as the 8-bit palette WritePcx takes.
 */
#include "formats/pcx_writer.h"

#include <stdexcept>

#include "platform/display.h"

namespace vgashow {
namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr int kLargestRun = 63;
constexpr std::uint8_t kCountBits = 0xC0;
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr int kDotsPerInch = 72;

// Low byte first, as PCX words are stored: 320 (0x0140) becomes 40 01.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// The ZSoft header: manufacturer 10, version 5 (with a 256-colour palette
// at the end), encoding 1 (run-length), 8 bits per pixel, one plane, an even
// number of bytes per row, palette kind 1 (colour).
std::vector<std::uint8_t> Header(int width, int height, int bytes_per_row) {
  std::vector<std::uint8_t> header(kHeaderBytes, 0);
  header[0] = 0x0A;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  PutWord(header, 4, 0);
  PutWord(header, 6, 0);
  // The picture's corners are inclusive, so a width of 320 gives a right edge of 319.
  PutWord(header, 8, width - 1);
  PutWord(header, 10, height - 1);
  PutWord(header, 12, kDotsPerInch);
  PutWord(header, 14, kDotsPerInch);
  header[65] = 1;
  PutWord(header, 66, bytes_per_row);
  PutWord(header, 68, 1);
  PutWord(header, 70, width);
  PutWord(header, 72, height);
  return header;
}

// A byte with both top bits set reads as a count, so a lone 0xC5 has to be written as C1 C5, while
// a lone 0x05 stays one byte. The length must be 1 to 63 to fit the six bits below the count bits.
void PutRun(std::vector<std::uint8_t>& bytes, std::uint8_t value, int length) {
  if (length == 1 && (value & kCountBits) != kCountBits) {
    bytes.push_back(value);
    return;
  }
  bytes.push_back(static_cast<std::uint8_t>(kCountBits | length));
  bytes.push_back(value);
}

}  // namespace

std::vector<std::uint8_t> WritePcx(int width, int height, const std::vector<std::uint8_t>& pixels,
                                   const PcxPalette& palette) {
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) {
    throw std::invalid_argument("a PCX picture is 1 to 65535 pixels on each side");
  }
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw std::invalid_argument("the pixels do not fill the picture");
  }
  // Every coded row is an even number of bytes; an odd row gets a 0 pad.
  const int bytes_per_row = width + (width % 2);
  // Only a width of 65,535 fails here: its padded row of 65,536 bytes overflows the header's
  // 16-bit field.
  if (bytes_per_row > 0xFFFF) throw std::invalid_argument("the picture is too wide for PCX");
  std::vector<std::uint8_t> bytes = Header(width, height, bytes_per_row);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes_per_row), 0);
  for (int y = 0; y < height; ++y) {
    const auto start = pixels.begin() + static_cast<long>(y) * width;
    // Overwrites only the first `width` bytes, so an odd row's pad keeps its initial 0.
    std::copy(start, start + width, row.begin());
    for (std::size_t x = 0; x < row.size();) {
      const std::uint8_t value = row[x];
      int length = 1;
      // The cap splits long runs: 200 equal pixels become runs of 63, 63, 63 and 11.
      while (x + static_cast<std::size_t>(length) < row.size() && length < kLargestRun &&
             row[x + static_cast<std::size_t>(length)] == value) {
        ++length;
      }
      PutRun(bytes, value, length);
      x += static_cast<std::size_t>(length);
    }
  }
  bytes.push_back(kPaletteMarker);
  bytes.insert(bytes.end(), palette.begin(), palette.end());
  return bytes;
}

PcxPalette WidenPalette(const Palette& palette) {
  PcxPalette wide{};
  // The mask keeps the 6 bits that a DAC level has.
  for (std::size_t k = 0; k < palette.size(); ++k) wide[k] = WidenDacLevel(palette[k] & 0x3F);
  return wide;
}

}  // namespace vgashow
