// The show's data files unpacked into editable files and packed back: the
// round trip on the default show and on a fixture of every record type, the
// PNGs refused and why, and a changed picture showing in its scene alone.
#include "render/show_folder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "content/default_show.h"
#include "data/file_names.h"
#include "fixtures/pictures_files.h"
#include "fixtures/show_fixture.h"
#include "formats/picture_encoder.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "render/json_value.h"
#include "render/png_reader.h"
#include "render/png_writer.h"
#include "render/show_renderer.h"
#include "support/record_types.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using DataFiles = std::array<std::vector<std::uint8_t>, 4>;

// Slot n holds the file named kDataFileNames[n], the order that ComposeDataFiles gives its result
// in, so two sets can be compared with ==.
DataFiles ReadDataFiles(const fs::path& folder) {
  DataFiles files;
  for (std::size_t n = 0; n < files.size(); ++n) {
    files[n] = testing::ReadWholeFile((folder / kDataFileNames[n]).string());
  }
  return files;
}

// The files are taken by position, and the check of each name guards that: other tests rely on
// slot 3 being the module.
DataFiles DefaultShowFiles() {
  DataFiles files;
  const std::vector<ShowDataFile> show = ComposeDefaultShow();
  for (std::size_t n = 0; n < files.size(); ++n) {
    EXPECT_EQ(show[n].name, kDataFileNames[n]);
    files[n] = show[n].bytes;
  }
  return files;
}

// Everything a viewer can see of two decoded shows is the same: every
// picture's pixels, every palette that a record holds or that a picture is
// shown with, and the module's bytes.
void ExpectSameShow(const ShowContent& a, const ShowContent& b) {
  // The names in the failure texts count from 1, as the PNG files do: index 0 is title 1.
  for (std::size_t n = 0; n < a.titles.size(); ++n) {
    EXPECT_TRUE(a.titles[n].pixels == b.titles[n].pixels) << "title " << n + 1;
    EXPECT_EQ(a.titles[n].palette, b.titles[n].palette) << "title " << n + 1;
  }
  // The types themselves may differ, since packing smallest may code a picture another way. Only
  // what a type decides must agree: whether a palette is in the record and whether there is a
  // picture at all.
  auto same_record = [](const RecordContent& x, const RecordContent& y, const std::string& what) {
    EXPECT_EQ(RecordCarriesPalette(x.type), RecordCarriesPalette(y.type)) << what;
    EXPECT_EQ(x.type > kLastPictureType, y.type > kLastPictureType) << what;
    // A type past kLastPictureType decodes to no picture, so its pixels mean nothing. The check
    // above comes first, so that a picture on one side only still fails.
    if (x.type > kLastPictureType) return;
    EXPECT_TRUE(x.pixels == y.pixels) << what;
    EXPECT_EQ(x.palette, y.palette) << what;
  };
  for (std::size_t n = 0; n < a.pictures.size(); ++n) {
    same_record(a.pictures[n], b.pictures[n], "picture " + std::to_string(n + 1));
  }
  EXPECT_EQ(a.lightning_palette, b.lightning_palette);
  for (std::size_t n = 0; n < a.lightning_frames.size(); ++n) {
    same_record(a.lightning_frames[n], b.lightning_frames[n], "frame " + std::to_string(n + 1));
  }
  EXPECT_TRUE(a.module == b.module);
}

// Unpacks `data`, packs the folder again and returns what was packed.
DataFiles RoundTrip(const fs::path& data, const fs::path& unpacked, bool smallest) {
  // Whatever is in `unpacked` under the same names is written over, so one folder can serve
  // several round trips.
  WriteShowFolder(ReadShowData(data), unpacked);
  std::vector<std::string> warnings;
  const ShowContent packed = ReadShowFolder(unpacked, warnings);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  return ComposeDataFiles(packed, smallest);
}

TEST(ShowFolderTest, TheDefaultShowUnpacksAndPacksBackByteForByte) {
  ScratchFolder data;
  ScratchFolder unpacked;
  const DataFiles original = DefaultShowFiles();
  WriteDataFiles(original, data.Path());
  // Without `smallest` each record keeps the type it had, which is what makes a comparison byte
  // for byte possible.
  const DataFiles packed = RoundTrip(data.Path(), unpacked.Path(), false);
  for (std::size_t n = 0; n < packed.size(); ++n) {
    EXPECT_TRUE(packed[n] == original[n]) << kDataFileNames[n];
  }
  // The module is not converted in any way: music.s3m is the fourth data file as it stands.
  EXPECT_TRUE(testing::ReadWholeFile((unpacked.Path() / "music.s3m").string()) == original[3]);

  // Coded smallest, the pictures are the same and the files no larger.
  const DataFiles smallest = RoundTrip(data.Path(), unpacked.Path(), true);
  // The smallest files may differ in their bytes, so they get a folder of their own and are
  // decoded again, to be compared by what they show.
  ScratchFolder again;
  WriteDataFiles(smallest, again.Path());
  ExpectSameShow(ReadShowData(again.Path()), ReadShowData(data.Path()));
  for (std::size_t n = 0; n < smallest.size(); ++n) {
    EXPECT_LE(smallest[n].size(), original[n].size()) << kDataFileNames[n];
  }
}

TEST(ShowFolderTest, APictureWithoutAPaletteIsUnpackedWithThePaletteItIsShownWith) {
  ScratchFolder data;
  ScratchFolder unpacked;
  WriteDataFiles(DefaultShowFiles(), data.Path());
  const ShowContent show = ReadShowData(data.Path());
  WriteShowFolder(show, unpacked.Path());
  // The overlay (record 3) has none and is shown with its source's; the
  // lightning frames with salama.dat's.
  ASSERT_FALSE(RecordCarriesPalette(show.pictures[2].type));
  // If record 4 had no palette either, both would be borrowing one, and the two being equal would
  // say nothing about whose it is.
  ASSERT_TRUE(RecordCarriesPalette(show.pictures[3].type));
  const IndexedPng overlay = ReadIndexedPng(unpacked.Path() / "picture-03.png", 320, 200);
  const IndexedPng source = ReadIndexedPng(unpacked.Path() / "picture-04.png", 320, 200);
  EXPECT_EQ(overlay.rgb_palette, source.rgb_palette);
  const IndexedPng frame = ReadIndexedPng(unpacked.Path() / "lightning-1.png", 320, 200);
  // The lightning palette belongs to no picture and is unpacked as a 16 by 16 PNG of its own,
  // which gives it 256 pixels.
  const IndexedPng palette = ReadIndexedPng(unpacked.Path() / "lightning-palette.png", 16, 16);
  EXPECT_EQ(frame.rgb_palette, palette.rgb_palette);
  // The data files hold 6-bit levels and a PNG holds 8-bit ones, so the record's palette is
  // widened before it is compared.
  const auto widened = WidenDac(show.lightning_palette);
  EXPECT_TRUE(std::equal(widened.begin(), widened.end(), palette.rgb_palette.begin()));
}

// A picture of its own for each record, with runs, single pixels and the
// values that the markers of the codings collide with (0, 255).
RecordContent FixtureRecord(std::uint8_t type, int seed) {
  // The palette is filled in for every type, even one whose record has no room for it. A test that
  // compares decoded records must first put in the palette that such a record is shown with.
  RecordContent record;
  record.type = type;
  for (std::size_t n = 0; n < record.pixels.size(); ++n) {
    const std::size_t x = n % 320;
    const std::size_t y = n / 320;
    // The first term gives runs of 4 + seed pixels and the last breaks them up, except in rows
    // divisible by 7, where it is 0. With seed 0, pixel (10, 5) is 2 + 5 + 50 % 7 = 8, while row 7
    // is plain runs of four.
    const std::size_t value = (x / (4 + seed) + y * (seed + 1) + (x * y) % 7) % 256;
    // The top four rows alternate between 0 and 255 from pixel to pixel, so that both values
    // appear without ever forming a run.
    record.pixels[n] = static_cast<std::uint8_t>(y < 4 ? (x % 2 ? 255 : 0) : value);
  }
  for (std::size_t n = 0; n < record.palette.size(); ++n) {
    // The remainder keeps each level within the 6 bits of a DAC level, 0 to 63. With seed 2, byte
    // 13 is 65 % 64 = 1.
    record.palette[n] = static_cast<std::uint8_t>((n * (seed + 3)) % 64);
  }
  return record;
}

TEST(ShowFolderTest, AFixtureOfEveryRecordTypeRoundTrips) {
  ShowContent fixture;
  for (std::size_t n = 0; n < fixture.titles.size(); ++n) {
    for (std::size_t p = 0; p < kTitleBytes; ++p) {
      // The row plus the column times the title's number, so no two titles look alike. In title 2,
      // byte 1290 is row 2, column 10: 2 + 10 * 2 = 22.
      fixture.titles[n].pixels[p] = static_cast<std::uint8_t>((p / 640 + p % 640 * (n + 1)) % 256);
    }
    for (std::size_t c = 0; c < 768; ++c) {
      fixture.titles[n].palette[c] = static_cast<std::uint8_t>((c + n) % 64);
    }
  }
  // Types 0 to 9 and one past them (a record that decodes nothing).
  for (std::size_t n = 0; n < fixture.pictures.size(); ++n) {
    // The index serves as type and as seed, so each type gets a picture of its own. Type 200
    // stands for a record that must survive the round trip though there is nothing to show.
    fixture.pictures[n] =
        FixtureRecord(n <= kLastPictureType ? static_cast<std::uint8_t>(n) : 200, int(n));
  }
  // Indexed by the frame's number, so it needs at least as many entries as the show has lightning
  // frames.
  constexpr std::array<std::uint8_t, 7> kFrameTypes{testing::kRaw,
                                                    testing::kEscapeColumns,
                                                    testing::kThresholdColumns,
                                                    testing::kRawWithPalette,
                                                    testing::kEscapeRows,
                                                    testing::kThresholdRows,
                                                    testing::kThresholdColumnsWithPalette};
  for (std::size_t n = 0; n < fixture.lightning_frames.size(); ++n) {
    // Seeds from 20 on keep the frames' pictures apart from those of the picture records, whose
    // seeds start at 0.
    fixture.lightning_frames[n] = FixtureRecord(kFrameTypes[n], int(n + 20));
  }
  // Every entry is (63, 10, 10). FixtureRecord's palettes all start with 0, so a frame that was
  // given a record's palette by mistake would be noticed.
  for (std::size_t c = 0; c < 768; ++c) fixture.lightning_palette[c] = c % 3 == 0 ? 63 : 10;
  // This has to be a module the player can load, because ReadShowFolder refuses a folder with any
  // other.
  fixture.module = testing::MakeFixtureShow().module_file;

  ScratchFolder data;
  const DataFiles files = ComposeDataFiles(fixture, false);
  WriteDataFiles(files, data.Path());
  // The types are checked for equality here, which ExpectSameShow does not do: packed without
  // `smallest`, a record must come back with the very type it went in with.
  ShowContent decoded = ReadShowData(data.Path());
  for (std::size_t n = 0; n < fixture.pictures.size(); ++n) {
    EXPECT_EQ(decoded.pictures[n].type, fixture.pictures[n].type);
  }
  for (std::size_t n = 0; n < fixture.lightning_frames.size(); ++n) {
    EXPECT_EQ(decoded.lightning_frames[n].type, fixture.lightning_frames[n].type);
  }
  // The decoded palette of a record without one is the palette it is shown
  // with; set the fixture's so, and everything else is the fixture's own.
  const ShownPalettes shown = PalettesAsShown(fixture);
  for (std::size_t n = 0; n < fixture.pictures.size(); ++n) {
    if (!RecordCarriesPalette(fixture.pictures[n].type)) {
      fixture.pictures[n].palette = shown.pictures[n];
    }
  }
  // Picture records have their shown palettes looked up one by one, but all the frames without a
  // palette share a single one.
  for (RecordContent& frame : fixture.lightning_frames) {
    if (!RecordCarriesPalette(frame.type)) frame.palette = shown.lightning_frames;
  }
  ExpectSameShow(decoded, fixture);

  ScratchFolder unpacked;
  const DataFiles packed = RoundTrip(data.Path(), unpacked.Path(), false);
  for (std::size_t n = 0; n < packed.size(); ++n) {
    EXPECT_TRUE(packed[n] == files[n]) << kDataFileNames[n];
  }
  // Record 11 has type 200, so no PNG is written for it. The four files came back equal all the
  // same, so the packer does without that picture.
  EXPECT_FALSE(fs::exists(unpacked.Path() / "picture-11.png")) << "a record of no picture";
}

// The accepted part covers what show.json needs: nesting, whole numbers, true, null, escapes and
// blanks around the value. The list of bad texts marks where the parser stops.
TEST(JsonTest, ReadsWhatShowJsonHoldsAndRefusesTheRestWithItsPlace) {
  const JsonValue value =
      ParseJson(" {\"a\": [1, -2, true, null], \"b\": \"x\\\"\\u0041\\n\", \"c\": {}}\n");
  ASSERT_EQ(value.kind, JsonValue::Kind::kObject);
  ASSERT_NE(value.Member("a"), nullptr);
  EXPECT_EQ(value.Member("a")->items.size(), 4u);
  EXPECT_EQ(value.Member("a")->items[1].number, -2);
  EXPECT_EQ(value.Member("b")->text, "x\"A\n");
  EXPECT_EQ(value.Member("z"), nullptr);
  // JsonQuoted and ParseJson must undo each other for the characters that need escaping: the
  // quote, the backslash and a control character.
  EXPECT_EQ(ParseJson(JsonQuoted("a\"\\\x01")).text, "a\"\\\x01");
  // In order: nothing at all, a missing colon, a trailing comma, a fraction, an exponent, an
  // escape beyond ASCII, an open string, text after the value, a number too large for 64 bits, and
  // 200 arrays opened and not closed.
  for (const std::string& bad :
       {std::string(), std::string("{\"a\" 1}"), std::string("[1,]"), std::string("1.5"),
        std::string("1e3"), std::string("\"\\u00e4\""), std::string("\"open"), std::string("[1] 2"),
        std::string("99999999999999999999"), std::string(200, '[')}) {
    // Cut to 20 characters, so that the 200 brackets do not fill the output of a failure.
    SCOPED_TRACE(bad.substr(0, 20));
    EXPECT_THROW(ParseJson(bad), JsonError);
  }
}

// --- Refusals ---

void WritePalettedPng(const fs::path& path, int width, int height,
                      const std::vector<std::uint8_t>& indices,
                      const std::vector<std::uint8_t>& rgb_palette) {
  // libpng's simplified interface wants the structure zeroed and its version set before anything
  // else is done with it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  // Three bytes make an entry, so 768 bytes give 256 colours and 51 bytes give 17. This is how a
  // test asks for a short palette.
  image.colormap_entries = static_cast<png_uint_32>(rgb_palette.size() / 3);
  // A row stride of 0 means rows without padding, and the call returns 0 on failure. ASSERT_NE
  // needs a function returning void and leaves only this helper, so the calling test goes on.
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, rgb_palette.data()),
            0);
}

void WriteGreyPng(const fs::path& path, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  // One byte a pixel and no colour map, hence the nullptr in the call below.
  const std::vector<std::uint8_t> grey(static_cast<std::size_t>(width * height), 7);
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, grey.data(), 0, nullptr), 0);
}

// The CRC that PNG puts after each chunk, worked out bit by bit: it starts from all ones and is
// inverted at the end, so that no bytes at all give 0.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t n = 0; n < count; ++n) {
    crc ^= bytes[n];
    // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the polynomial is
    // applied only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The PNG with its PLTE chunk holding one entry more than 256.
void GrowPaletteTo257(const fs::path& path) {
  // The PNG given must be indexed with a full palette of 256 entries: the walk below ends only at
  // a PLTE chunk, and 768 bytes are taken from it.
  std::vector<std::uint8_t> file = testing::ReadWholeFile(path.string());
  // The first chunk comes after the 8 bytes of the PNG signature.
  std::size_t at = 8;
  while (std::string(file.begin() + at + 4, file.begin() + at + 8) != "PLTE") {
    const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                               (std::size_t{file[at + 2]} << 8) | file[at + 3];
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC. The length counts the data
    // alone, hence the 12.
    at += 12 + length;
  }
  // The length is big-endian: 0x0303 is 771, which is 257 entries of 3 bytes.
  std::vector<std::uint8_t> chunk = {0, 0, 0x03, 0x03, 'P', 'L', 'T', 'E'};
  chunk.insert(chunk.end(), file.begin() + at + 8, file.begin() + at + 8 + 768);
  chunk.insert(chunk.end(), {0, 0, 0});
  // The CRC covers the type and the data but not the length, so the first 4 bytes are left out. It
  // has to be right, or the file would be refused as damaged and not for its colours.
  const std::uint32_t crc = Crc32(chunk.data() + 4, chunk.size() - 4);
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(std::uint8_t(crc >> shift));
  // The old chunk of 780 bytes makes way for one of 783 at the same place, since PLTE must stay
  // ahead of the image data.
  file.erase(file.begin() + at, file.begin() + at + 12 + 768);
  file.insert(file.begin() + at, chunk.begin(), chunk.end());
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before it is read again.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Replaces the first occurrence only. Text that is not found is reported with that text, which
// tells a changed layout of show.json from a reader that accepted a bad one.
void ReplaceInShowJson(const fs::path& folder, const std::string& from, const std::string& to) {
  const fs::path path = folder / "show.json";
  const std::vector<std::uint8_t> bytes = testing::ReadWholeFile(path.string());
  std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary) << text;
}

// One way to spoil an unpacked folder and the line that must come of it. `spoil` works on a copy
// and should break one thing only, so that the reason expected is the one met.
struct Refusal {
  const char* name;
  std::function<void(const fs::path& folder)> spoil;
  const char* file;    // the file the line names
  const char* reason;  // words of the line
};

// Unpacks the default show anew for each test. Tests spoil copies of clean_ and leave clean_
// itself alone; data_ keeps the packed files to compare with.
class ShowFolderRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDataFiles(DefaultShowFiles(), data_.Path());
    WriteShowFolder(ReadShowData(data_.Path()), clean_.Path());
  }
  ScratchFolder data_;
  ScratchFolder clean_;
};

// The list is built on the first call and shared. The test of the program uses entry 0 and expects
// picture-05.png in its message, so that entry has to stay first.
const std::vector<Refusal>& Refusals() {
  static const std::vector<Refusal> refusals = {
      {"an RGB picture",
       [](const fs::path& f) {
         // The size is right, so the kind of colour is the only thing left to refuse.
         const std::vector<std::uint8_t> rgb(320 * 200 * 3, 9);
         WriteRgbPng(f / "picture-05.png", 320, 200, rgb.data());
       },
       "picture-05.png", "is not indexed (it is RGB)"},
      {"a greyscale title", [](const fs::path& f) { WriteGreyPng(f / "title-2.png", 640, 480); },
       "title-2.png", "is not indexed (it is greyscale)"},
      {"more than 256 colours", [](const fs::path& f) { GrowPaletteTo257(f / "picture-01.png"); },
       "picture-01.png", "has 257 colours, more than 256"},
      {"a picture of the wrong size",
       [](const fs::path& f) {
         WritePalettedPng(f / "lightning-4.png", 320, 240, std::vector<std::uint8_t>(320 * 240),
                          std::vector<std::uint8_t>(768, 0));
       },
       "lightning-4.png", "is 320x240, not 320x200"},
      {"a title of a picture's size",
       [](const fs::path& f) {
         // title-1.png is already there, and copy_file would fail on it without the option to
         // overwrite.
         fs::copy_file(f / "picture-02.png", f / "title-1.png",
                       fs::copy_options::overwrite_existing);
       },
       "title-1.png", "is 320x200, not 640x480"},
      {"a level that is no widened 6-bit level",
       [](const fs::path& f) {
         std::vector<std::uint8_t> palette(768, 0);
         // Byte 22 is the green of entry 7, as 3 * 7 + 1. The value 0x81 is the 129 of the
         // message.
         palette[3 * 7 + 1] = 0x81;
         WritePalettedPng(f / "picture-09.png", 320, 200, std::vector<std::uint8_t>(64000, 7),
                          palette);
       },
       "picture-09.png", "palette entry 7 has green 129, which no 6-bit level widens to"},
      {"a pixel past a short palette",
       [](const fs::path& f) {
         std::vector<std::uint8_t> pixels(64000, 1);
         // A palette of 51 bytes has colours 0 to 16, so 17 is the first index past it. Offset 320
         // * 3 + 5 is column 5 of row 3.
         pixels[320 * 3 + 5] = 17;
         WritePalettedPng(f / "picture-11.png", 320, 200, pixels, std::vector<std::uint8_t>(51, 0));
       },
       "picture-11.png", "pixel (5, 3) is colour 17, past the palette's 17 colours"},
      {"a file that is no PNG",
       [](const fs::path& f) { std::ofstream(f / "picture-07.png") << "not a picture\n"; },
       "picture-07.png", "is not a PNG file"},
      {"a missing picture", [](const fs::path& f) { fs::remove(f / "lightning-7.png"); },
       "lightning-7.png", "cannot be read"},
      {"a module the player cannot load",
       [](const fs::path& f) { std::ofstream(f / "music.s3m") << "SCRM"; }, "music.s3m",
       "is not a module the player can load"},
      {"a file named outside the folder",
       [](const fs::path& f) {
         ReplaceInShowJson(f, "\"picture-06.png\"", "\"../picture-06.png\"");
       },
       "show.json", "must be a file name in the folder, not a path"},
      {"show.json that is not JSON",
       [](const fs::path& f) { ReplaceInShowJson(f, "\"titles\": [", "\"titles\" ["); },
       "show.json", "is not JSON: line 3, column 12: expected ':'"},
      {"a record type that contradicts palette_in_record",
       [](const fs::path& f) {
         // The index in the message counts from 0, so pictures[2] is the third entry of the list.
         ReplaceInShowJson(f, "\"record_type\": 2, \"palette_in_record\": false",
                           "\"record_type\": 2, \"palette_in_record\": true");
       },
       "show.json", "pictures[2]: record type 2 carries no palette"},
  };
  return refusals;
}

TEST_F(ShowFolderRefusalTest, EachIsOneLineNamingTheFileAndWhatIsWrong) {
  for (const Refusal& refusal : Refusals()) {
    SCOPED_TRACE(refusal.name);
    ScratchFolder folder;
    // Each case gets a fresh copy, or the damage of one would still be there for the next.
    fs::copy(clean_.Path(), folder.Path(), fs::copy_options::recursive);
    refusal.spoil(folder.Path());
    std::vector<std::string> warnings;
    try {
      ReadShowFolder(folder.Path(), warnings);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "packed";
    } catch (const ShowFolderRefusal& error) {
      const std::string line = error.what();
      // rfind with position 0 can match only at the start, so the line has to begin with the full
      // path of the file.
      EXPECT_EQ(line.rfind((folder.Path() / refusal.file).string() + ": ", 0), 0u) << line;
      EXPECT_NE(line.find(refusal.reason), std::string::npos) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

struct ProgramRun {
  int code = -1;
  std::string err;
};

// The arguments reach the shell unquoted and are split at blanks, so a folder's path must not hold
// any. Standard output is dropped and standard error is read back from a file.
ProgramRun RunAssets(const std::string& arguments) {
  ScratchFolder folder;
  const std::string err = (folder.Path() / "err.txt").string();
  const std::string command =
      std::string(VGASHOW_BINARY_DIR) + "/vgashow-assets " + arguments + " >/dev/null 2>" + err;
  const int status = std::system(command.c_str());
  const std::vector<std::uint8_t> bytes = testing::ReadWholeFile(err);
  // system returns a wait status, not an exit code. A program ended by a signal gives -1, and a
  // shell that cannot find the program gives 127, so neither passes for the 0 or 2 expected.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

TEST_F(ShowFolderRefusalTest, TheProgramSaysItInOneLineWithCode2AndWritesNothing) {
  ScratchFolder folder;
  fs::copy(clean_.Path(), folder.Path(), fs::copy_options::recursive);
  Refusals()[0].spoil(folder.Path());
  // A data folder with older files, which stay as they were.
  ScratchFolder out;
  std::ofstream(out.Path() / kTitleFileName) << "older";
  const ProgramRun run = RunAssets("--pack " + folder.Path().string() + " " + out.Path().string());
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("picture-05.png: is not indexed"), std::string::npos) << run.err;
  // One entry means that nothing was added beside the older file, not even a temporary one.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(testing::ReadWholeFile((out.Path() / kTitleFileName).string()) ==
              std::vector<std::uint8_t>({'o', 'l', 'd', 'e', 'r'}));

  // Missing folders, one folder too many and an unknown option. In "--pack --smallest a" the
  // option does not count as a folder, so one is still missing.
  for (const char* bad : {"--unpack", "--unpack a", "--pack a", "--pack --smallest a",
                          "--pack -x a", "--unpack a b c"}) {
    SCOPED_TRACE(bad);
    const ProgramRun bad_run = RunAssets(bad);
    EXPECT_EQ(bad_run.code, 2);
    EXPECT_EQ(std::count(bad_run.err.begin(), bad_run.err.end(), '\n'), 1) << bad_run.err;
  }

  // Unpacked and packed by the program, the show is the same files.
  ScratchFolder unpacked;
  ScratchFolder packed;
  EXPECT_EQ(RunAssets("--unpack " + data_.Path().string() + " " + unpacked.Path().string()).code,
            0);
  EXPECT_EQ(RunAssets("--pack " + unpacked.Path().string() + " " + packed.Path().string()).code, 0);
  EXPECT_TRUE(ReadDataFiles(packed.Path()) == ReadDataFiles(data_.Path()));
}

TEST_F(ShowFolderRefusalTest, APictureWithoutARecordPaletteWhosePaletteChangedIsWarnedOf) {
  ScratchFolder folder;
  fs::copy(clean_.Path(), folder.Path(), fs::copy_options::recursive);
  IndexedPng overlay = ReadIndexedPng(folder.Path() / "picture-03.png", 320, 200);
  // Byte 3 is the red of entry 1. The new value must be one that some 6-bit level widens to, or
  // the folder would be refused where only a warning is wanted.
  overlay.rgb_palette[3] = 0xFF;
  WritePalettedPng(folder.Path() / "picture-03.png", 320, 200, overlay.indices,
                   overlay.rgb_palette);
  std::vector<std::string> warnings;
  ReadShowFolder(folder.Path(), warnings);
  // Stops the test here if there is no warning, since the next line reads the first one.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("picture-03.png: its record carries no palette"), std::string::npos)
      << warnings[0];
}

// --- The change on the screen ---

TEST(ShowFolderRenderTest, AChangedPictureShowsInItsSceneAndNowhereElse) {
  const testing::FixtureShow fixture = testing::MakeFixtureShow();
  ScratchFolder data;
  fixture.WriteTo(data);
  ScratchFolder unpacked;
  WriteShowFolder(ReadShowData(data.Path()), unpacked.Path());
  // Record 5, the first picture of the scene shot at position 6 row 16: a
  // band of it in another colour.
  IndexedPng picture = ReadIndexedPng(unpacked.Path() / "picture-05.png", 320, 200);
  // Rows 50 to 59 over the full width. XOR with a value other than 0 changes every index, whatever
  // it was before.
  for (std::size_t n = 320 * 50; n < 320 * 60; ++n) {
    picture.indices[n] = static_cast<std::uint8_t>(picture.indices[n] ^ 0x55);
  }
  WritePalettedPng(unpacked.Path() / "picture-05.png", 320, 200, picture.indices,
                   picture.rgb_palette);
  std::vector<std::string> warnings;
  ScratchFolder changed;
  // Packed with the record types kept, so the changed band is the only difference meant between
  // the two shows.
  WriteDataFiles(ComposeDataFiles(ReadShowFolder(unpacked.Path(), warnings), false),
                 changed.Path());

  std::array<ScratchFolder, 2> shots;
  // Run 0 renders the original files and run 1 the changed ones, with the same shots. Console and
  // stop signal are made new for each run, so nothing carries over.
  for (int n = 0; n < 2; ++n) {
    RenderOptions options;
    options.data_dir = n == 0 ? data.Path() : changed.Path();
    options.quiet = true;
    options.shot_dir = shots[n].Path();
    for (const SheetMoment& moment : SheetMoments()) options.shots.push_back(moment.shot);
    RecordingConsole console;
    StopSignal stop;
    ASSERT_EQ(RenderShow(options, console, stop), 0);
  }
  for (const SheetMoment& moment : SheetMoments()) {
    // This has to match the names that RenderShow gives its shots: position 6, row 16 is
    // shot-6-16.png.
    const std::string name = "shot-" + std::to_string(moment.shot.position) + "-" +
                             std::to_string(moment.shot.row) + ".png";
    SCOPED_TRACE(name);
    const auto before = testing::ReadWholeFile((shots[0].Path() / name).string());
    const auto after = testing::ReadWholeFile((shots[1].Path() / name).string());
    // Two empty results would count as equal and pass for an unchanged scene.
    ASSERT_FALSE(before.empty());
    // The check goes both ways: the shots of scene 6 must differ, and those of all other scenes
    // must be the same to the byte.
    EXPECT_EQ(before == after, moment.scene != 6);
  }
}

}  // namespace
}  // namespace vgashow
