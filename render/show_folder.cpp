/*
 * Converts a show between three forms: the data files, the ShowContent in memory, and a folder of
 * PNGs, a module and a show.json that describes them. ReadShowData and WriteShowFolder lead from
 * the data files to the folder, ReadShowFolder and ComposeDataFiles back again, with
 * WriteDataFiles to store the result. A picture record may lack a palette, so PalettesAsShown
 * replays the show's decodes to find the one in force; both readers call it once all the records
 * are in. Both writers put every file under a temporary name before they commit the first.
 */
#include "render/show_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include "data/channels.h"
#include "data/file_names.h"
#include "data/folder.h"
#include "formats/pcx_writer.h"
#include "formats/picture_encoder.h"
#include "music/module_check.h"
#include "pictures/picture_stream.h"
#include "pictures/title_picture.h"
#include "platform/error_text.h"
#include "platform/fatal.h"
#include "platform/pending_file.h"
#include "render/json_value.h"
#include "render/output_files.h"
#include "render/png_reader.h"
#include "render/png_writer.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

// 16 by 16 pixels make 256, one for each colour of the lightning palette's picture.
constexpr int kPaletteSide = 16;
constexpr int kShowFolderVersion = 1;
// The type a wish for "smallest, with a palette" or "without" is held as.
constexpr std::uint8_t kSmallestWithPalette = 0;
constexpr std::uint8_t kSmallestWithoutPalette = 2;

constexpr std::array<const char*, 2> kTitlePlaces{
    "scene 1, position 0: faded in from black as the music starts",
    "scene 4, position 3: faded in from black"};
// In the order of ShowContent's pictures: DescribeShow pairs the two by index, so an entry moved
// here would describe another picture.
constexpr std::array<const char*, kScenePictureCount> kPicturePlaces{
    "scene 2, position 1: out of white",
    "scene 3, position 2: shown at once, then the smoke burst on it",
    "scene 5, positions 4 and 5: laid over the zoom scroller, colour 0 transparent; shown "
    "with the next picture's palette",
    "scene 5, positions 4 and 5: the zoom scroller's source",
    "scene 6, position 6: out of white",
    "scene 6, position 6 from row 32: out of white",
    "scene 7, positions 7 and 8: turning colours, then the smoke burst on it",
    "scene 8, position 9: faded in, the smoke burst on it, a white flash",
    "scene 9, positions 10 to 13: the zoom pulse and the scatter zoom",
    "scene 11, position 16: faded in from black",
    "scene 12, position 17: out of white"};

// A memory the size of the 640x480 display behind the title loader's window.
class MemoryTitleWindow final : public TitleWindow {
 public:
  // Holds a reference, so the memory must outlive the window and keep its size while the loader
  // writes through it.
  explicit MemoryTitleWindow(std::vector<std::uint8_t>& memory) : memory_(memory) {}
  void MoveTo(std::uint16_t position) override { position_ = position; }
  std::uint8_t* Bytes() override {
    // A window that starts past the end has no bytes: null here, and a count of 0 below.
    return Start() < memory_.size() ? memory_.data() + Start() : nullptr;
  }
  std::size_t ByteCount() const override {
    // The last window is cut to what is left of the memory, so a write within the count stays
    // inside it.
    return Start() < memory_.size() ? std::min(kWindowBytes, memory_.size() - Start()) : 0;
  }

 private:
  // Positions count whole windows: position 1 starts kWindowBytes into the memory.
  std::size_t Start() const { return std::size_t{position_} * kWindowBytes; }
  std::vector<std::uint8_t>& memory_;
  std::uint16_t position_ = 0;
};

// Opens a data file for the readers, telling a missing or unreadable one
// in plain words (the readers' own failure is the show's run-time error).
void OpenDataFile(DataFile& file, const fs::path& folder, std::string_view name) {
  const fs::path path = folder / name;
  // Opened only to learn why a file cannot be read, while errno still tells it.
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    throw std::runtime_error("cannot read " + QuotedPath(path) + ": " + ErrorText(errno));
  }
  try {
    file.Open(name, folder);
  } catch (const FatalEnd& failure) {
    throw std::runtime_error("cannot read " + QuotedPath(path) + ": " + failure.Detail());
  }
}

// `picture_palette` is carried from one record to the next by the caller. A record without a
// palette of its own leaves record.palette as it was made, for ReadShowData to fill in once the
// palette in force is known.
RecordContent DecodeRecord(DataFile& file, Palette& picture_palette) {
  RecordContent record;
  record.type = DecodePicture(record.pixels, file, picture_palette);
  if (RecordCarriesPalette(record.type)) record.palette = picture_palette;
  return record;
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + QuotedPath(path) + ": " + ErrorText(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + QuotedPath(path));
  return bytes;
}

// Writes `bytes` to `path`, every step checked.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The pointer closes the file if something throws before the close below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) throw std::runtime_error("cannot write " + QuotedPath(path) + ": " + ErrorText(errno));
  // The flush brings out a write error that buffering would hide until later, such as a full disk.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                       std::fflush(file.get()) == 0;
  // Saved here, as fclose may change errno.
  const int error = errno;
  // The close stands first in the condition so that it also happens after a failed write;
  // release() keeps the pointer from closing the file a second time.
  if (std::fclose(file.release()) != 0 || !written) {
    throw std::runtime_error("cannot write " + QuotedPath(path) + ": " + ErrorText(error));
  }
}

void MakeFolder(const fs::path& folder) {
  // A folder that is already there is no error, so a show can be written over an older one.
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    throw std::runtime_error("cannot create " + QuotedPath(folder) + ": " + error.message());
}

// A set of files written under temporary names and renamed together.
class PendingFiles {
 public:
  explicit PendingFiles(PendingFileList* list) : list_(list) {}
  const fs::path& Add(const fs::path& target) {
    // Each PendingFile has its own place on the heap, so it does not move when the vector grows
    // and a path handed out earlier still refers to it.
    files_.push_back(std::make_unique<PendingFile>(target, list_));
    return files_.back()->Temporary();
  }
  // Runs `write` on the newest file, telling its failure by the target's name.
  template <typename Writer>
  void Write(const fs::path& target, Writer write) {
    const fs::path& temporary = Add(target);
    try {
      write(temporary);
    } catch (const std::runtime_error& failure) {
      throw std::runtime_error(files_.back()->InTermsOfTarget(failure.what()));
    }
  }
  void CommitAll() {
    // Files take their names in the order they were added. An exception before this call leaves
    // the whole set uncommitted.
    for (auto& file : files_) file->Commit();
  }

 private:
  PendingFileList* list_ = nullptr;
  std::vector<std::unique_ptr<PendingFile>> files_;
};

std::string RecordJson(const RecordContent& record, const std::string& file, const char* place) {
  std::string text = "{\"file\": ";
  // A type above kLastPictureType has no picture, so there is no file to name; ReadRecord does not
  // ask for one with such a type either.
  text += record.type <= kLastPictureType ? JsonQuoted(file) : "null";
  text += ", \"record_type\": " + std::to_string(record.type);
  text += ", \"palette_in_record\": ";
  text += RecordCarriesPalette(record.type) ? "true" : "false";
  if (place != nullptr) text += ", \"shown\": " + JsonQuoted(place);
  text += "}";
  return text;
}

// --- Reading a folder back ---

[[noreturn]] void Refuse(const fs::path& file, const std::string& what) {
  throw ShowFolderRefusal(file.string() + ": " + what);
}

// A file named in show.json: a plain name inside the folder, so that the
// file can never be one outside it.
fs::path NamedFile(const fs::path& folder, const fs::path& show_json, const JsonValue* name,
                   const std::string& field) {
  // A missing field arrives here as null and is refused with the same words as one of the wrong
  // kind.
  if (name == nullptr || name->kind != JsonValue::Kind::kString || name->text.empty()) {
    Refuse(show_json, field + " must name a file");
  }
  const std::string& text = name->text;
  // Both kinds of slash are refused, whatever the platform. A NUL is refused because the system's
  // file calls end a name there and would open another file than the one named.
  if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos || text == "." ||
      text == ".." || text.find('\0') != std::string::npos) {
    Refuse(show_json, field + " \"" + text + "\" must be a file name in the folder, not a path");
  }
  return folder / text;
}

// The PNG palette at 6 bits a level; missing entries are black.
Palette SixBitPalette(const fs::path& file, const std::vector<std::uint8_t>& rgb) {
  Palette palette{};
  static constexpr std::array<const char*, 3> kComponents{"red", "green", "blue"};
  // `n` counts levels, three to a colour: n = 7 is the green of entry 2. Levels beyond the size of
  // Palette are not looked at.
  for (std::size_t n = 0; n < rgb.size() && n < palette.size(); ++n) {
    // The low two bits are dropped and then checked by widening again: 130 gives level 32, which
    // widens to 130 and is accepted.
    const std::uint8_t level = static_cast<std::uint8_t>(rgb[n] >> 2);
    const std::uint8_t widened = WidenDacLevel(level);
    // Refused rather than rounded, so that a colour is not changed unnoticed. 131 also gives level
    // 32, and as 130 lies below it the other neighbour is level 33, or 134: the message offers 130
    // and 134. For 128 the neighbour is level 31, and the message offers 125 and 130.
    if (widened != rgb[n]) {
      const int next = widened < rgb[n] ? std::min(level + 1, 63) : std::max(level - 1, 0);
      const std::uint8_t other = WidenDacLevel(static_cast<std::uint8_t>(next));
      Refuse(file, "palette entry " + std::to_string(n / 3) + " has " + kComponents[n % 3] + " " +
                       std::to_string(rgb[n]) +
                       ", which no 6-bit level widens to (v << 2 | v >> 4); the nearest are " +
                       std::to_string(std::min(widened, other)) + " and " +
                       std::to_string(std::max(widened, other)));
    }
    palette[n] = level;
  }
  return palette;
}

// The whole of a file the folder names.
std::vector<std::uint8_t> ReadNamedFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Refuse(file, std::string("cannot be read: ") + ErrorText(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) Refuse(file, "cannot be read");
  return bytes;
}

IndexedPng ReadPng(const fs::path& file, int width, int height) {
  try {
    return ReadIndexedPng(file, width, height);
  } catch (const PngRefusal& refusal) {
    // Puts the file's path before the reader's reason. Refuse does not return, so no path leaves
    // this function without a value.
    Refuse(file, refusal.what());
  }
}

const JsonValue& ArrayOf(const JsonValue& show, const fs::path& show_json, const char* field,
                         std::size_t count) {
  const JsonValue* value = show.Member(field);
  // The count must match exactly: the callers index `items` up to the size of ShowContent's fixed
  // arrays without another check.
  if (value == nullptr || value->kind != JsonValue::Kind::kArray || value->items.size() != count) {
    Refuse(show_json,
           std::string(field) + " must be a list of " + std::to_string(count) + " entries");
  }
  return *value;
}

// Settles the record's type first, since the type decides whether there is a picture to read at
// all. `field` is the entry's place in show.json, such as "pictures[3]", and serves only the
// messages.
RecordContent ReadRecord(const fs::path& folder, const fs::path& show_json, const JsonValue& entry,
                         const std::string& field) {
  if (entry.kind != JsonValue::Kind::kObject) Refuse(show_json, field + " must be an object");
  RecordContent record;
  const JsonValue* type = entry.Member("record_type");
  const JsonValue* palette = entry.Member("palette_in_record");
  if (palette != nullptr && palette->kind != JsonValue::Kind::kBool) {
    Refuse(show_json, field + ": palette_in_record must be true or false");
  }
  if (type != nullptr && type->kind == JsonValue::Kind::kString && type->text == "smallest") {
    // A numbered type tells by itself whether a palette goes along; "smallest" does not, so the
    // entry has to say it.
    if (palette == nullptr) {
      Refuse(show_json, field + ": a smallest record needs palette_in_record");
    }
    record.smallest = true;
    // The type held here only answers whether the record carries a palette. The `smallest` flag is
    // what makes ComposeDataFiles choose the coding.
    record.type = palette->boolean ? kSmallestWithPalette : kSmallestWithoutPalette;
  } else if (type != nullptr && type->kind == JsonValue::Kind::kNumber && type->number >= 0 &&
             type->number <= 255) {
    record.type = static_cast<std::uint8_t>(type->number);
    // With a numbered type palette_in_record may be left out, but if given it must agree with the
    // type.
    if (palette != nullptr && palette->boolean != RecordCarriesPalette(record.type)) {
      Refuse(show_json, field + ": record type " + std::to_string(record.type) +
                            (palette->boolean ? " carries no palette" : " carries a palette") +
                            ", but palette_in_record says otherwise");
    }
  } else {
    Refuse(show_json, field + ": record_type must be 0 to 255 or \"smallest\"");
  }
  // No picture belongs to such a type, so the entry's "file" is not read and the pixels stay as
  // they were made.
  if (record.type > kLastPictureType) return record;
  const fs::path file = NamedFile(folder, show_json, entry.Member("file"), field + ".file");
  const IndexedPng png = ReadPng(file, kScreenWidth, kScreenHeight);
  std::copy(png.indices.begin(), png.indices.end(), record.pixels.begin());
  // Kept even when the record carries no palette: ReadShowFolder compares it with the palette in
  // force to warn of a difference.
  record.palette = SixBitPalette(file, png.rgb_palette);
  return record;
}

}  // namespace

bool RecordCarriesPalette(std::uint8_t type) {
  // The range is tested first, so LayoutOfType is asked only about picture types.
  return type <= kLastPictureType && LayoutOfType(type).carries_palette;
}

// Follows the one PicturePalette through the show in playing order, which is not the order of the
// data files: the lightning comes between the tenth scene picture and the one before it. A record
// with a palette replaces the current one and a record without leaves it, so if the first picture
// carries a palette and the second does not, both are shown with the first's.
ShownPalettes PalettesAsShown(const ShowContent& show) {
  ShownPalettes shown;
  // The first title's palette is in force until a picture brings its own.
  Palette picture_palette = show.titles[0].palette;
  auto decode = [&picture_palette](const RecordContent& record) {
    if (RecordCarriesPalette(record.type)) picture_palette = record.palette;
  };
  const auto& pictures = show.pictures;
  decode(pictures[0]);
  shown.pictures[0] = picture_palette;
  decode(pictures[1]);
  shown.pictures[1] = picture_palette;
  // The second title's palette, then the overlay and the source are both
  // decoded before the upload.
  picture_palette = show.titles[1].palette;
  decode(pictures[2]);
  decode(pictures[3]);
  // The source is decoded last, so if both records carry a palette, its palette is the one for
  // both.
  shown.pictures[2] = picture_palette;
  shown.pictures[3] = picture_palette;
  // Nothing resets the palette between these four, so each may inherit from the one before.
  for (std::size_t n = 4; n < 8; ++n) {
    decode(pictures[n]);
    shown.pictures[n] = picture_palette;
  }
  // The white flash after the eighth picture leaves PicturePalette black.
  picture_palette = Palette{};
  decode(pictures[8]);
  shown.pictures[8] = picture_palette;
  picture_palette = show.lightning_palette;
  // The frames share one result: the palette of the last frame that carries one, or else the
  // lightning file's own.
  for (const RecordContent& frame : show.lightning_frames) decode(frame);
  shown.lightning_frames = picture_palette;
  // Without a palette of its own this picture inherits the one the lightning left behind.
  decode(pictures[9]);
  shown.pictures[9] = picture_palette;
  // The last scene blacks PicturePalette before its decode.
  picture_palette = Palette{};
  decode(pictures[10]);
  shown.pictures[10] = picture_palette;
  return shown;
}

// Reads each data file from front to back, so the order of the loops is the order of the contents.
// The palettes of records that carry none are filled in at the end, as the one in force may come
// from another file.
ShowContent ReadShowData(const fs::path& data_dir) {
  ShowContent show;
  {
    DataFile titles;
    OpenDataFile(titles, data_dir, kTitleFileName);
    for (TitleContent& title : show.titles) {
      // The loader writes straight into the title's pixels through this window, so they need their
      // full size beforehand.
      MemoryTitleWindow window(title.pixels);
      std::uint16_t title_bank = 0;
      Palettes palettes;
      LoadTitlePicture(titles, window, title_bank, palettes);
      title.palette = palettes.picture_palette;
    }
  }
  {
    DataFile pictures;
    OpenDataFile(pictures, data_dir, kPictureFileName);
    Palette picture_palette{};
    for (RecordContent& record : show.pictures) record = DecodeRecord(pictures, picture_palette);
  }
  {
    DataFile lightning;
    OpenDataFile(lightning, data_dir, kLightningFileName);
    // The palette's raw levels stand before the first frame, and ComposeDataFiles puts them there
    // again.
    for (std::uint8_t& level : show.lightning_palette) level = ReadDataByte(lightning);
    Palette picture_palette = show.lightning_palette;
    for (RecordContent& frame : show.lightning_frames) {
      frame = DecodeRecord(lightning, picture_palette);
    }
  }
  show.module = ReadWholeFile(ModuleFileIn(data_dir));
  const ShownPalettes shown = PalettesAsShown(show);
  for (std::size_t n = 0; n < show.pictures.size(); ++n) {
    // Gives the PNG the colours the show has at that point. The type stays the same and still says
    // that the record has no palette, and an unedited folder raises no warning over it when read
    // back.
    if (!RecordCarriesPalette(show.pictures[n].type)) show.pictures[n].palette = shown.pictures[n];
  }
  for (RecordContent& frame : show.lightning_frames) {
    if (!RecordCarriesPalette(frame.type)) frame.palette = shown.lightning_frames;
  }
  return show;
}

std::string TitleFileName(std::size_t title) {
  return "title-" + std::to_string(title + 1) + ".png";
}

std::string PictureFileName(std::size_t picture) {
  char name[32];
  // Index 0 gives "picture-01.png" and index 10 "picture-11.png"; the two digits keep the names in
  // order when sorted.
  std::snprintf(name, sizeof name, "picture-%02zu.png", picture + 1);
  return name;
}

std::string LightningFrameFileName(std::size_t frame) {
  return "lightning-" + std::to_string(frame + 1) + ".png";
}

// Writes the fields that ReadShowFolder looks up, so a name changed here must change there too.
// The "shown" texts are for the person who edits the folder and are not read back. Each list puts
// a comma after an entry unless it is the last, as JSON allows none there.
std::string DescribeShow(const ShowContent& show) {
  std::string text = "{\n  \"vgashow_show\": " + std::to_string(kShowFolderVersion) + ",\n";
  text += "  \"titles\": [\n";
  for (std::size_t n = 0; n < show.titles.size(); ++n) {
    text += "    {\"file\": " + JsonQuoted(TitleFileName(n)) +
            ", \"shown\": " + JsonQuoted(kTitlePlaces[n]) + "}";
    text += n + 1 < show.titles.size() ? ",\n" : "\n";
  }
  text += "  ],\n  \"pictures\": [\n";
  for (std::size_t n = 0; n < show.pictures.size(); ++n) {
    text += "    " + RecordJson(show.pictures[n], PictureFileName(n), kPicturePlaces[n]);
    text += n + 1 < show.pictures.size() ? ",\n" : "\n";
  }
  text += "  ],\n  \"lightning_palette\": " + JsonQuoted(kLightningPaletteFileName) + ",\n";
  text += "  \"lightning_frames\": [\n";
  for (std::size_t n = 0; n < show.lightning_frames.size(); ++n) {
    const std::string place =
        "scene 10, positions 14 and 15: lightning frame " + std::to_string(n + 1);
    text += "    " + RecordJson(show.lightning_frames[n], LightningFrameFileName(n), place.c_str());
    text += n + 1 < show.lightning_frames.size() ? ",\n" : "\n";
  }
  text += "  ],\n  \"music\": " + JsonQuoted(kMusicFileName) + "\n}\n";
  return text;
}

// Writes every file under a temporary name and commits only at the end, so a failure on the way
// does not leave new pictures beside an old show.json.
void WriteShowFolder(const ShowContent& show, const fs::path& folder, PendingFileList* list) {
  MakeFolder(folder);
  PendingFiles files(list);
  for (std::size_t n = 0; n < show.titles.size(); ++n) {
    files.Write(folder / TitleFileName(n), [&](const fs::path& path) {
      WriteIndexedPng(path, kTitleWidth, kTitleHeight, show.titles[n].pixels.data(),
                      WidenPalette(show.titles[n].palette));
    });
  }
  auto write_record = [&files, &folder](const RecordContent& record, const std::string& name) {
    // Has no picture to write; DescribeShow gives such a record a null file.
    if (record.type > kLastPictureType) return;
    files.Write(folder / name, [&](const fs::path& path) {
      WriteIndexedPng(path, kScreenWidth, kScreenHeight, record.pixels.data(),
                      WidenPalette(record.palette));
    });
  };
  for (std::size_t n = 0; n < show.pictures.size(); ++n) {
    write_record(show.pictures[n], PictureFileName(n));
  }
  files.Write(folder / kLightningPaletteFileName, [&](const fs::path& path) {
    std::array<std::uint8_t, kPaletteSide * kPaletteSide> swatches{};
    // Pixel n has colour n, so the picture shows the palette in rows of 16: colour 35 is in row 2,
    // column 3, both counted from 0.
    for (std::size_t n = 0; n < swatches.size(); ++n) swatches[n] = static_cast<std::uint8_t>(n);
    WriteIndexedPng(path, kPaletteSide, kPaletteSide, swatches.data(),
                    WidenPalette(show.lightning_palette));
  });
  for (std::size_t n = 0; n < show.lightning_frames.size(); ++n) {
    write_record(show.lightning_frames[n], LightningFrameFileName(n));
  }
  files.Write(folder / kMusicFileName,
              [&](const fs::path& path) { WriteBytes(path, show.module); });
  // Added last, and so committed after the files it names.
  files.Write(folder / kShowFileName, [&](const fs::path& path) {
    const std::string text = DescribeShow(show);
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  });
  files.CommitAll();
}

// Checks the folder while it reads it and stops at the first thing it refuses, naming the file or
// the field. A palette that will not be shown is not refused but added to `warnings`, as the show
// can still be built.
ShowContent ReadShowFolder(const fs::path& folder, std::vector<std::string>& warnings) {
  const fs::path show_json = folder / kShowFileName;
  const std::vector<std::uint8_t> json_bytes = ReadNamedFile(show_json);
  JsonValue description;
  try {
    description = ParseJson(
        std::string_view(reinterpret_cast<const char*>(json_bytes.data()), json_bytes.size()));
  } catch (const JsonError& error) {
    Refuse(show_json, std::string("is not JSON: ") + error.what());
  }
  const JsonValue* version = description.Member("vgashow_show");
  // Just the one version is accepted, as the fields below are read the way that version lays them
  // out.
  if (version == nullptr || version->kind != JsonValue::Kind::kNumber ||
      version->number != kShowFolderVersion) {
    Refuse(show_json, "vgashow_show must be " + std::to_string(kShowFolderVersion));
  }
  ShowContent show;
  const JsonValue& titles = ArrayOf(description, show_json, "titles", show.titles.size());
  for (std::size_t n = 0; n < show.titles.size(); ++n) {
    const std::string field = "titles[" + std::to_string(n) + "]";
    const fs::path file =
        NamedFile(folder, show_json, titles.items[n].Member("file"), field + ".file");
    const IndexedPng png = ReadPng(file, kTitleWidth, kTitleHeight);
    show.titles[n].pixels = png.indices;
    show.titles[n].palette = SixBitPalette(file, png.rgb_palette);
  }
  const JsonValue& pictures = ArrayOf(description, show_json, "pictures", show.pictures.size());
  for (std::size_t n = 0; n < show.pictures.size(); ++n) {
    show.pictures[n] =
        ReadRecord(folder, show_json, pictures.items[n], "pictures[" + std::to_string(n) + "]");
  }
  {
    const fs::path file =
        NamedFile(folder, show_json, description.Member("lightning_palette"), "lightning_palette");
    // Only the palette of this picture counts; which pixel has which colour makes no difference.
    show.lightning_palette =
        SixBitPalette(file, ReadPng(file, kPaletteSide, kPaletteSide).rgb_palette);
  }
  const JsonValue& frames =
      ArrayOf(description, show_json, "lightning_frames", show.lightning_frames.size());
  for (std::size_t n = 0; n < show.lightning_frames.size(); ++n) {
    show.lightning_frames[n] = ReadRecord(folder, show_json, frames.items[n],
                                          "lightning_frames[" + std::to_string(n) + "]");
  }
  const fs::path music = NamedFile(folder, show_json, description.Member("music"), "music");
  show.module = ReadNamedFile(music);
  if (!ModuleFileLoadable(show.module)) Refuse(music, "is not a module the player can load");

  // Has to wait until the titles, the pictures and the lightning are all read, since a palette can
  // pass from any of them to a later picture.
  const ShownPalettes shown = PalettesAsShown(show);
  auto check_shown = [&](const RecordContent& record, const Palette& palette,
                         const JsonValue& entry) {
    // A record that carries its palette is shown with it, and one without a picture has no colours
    // to compare.
    if (record.type > kLastPictureType || RecordCarriesPalette(record.type)) return;
    // The whole palettes are compared, so a difference in a colour that no pixel uses raises the
    // warning too.
    if (record.palette == palette) return;
    // Not null here: ReadRecord has already refused a picture entry that names no file.
    const JsonValue* name = entry.Member("file");
    warnings.push_back((folder / name->text).string() +
                       ": its record carries no palette, so it is shown with the palette in "
                       "force there, not its own (give it \"palette_in_record\": true and "
                       "\"record_type\": \"smallest\" to keep its own)");
  };
  for (std::size_t n = 0; n < show.pictures.size(); ++n) {
    check_shown(show.pictures[n], shown.pictures[n], pictures.items[n]);
  }
  for (std::size_t n = 0; n < show.lightning_frames.size(); ++n) {
    check_shown(show.lightning_frames[n], shown.lightning_frames, frames.items[n]);
  }
  return show;
}

// Builds the four files in memory, in the order of kDataFileNames: titles, pictures, lightning,
// music. WriteDataFiles pairs contents and names by that index, so the two orders must stay the
// same.
std::array<std::vector<std::uint8_t>, 4> ComposeDataFiles(const ShowContent& show, bool smallest) {
  std::array<std::vector<std::uint8_t>, 4> files;
  for (const TitleContent& title : show.titles) {
    const std::vector<std::uint8_t> pcx =
        WritePcx(kTitleWidth, kTitleHeight, title.pixels, WidenPalette(title.palette));
    // The two titles stand one after the other in a single file, from which ReadShowData loads
    // them in turn.
    files[0].insert(files[0].end(), pcx.begin(), pcx.end());
  }
  auto append = [smallest](std::vector<std::uint8_t>& file, const RecordContent& record) {
    std::vector<std::uint8_t> bytes;
    // Tested before `smallest`: such a type has no picture to code in another way, so it keeps its
    // number even when the smallest files are asked for.
    if (record.type > kLastPictureType) {
      bytes = EncodePictureRecord(record.pixels, record.palette, record.type);
    } else if (smallest || record.smallest) {
      // The type may change here, but not whether the record has a palette: a null palette asks
      // for a record without one, so the picture still inherits the palette in force.
      bytes = EncodeSmallestPictureRecord(
          record.pixels, RecordCarriesPalette(record.type) ? &record.palette : nullptr);
    } else {
      // The record keeps its type, and the choice only supplies the marker that makes it smallest
      // within that type.
      const PictureRecordChoice choice = SmallestRecordOfType(record.pixels, record.type);
      bytes = EncodePictureRecord(record.pixels, record.palette, record.type, choice.marker);
    }
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  for (const RecordContent& record : show.pictures) append(files[1], record);
  // The raw palette has to come before the frames, where ReadShowData takes it from.
  files[2].assign(show.lightning_palette.begin(), show.lightning_palette.end());
  for (const RecordContent& frame : show.lightning_frames) append(files[2], frame);
  files[3] = show.module;
  return files;
}

void WriteDataFiles(const std::array<std::vector<std::uint8_t>, 4>& files, const fs::path& folder,
                    PendingFileList* list) {
  MakeFolder(folder);
  PendingFiles pending(list);
  for (std::size_t n = 0; n < files.size(); ++n) {
    pending.Write(folder / kDataFileNames[n],
                  [&](const fs::path& path) { WriteBytes(path, files[n]); });
  }
  // Reached only when all four files are written, so a failed write leaves the old data files in
  // place.
  pending.CommitAll();
}

}  // namespace vgashow
