#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display.h"
#include "screen/palette.h"

namespace vgashow {

class PendingFileList;

inline constexpr std::size_t kScenePictureCount = 11;
inline constexpr std::size_t kLightningFrameCount = 7;

// A 640x480 title picture: its pixels and its palette at 6 bits a level.
struct TitleContent {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kTitleBytes, 0);
  Palette palette{};
};

// One record of a picture stream.
struct RecordContent {
  // The record's type byte: 0 to 9, or above 9 for the four-byte record
  // that decodes nothing (its pixels are then unused).
  std::uint8_t type = 9;
  // Code it in whichever type with the same palette carriage as `type`
  // gives the fewest bytes, instead of in `type` itself.
  bool smallest = false;
  FrameBuffer pixels{};
  // The record's own palette for a type that carries one; otherwise the
  // palette the picture is shown with (the record does not store it).
  Palette palette{};
};

// Everything the four data files hold, decoded.
struct ShowContent {
  std::array<TitleContent, 2> titles{};
  std::array<RecordContent, kScenePictureCount> pictures{};
  Palette lightning_palette{};
  std::array<RecordContent, kLightningFrameCount> lightning_frames{};
  std::vector<std::uint8_t> module;
};

// Whether a record type carries a palette of its own.
bool RecordCarriesPalette(std::uint8_t type);

// The palette each picture is shown with, as the show's script sets and
// replaces PicturePalette around the decodes: a record without a palette is
// shown with the last one loaded before it is uploaded (the zoom scroller's
// overlay with its source's, which is decoded after it), and the lightning
// frames with the palette in force once all seven are decoded.
struct ShownPalettes {
  std::array<Palette, kScenePictureCount> pictures{};
  Palette lightning_frames{};
};
ShownPalettes PalettesAsShown(const ShowContent& show);

// Decodes the four data files of `data_dir` as the show reads them. The
// pictures of records without a palette get the palette they are shown
// with. Throws std::runtime_error naming a file that cannot be opened.
ShowContent ReadShowData(const std::filesystem::path& data_dir);

// The file names a folder of the show is written with.
std::string TitleFileName(std::size_t title);
std::string PictureFileName(std::size_t picture);
std::string LightningFrameFileName(std::size_t frame);
inline constexpr const char* kLightningPaletteFileName = "lightning-palette.png";
inline constexpr const char* kMusicFileName = "music.s3m";
inline constexpr const char* kShowFileName = "show.json";

// The show.json that describes `show` with the names above: each file, its
// record type and where the show uses it.
std::string DescribeShow(const ShowContent& show);

// Writes `show` into `folder` (made if needed) as indexed PNGs of their own
// size, the module's bytes as music.s3m and show.json; each file under a
// temporary name (listed in `list` when given) until all are written.
// Throws std::runtime_error naming the file that could not be written.
void WriteShowFolder(const ShowContent& show, const std::filesystem::path& folder,
                     PendingFileList* list = nullptr);

// A folder that cannot become the show: the message is one line, naming
// the file and what is wrong with it.
class ShowFolderRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a folder as WriteShowFolder writes it, through its show.json. Every
// PNG must be indexed, of its place's size, with at most 256 colours, each
// level a 6-bit one widened (v << 2 | v >> 4); entries missing from a
// shorter palette are black. A picture whose record carries no palette adds
// a line to `warnings` when its palette is not the one it will be shown
// with. Throws ShowFolderRefusal.
ShowContent ReadShowFolder(const std::filesystem::path& folder, std::vector<std::string>& warnings);

// The four data files' bytes, in the order of kDataFileNames. With
// `smallest` every record is coded in its smallest form, whatever its type.
std::array<std::vector<std::uint8_t>, 4> ComposeDataFiles(const ShowContent& show, bool smallest);

// Writes the four files into `folder` (made if needed) under temporary
// names (listed in `list` when given) and renames them into place together
// once all are written. Throws std::runtime_error naming the file, leaving
// any older files as they were.
void WriteDataFiles(const std::array<std::vector<std::uint8_t>, 4>& files,
                    const std::filesystem::path& folder, PendingFileList* list = nullptr);

}  // namespace vgashow
