// Writes a starting corpus for the fuzz targets: picture streams of every
// record type from the encoder, and title files from the PCX writer.
//   write-fuzz-seeds STREAM_FOLDER TITLE_FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/pcx_writer.h"
#include "assets/picture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void WriteSeed(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

vgashow::FrameBuffer Picture(int kind) {
  vgashow::FrameBuffer picture{};
  for (std::size_t n = 0; n < picture.size(); ++n) {
    const std::size_t x = n % vgashow::kScreenWidth;
    const std::size_t y = n / vgashow::kScreenWidth;
    switch (kind) {
      case 0:
        picture[n] = 0x41;
        break;
      case 1:
        picture[n] = static_cast<std::uint8_t>(x);  // stripes down the columns
        break;
      default:
        picture[n] = static_cast<std::uint8_t>((x / 32 + y / 20 * 10) * 7);  // blocks
        break;
    }
  }
  return picture;
}

vgashow::Palette Ramp() {
  vgashow::Palette palette{};
  for (std::size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<std::uint8_t>(k % 64);
  return palette;
}

void WriteStreamSeeds(const std::filesystem::path& folder) {
  const vgashow::Palette palette = Ramp();
  Bytes several;
  for (int kind = 0; kind < 3; ++kind) {
    const vgashow::FrameBuffer picture = Picture(kind);
    for (std::uint8_t type = 0; type <= 7; ++type) {
      const vgashow::PictureRecordChoice best = vgashow::SmallestRecordOfType(picture, type);
      for (std::uint8_t marker : {best.marker, std::uint8_t{0x1A}}) {
        const Bytes record = vgashow::EncodePictureRecord(picture, palette, type, marker);
        WriteSeed(folder / ("record-" + std::to_string(kind) + "-" + std::to_string(type) + "-" +
                            std::to_string(marker)),
                  record);
        if (marker == best.marker && type == kind + 2) {
          several.insert(several.end(), record.begin(), record.end());
        }
      }
    }
  }
  const Bytes skip = vgashow::EncodePictureRecord(Picture(0), palette, 12);
  several.insert(several.end(), skip.begin(), skip.end());
  WriteSeed(folder / "several-records", several);
}

Bytes Title(int kind) {
  Bytes pixels(vgashow::kTitleBytes);
  for (std::size_t n = 0; n < pixels.size(); ++n) {
    const std::size_t x = n % vgashow::kTitleWidth;
    const std::size_t y = n / vgashow::kTitleWidth;
    pixels[n] = static_cast<std::uint8_t>(kind == 0 ? y / 2 : (x / 64) * 25 + (y / 48));
  }
  vgashow::PcxPalette colours{};
  for (std::size_t k = 0; k < colours.size(); ++k) colours[k] = static_cast<std::uint8_t>(k);
  return vgashow::WritePcx(vgashow::kTitleWidth, vgashow::kTitleHeight, pixels, colours);
}

void WriteTitleSeeds(const std::filesystem::path& folder) {
  Bytes both = Title(0);
  const Bytes second = Title(1);
  both.insert(both.end(), second.begin(), second.end());
  WriteSeed(folder / "two-titles", both);
  WriteSeed(folder / "one-title", second);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STREAM_FOLDER TITLE_FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  std::filesystem::create_directories(argv[2]);
  WriteStreamSeeds(argv[1]);
  WriteTitleSeeds(argv[2]);
  return 0;
}
