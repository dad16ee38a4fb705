/*
 * Makes a small show from formulas: pixels and palettes come from seeds, and are then encoded into
 * the bytes of four data files. The plain pixels and palettes stay in the struct beside the
 * encoded bytes, so a test can compare what the show decodes with what went in. MakeFixtureShow
 * builds everything in memory, and WriteTo puts it on disk under the names used there.
 */
#include "support/show_fixture.h"

#include "formats/pcx_writer.h"
#include "formats/picture_encoder.h"
#include "formats/s3m_writer.h"
#include "support/s3m_songs.h"

namespace vgashow::testing {
namespace {

std::vector<std::uint8_t> EncodeRecord(const FrameBuffer& picture, const Palette& palette,
                                       std::uint8_t type) {
  // The marker comes from SmallestRecordOfType for this very picture and type, so it is worked out
  // per record rather than fixed.
  return EncodePictureRecord(picture, palette, type, SmallestRecordOfType(picture, type).marker);
}

// Levels 1 to 63 that differ from record to record and entry to entry.
Palette MakePalette(int seed) {
  Palette palette{};
  for (std::size_t k = 0; k < palette.size(); ++k) {
    // The remainder is 0 to 62, so adding 1 keeps every level above zero. With seed 2, entry 10 is
    // 1 + (20 + 3) % 63 = 24.
    palette[k] = static_cast<std::uint8_t>(1 + (k * static_cast<std::size_t>(seed) + k / 3) % 63);
  }
  return palette;
}

FrameBuffer MakePicture(int seed) {
  FrameBuffer picture{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Bands with a few holes of 0, so an overlay has something to show.
      const int value = ((x / 8) + (y / 5) * seed + seed * 17) & 0xFF;
      // With seed 1, the pixel at x 16, y 10 is 2 + 2 + 17 = 21, while x 13, y 10 falls on a hole
      // because 13 + 10 is 23.
      picture[static_cast<std::size_t>(y * kScreenWidth + x)] =
          static_cast<std::uint8_t>((x + y) % 23 == 0 ? 0 : value);
    }
  }
  return picture;
}

}  // namespace

bool FixtureShow::CarriesPalette(int record) const {
  // Records count from 1 and the array from 0, so `record` must be 1 to 11.
  const std::uint8_t type = types[static_cast<std::size_t>(record - 1)];
  return type == 0 || type == 1 || type == 4 || type == 5 || type == 8;
}

void FixtureShow::WriteTo(const ScratchFolder& folder) const {
  folder.Write("kuviaa.dat", titles_file);
  folder.Write("src.dat", pictures_file);
  folder.Write("salama.dat", lightning_file);
  folder.Write("soitanto.dat", module_file);
}

FixtureShow MakeFixtureShow(const FixtureOptions& options) {
  FixtureShow show;
  for (int n = 0; n < 2; ++n) {
    std::vector<std::uint8_t>& pixels = show.title_pixels[static_cast<std::size_t>(n)];
    pixels.resize(kTitleBytes);
    for (int y = 0; y < kTitleHeight; ++y) {
      for (int x = 0; x < kTitleWidth; ++x) {
        // Blocks of 40 by 40 pixels, 16 across and 12 down, number 0 to 191. The second title adds
        // 7, so the two differ at every pixel.
        pixels[static_cast<std::size_t>(y * kTitleWidth + x)] =
            static_cast<std::uint8_t>((x / 40 + (y / 40) * 16 + n * 7) & 0xFF);
      }
    }
    show.title_palettes[static_cast<std::size_t>(n)] = MakePalette(40 + n);
    Append(show.titles_file,
           WritePcx(kTitleWidth, kTitleHeight, pixels,
                    WidenPalette(show.title_palettes[static_cast<std::size_t>(n)])));
  }

  // With palettes: the record types of the default show's kind; without,
  // the screen records take the types that carry none.
  std::array<std::uint8_t, 11> types = {0, 1, 4, 5, 8, 0, 1, 4, 5, 8, 0};
  if (!options.own_palettes_on_screen_records) {
    // Record 1 keeps type 2. The indices below are one less than the record numbers, so records 5,
    // 6, 10 and 11 become 9, 3, 6 and 7.
    for (int record : {1, 5, 6, 10, 11}) types[static_cast<std::size_t>(record - 1)] = 2;
    types[4] = 9;
    types[5] = 3;
    types[9] = 6;
    types[10] = 7;
  }
  show.types = types;
  for (std::size_t n = 0; n < 11; ++n) {
    show.pictures[n] = MakePicture(static_cast<int>(n) + 1);
    show.palettes[n] = MakePalette(static_cast<int>(n) + 2);
    Append(show.pictures_file, EncodeRecord(show.pictures[n], show.palettes[n], types[n]));
  }

  show.lightning_palette = MakePalette(29);
  // The file opens with the bare palette. None of the frame types below carries one, so all seven
  // frames depend on it.
  show.lightning_file.assign(show.lightning_palette.begin(), show.lightning_palette.end());
  constexpr std::array<std::uint8_t, 7> kFrameTypes = {3, 7, 9, 2, 3, 6, 7};
  for (std::size_t n = 0; n < 7; ++n) {
    show.lightning_frames[n] = MakePicture(50 + static_cast<int>(n));
    Append(show.lightning_file,
           EncodeRecord(show.lightning_frames[n], show.lightning_palette, kFrameTypes[n]));
  }

  S3mModule module = PlainSong(19);
  // A tick lasts 2.5 seconds divided by the tempo: 10 ms at 250 and 20 ms at 125. Three ticks make
  // a row of 30 or 60 ms; any `row_ms` other than 30 gives 60.
  module.initial_speed = 3;
  module.initial_tempo = options.row_ms == 30 ? 250 : 125;
  show.module_file = WriteS3m(module);
  return show;
}

}  // namespace vgashow::testing
