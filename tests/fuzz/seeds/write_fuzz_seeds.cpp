// Writes a starting corpus for the fuzz targets: picture streams of every
// record type from the encoder, title files from the PCX writer, and
// modules from the S3M writer, whole and cut short, and what a show folder
// holds (show.json, indexed PNGs from the PNG writer); with two more
// folders, start points with modules for the scan and small whole shows.
//   write-fuzz-seeds STREAM TITLE MODULE [FOLDER [SCAN SHOW]]   (each a folder)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content/default_show.h"
#include "formats/pcx_writer.h"
#include "formats/picture_encoder.h"
#include "formats/s3m_writer.h"
#include "render/png_writer.h"
#include "render/show_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An existing file of the same name is replaced, so a second run over the same folders renews the
// seeds. The stream does not create folders; main makes them first.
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
        // The cast keeps the low eight bits, so the stripes start again at 0 from column 256 on.
        picture[n] = static_cast<std::uint8_t>(x);  // stripes down the columns
        break;
      default:
        // The division by 20 comes before the times 10, so each 32x20 block has its own number,
        // column plus ten times row. At x = 40, y = 25 that is 1 + 10 = 11, and the pixel is 77.
        // Larger products wrap at 256, but 7 is odd, so the hundred blocks of a 320x200 picture
        // still get different values.
        picture[n] = static_cast<std::uint8_t>((x / 32 + y / 20 * 10) * 7);  // blocks
        break;
    }
  }
  return picture;
}

vgashow::Palette Ramp() {
  vgashow::Palette palette{};
  // Components stay within 0 to 63, the range of VGA's six-bit colour registers. They run on
  // across colours: components 63, 64 and 65, which make up colour 21, are 63, 0 and 1.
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
      // Each type is written with the marker that packs this picture smallest and with a fixed
      // one. The marker is part of the file name, in decimal: picture 2, type 4, marker 0x1A gives
      // record-2-4-26. If the two markers are equal, the second pass writes the same file again.
      for (std::uint8_t marker : {best.marker, std::uint8_t{0x1A}}) {
        const Bytes record = vgashow::EncodePictureRecord(picture, palette, type, marker);
        WriteSeed(folder / ("record-" + std::to_string(kind) + "-" + std::to_string(type) + "-" +
                            std::to_string(marker)),
                  record);
        // The joined stream takes a different type from each picture: type 2 from picture 0, type
        // 3 from picture 1, type 4 from picture 2.
        if (marker == best.marker && type == kind + 2) {
          several.insert(several.end(), record.begin(), record.end());
        }
      }
    }
  }
  // Type 12 lies outside the loop's 0 to 7, so the joined stream is the only stream seed that has
  // it. It goes in last, behind the picture records.
  const Bytes skip = vgashow::EncodePictureRecord(Picture(0), palette, 12);
  several.insert(several.end(), skip.begin(), skip.end());
  WriteSeed(folder / "several-records", several);
}

Bytes Title(int kind) {
  Bytes pixels(vgashow::kTitleBytes);
  for (std::size_t n = 0; n < pixels.size(); ++n) {
    const std::size_t x = n % vgashow::kTitleWidth;
    const std::size_t y = n / vgashow::kTitleWidth;
    // Kind 0 gives bands two rows high, any other kind blocks of 64x48. At x = 130, y = 100 a
    // block pixel is 2 * 25 + 2 = 52.
    pixels[n] = static_cast<std::uint8_t>(kind == 0 ? y / 2 : (x / 64) * 25 + (y / 48));
  }
  vgashow::PcxPalette colours{};
  for (std::size_t k = 0; k < colours.size(); ++k) colours[k] = static_cast<std::uint8_t>(k);
  return vgashow::WritePcx(vgashow::kTitleWidth, vgashow::kTitleHeight, pixels, colours);
}

void WriteTitleSeeds(const std::filesystem::path& folder) {
  // The second title follows the first with nothing between them. The one-title seed holds a
  // single picture, so a reader that goes on to a second one meets the end of the file.
  Bytes both = Title(0);
  const Bytes second = Title(1);
  both.insert(both.end(), second.begin(), second.end());
  WriteSeed(folder / "two-titles", both);
  WriteSeed(folder / "one-title", second);
}

// One period of a square wave, 32 frames high and 32 low. The element type of the vector given to
// pcm carries the sample width; apart from the name, nothing else set here differs between the
// two.
vgashow::S3mInstrument Square(bool sixteen_bit) {
  constexpr int kFrames = 64;
  vgashow::S3mInstrument instrument;
  instrument.name = sixteen_bit ? "square 16" : "square 8";
  if (sixteen_bit) {
    std::vector<std::int16_t> pcm(kFrames);
    for (int k = 0; k < kFrames; ++k) pcm[k] = k < kFrames / 2 ? 12000 : -12000;
    instrument.pcm = pcm;
  } else {
    std::vector<std::int8_t> pcm(kFrames);
    for (int k = 0; k < kFrames; ++k) pcm[k] = k < kFrames / 2 ? 50 : -50;
    instrument.pcm = pcm;
  }
  instrument.looped = true;
  // The loop end counts frames, not bytes, so 64 covers the whole sample at either width.
  instrument.loop_end = kFrames;
  return instrument;
}

// Three patterns on two samples, with the effects that steer the order and
// the timing, an empty instrument slot and a "+++" entry.
vgashow::S3mModule SmallSong() {
  vgashow::S3mModule module;
  module.song_name = "fuzz seed";
  module.channel_count = 4;
  module.instruments = {Square(false), Square(true), vgashow::S3mInstrument{}};
  module.patterns.resize(3);
  for (std::size_t p = 0; p < module.patterns.size(); ++p) {
    for (int row = 0; row < vgashow::kS3mRows; row += 4) {
      // Notes fall on every fourth row and move one channel to the right each time. In pattern 1,
      // row 20 is step 5: channel 1, semitone (5 + 1) % 12 = 6, instrument 2. Instrument numbers
      // count from one, and only 1 and 2 come up, so the empty third slot is never played.
      vgashow::S3mCell& cell = module.patterns[p].rows[row][row / 4 % 4];
      cell.note = vgashow::S3mNote(4, (row / 4 + static_cast<int>(p)) % 12);
      cell.instrument = static_cast<std::uint8_t>(1 + row / 4 % 2);
      cell.volume = 48;
    }
  }
  // Only the effect and its parameter are set; a note already in the cell stays, as at pattern 1,
  // row 20, channel 1. The patterns must have been resized before this is called.
  const auto effect = [&module](int pattern, int row, int channel, char letter,
                                std::uint8_t parameter) {
    vgashow::S3mCell& cell = module.patterns[pattern].rows[row][channel];
    cell.effect = letter;
    cell.parameter = parameter;
  };
  effect(0, 8, 1, 'A', 3);
  effect(0, 16, 2, 'T', 140);
  // In S3M, S with high digit E is a pattern delay: row 5 is held for two more rows.
  effect(1, 5, 0, 'S', 0xE2);
  // B and C on one row work together, B naming the order entry and C the row. B counts entries of
  // the order list, the "+++" included, so entry 2 is pattern 1 here but pattern 2 in the list
  // FastSong builds. Changing either list moves the target.
  effect(1, 20, 0, 'B', 2);
  effect(1, 20, 1, 'C', 10);
  effect(2, 30, 3, 'C', 0);
  module.orders = {0, vgashow::kS3mOrderSkip, 1, 2, vgashow::kS3mOrderEnd};
  return module;
}

void WriteModuleSeeds(const std::filesystem::path& folder) {
  const Bytes song = vgashow::WriteS3m(SmallSong());
  WriteSeed(folder / "small-song", song);
  // Cut inside the last sample's data, which plays, and inside the structure.
  WriteSeed(folder / "small-song-cut-sample", Bytes(song.begin(), song.end() - 50));
  // This keeps 160 bytes: the 96-byte S3M header and 64 bytes of what follows it.
  WriteSeed(folder / "small-song-cut-structure", Bytes(song.begin(), song.begin() + 0xA0));
  vgashow::S3mModule one_pattern;
  one_pattern.patterns.resize(1);
  one_pattern.orders = {0};
  WriteSeed(folder / "one-empty-pattern", vgashow::WriteS3m(one_pattern));
  WriteSeed(folder / "default-show", vgashow::ComposeModule());
}

Bytes ReadSeed(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each seed's first byte chooses what the rest is read as: 0 show.json, 1 a
// 320x200 picture's PNG, 2 the 16x16 palette's.
void WriteFolderSeeds(const std::filesystem::path& folder) {
  vgashow::ShowContent show;
  const std::string json = vgashow::DescribeShow(show);
  Bytes seed = {0};
  seed.insert(seed.end(), json.begin(), json.end());
  WriteSeed(folder / "show-json", seed);
  const vgashow::Palette palette = Ramp();
  for (int kind = 0; kind < 3; ++kind) {
    // The PNG writer takes a path, so each picture passes through a temporary file, is read back
    // behind its choice byte, and the file is removed to keep it out of the corpus.
    const std::filesystem::path png = folder / "picture.png.tmp";
    const vgashow::FrameBuffer picture = Picture(kind);
    vgashow::WriteIndexedPng(png, vgashow::kScreenWidth, vgashow::kScreenHeight, picture.data(),
                             vgashow::WidenPalette(palette));
    // Assigning the braced list drops the previous seed and leaves one byte.
    seed = {1};
    const Bytes bytes = ReadSeed(png);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    WriteSeed(folder / ("picture-" + std::to_string(kind)), seed);
    std::filesystem::remove(png);
  }
  const std::filesystem::path png = folder / "palette.png.tmp";
  // Round brackets matter: 256 pixels of value 7, one for each of the 16x16 places. Braces would
  // make a vector of two bytes.
  const Bytes swatches(256, 7);
  vgashow::WriteIndexedPng(png, 16, 16, swatches.data(), vgashow::WidenPalette(palette));
  seed = {2};
  const Bytes bytes = ReadSeed(png);
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  WriteSeed(folder / "palette", seed);
  std::filesystem::remove(png);
}

// Nineteen orders over the small song's patterns, at the fastest speed and
// tempo: a show on it runs through its script in a few seconds.
vgashow::S3mModule FastSong(bool loop_back) {
  vgashow::S3mModule module = SmallSong();
  // A row lasts speed * 2.5 / tempo seconds, about 10 ms here. These are only the starting values:
  // the A and T effects kept from SmallSong's pattern 0 set speed 3 and tempo 140, about 54 ms a
  // row.
  module.initial_speed = 1;
  module.initial_tempo = 255;
  module.orders.clear();
  // Entries 0 to 18, so the last position is the one the scan target passes as its end. No end
  // mark is added.
  for (int k = 0; k < 19; ++k) module.orders.push_back(static_cast<std::uint8_t>(k % 3));
  if (loop_back) {
    module.patterns[2].rows[40][0].effect = 'B';
    module.patterns[2].rows[40][0].parameter = 0;
  }
  return module;
}

Bytes Prefixed(const Bytes& prefix, const Bytes& rest) {
  Bytes bytes = prefix;
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

void WriteScanSeeds(const std::filesystem::path& folder) {
  // The scan target reads the first two bytes as position and row, and the file name repeats them.
  // Rows are taken modulo 64 there, so these stay as written. Position 1 of the small song is its
  // "+++" entry.
  WriteSeed(folder / "small-song-1-10", Prefixed({1, 10}, vgashow::WriteS3m(SmallSong())));
  WriteSeed(folder / "loop-5-0", Prefixed({5, 0}, vgashow::WriteS3m(FastSong(true))));
  WriteSeed(folder / "default-show-17-52", Prefixed({17, 52}, vgashow::ComposeModule()));
}

// Low byte first, as the show target's Word32 reads it: 0x1234 becomes 34 12 00 00.
void AppendWord32(Bytes& bytes, std::size_t value) {
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// The four files behind a header of the first three's sizes.
Bytes ShowInput(const Bytes& titles, const Bytes& pictures, const Bytes& lightning,
                const Bytes& module) {
  Bytes bytes;
  // The order must match the show target's: titles, pictures, lightning. It takes each size modulo
  // the bytes left plus one, which leaves a true size unchanged. The module needs no size, being
  // whatever remains.
  AppendWord32(bytes, titles.size());
  AppendWord32(bytes, pictures.size());
  AppendWord32(bytes, lightning.size());
  for (const Bytes* file : {&titles, &pictures, &lightning, &module}) {
    bytes.insert(bytes.end(), file->begin(), file->end());
  }
  return bytes;
}

// Small pictures: flat colours pack into a few bytes a record.
void WriteShowSeeds(const std::filesystem::path& folder) {
  Bytes titles;
  for (int k = 0; k < 2; ++k) {
    const Bytes title = vgashow::WritePcx(
        vgashow::kTitleWidth, vgashow::kTitleHeight,
        Bytes(vgashow::kTitleBytes, static_cast<std::uint8_t>(k + 1)), vgashow::PcxPalette{});
    titles.insert(titles.end(), title.begin(), title.end());
  }
  const vgashow::Palette palette = Ramp();
  Bytes pictures;
  for (int k = 0; k < 11; ++k) {
    // Flat and block pictures alternate, and only the first record is given the palette.
    const Bytes record = vgashow::EncodeSmallestPictureRecord(Picture(k % 2 == 0 ? 0 : 2),
                                                              k == 0 ? &palette : nullptr);
    pictures.insert(pictures.end(), record.begin(), record.end());
  }
  // The lightning file begins with the bare palette bytes, ahead of any record, so none of its
  // records is given one.
  Bytes lightning(palette.begin(), palette.end());
  for (int k = 0; k < 7; ++k) {
    const Bytes record = vgashow::EncodeSmallestPictureRecord(Picture(k % 2 == 0 ? 0 : 2), nullptr);
    lightning.insert(lightning.end(), record.begin(), record.end());
  }
  WriteSeed(folder / "fast-show",
            ShowInput(titles, pictures, lightning, vgashow::WriteS3m(FastSong(false))));
  WriteSeed(folder / "looping-show",
            ShowInput(titles, pictures, lightning, vgashow::WriteS3m(FastSong(true))));
  // An order list of end marks only: the first wait can never end.
  vgashow::S3mModule ended = FastSong(false);
  ended.orders.assign(ended.orders.size(), 0xFF);
  WriteSeed(folder / "ended-show",
            ShowInput(titles, pictures, lightning, vgashow::WriteS3m(ended)));
}

}  // namespace

int main(int argc, char** argv) {
  // The count includes the program's name, so three, four or six folders are accepted. Five are
  // refused, because the scan and show folders come as a pair.
  if (argc != 4 && argc != 5 && argc != 7) {
    std::fprintf(stderr,
                 "usage: %s STREAM_FOLDER TITLE_FOLDER MODULE_FOLDER [FOLDER_FOLDER [SCAN_FOLDER "
                 "SHOW_FOLDER]]\n",
                 argv[0]);
    return 2;
  }
  for (int k = 1; k < argc; ++k) std::filesystem::create_directories(argv[k]);
  WriteStreamSeeds(argv[1]);
  WriteTitleSeeds(argv[2]);
  WriteModuleSeeds(argv[3]);
  if (argc >= 5) WriteFolderSeeds(argv[4]);
  if (argc == 7) {
    WriteScanSeeds(argv[5]);
    WriteShowSeeds(argv[6]);
  }
  return 0;
}
