#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vgashow {

// A PNG file that cannot be taken as the indexed picture asked for. The
// message is the reason alone, in a user's words ("is not indexed ..."), to
// follow the file's name.
class PngRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An indexed picture as a PNG file holds it: one palette index per pixel,
// rows tightly packed, row 0 on top, and the palette's entries (red, green,
// blue at 8 bits each, three bytes an entry) as many as the file has, up to
// 256.
struct IndexedPng {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  std::vector<std::uint8_t> rgb_palette;
};

// Reads an indexed PNG (colour type 3, any bit depth, interlaced or not) of
// exactly `width` by `height` pixels. Throws PngRefusal when the file cannot
// be read, is not a PNG, is not indexed, has more than 256 colours, has
// another size (told before any pixel is read, so a huge file costs
// nothing), or has a pixel whose index lies past its palette.
IndexedPng ReadIndexedPng(const std::filesystem::path& path, int width, int height);

// The same over the bytes of a PNG file.
IndexedPng ReadIndexedPngBytes(const std::vector<std::uint8_t>& file, int width, int height);

}  // namespace vgashow
