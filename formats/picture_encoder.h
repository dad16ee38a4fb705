#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "screen/palette.h"

namespace vgashow {

// How a picture record codes its pixels.
enum class PictureCoding { kEscape, kThreshold, kRaw };
// The order in which the pixels of a record are laid down: rows top to
// bottom, or columns left to right, each top to bottom.
enum class PixelOrder { kRows, kColumns };

// What record types 0 to 9 mean.
struct RecordLayout {
  PictureCoding coding = PictureCoding::kRaw;
  PixelOrder order = PixelOrder::kRows;
  bool carries_palette = false;
};

inline constexpr std::uint8_t kLastPictureType = 9;

// The layout of types 0 to 9; throws std::invalid_argument for any other.
RecordLayout LayoutOfType(std::uint8_t type);
// The type of a layout (raw records are always in rows).
std::uint8_t TypeOfLayout(const RecordLayout& layout);

// One record as the encoder would write it: its type, its marker (the
// escape value or threshold; 0 and unused for the other types) and its
// length in bytes.
struct PictureRecordChoice {
  std::uint8_t type = kLastPictureType;
  std::uint8_t marker = 0;
  std::size_t bytes = 0;
};

// The picture as a record of `type` with escape value or threshold
// `marker`: three zero bytes, the type, the marker (types 0 to 7), the
// palette (types 0, 1, 4, 5, 8) and the pixels. Types 10 to 255 give the
// four-byte record that decodes to nothing. Throws std::invalid_argument
// when a threshold cannot code the picture (a threshold of 255 leaves no
// way to write the value 255).
std::vector<std::uint8_t> EncodePictureRecord(const FrameBuffer& picture, const Palette& palette,
                                              std::uint8_t type, std::uint8_t marker = 0);

// The length EncodePictureRecord would give, without writing the record;
// 0 when the marker cannot code the picture.
std::size_t PictureRecordBytes(const FrameBuffer& picture, std::uint8_t type,
                               std::uint8_t marker = 0);

// The marker that makes the record of `type` shortest (the lowest of
// equals); 0 for the raw types.
PictureRecordChoice SmallestRecordOfType(const FrameBuffer& picture, std::uint8_t type);

// The shortest record of all: the coding, pixel order and marker that give
// the fewest bytes, among the types that carry a palette when
// `with_palette` is set and among those that do not otherwise. Ties go to
// the lower type, then the lower marker.
PictureRecordChoice SmallestPictureRecord(const FrameBuffer& picture, bool with_palette);

// The shortest record with the palette, or without one when `palette` is
// null.
std::vector<std::uint8_t> EncodeSmallestPictureRecord(const FrameBuffer& picture,
                                                      const Palette* palette);

}  // namespace vgashow
