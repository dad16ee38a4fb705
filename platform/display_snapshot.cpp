/*
 * Copies published views into snapshots, compares them without copying, and turns palette indices
 * into output pixels. Take and Shows read a view through the same check, so they agree on what
 * counts as blank. For output, the DAC is converted once into 256 ready words, and each pixel is
 * then a single lookup.
 */
#include "platform/display_snapshot.h"

#include <algorithm>
#include <cstring>

namespace vgashow {
namespace {

// A view as a snapshot reads it: its pixels when their size matches the
// mode's picture, else none and text mode.
struct CheckedView {
  VideoMode mode = VideoMode::kText;
  int width = 0;
  int height = 0;
  const std::uint8_t* pixels = nullptr;
  std::size_t bytes = 0;
};

CheckedView Check(const DisplayFrameView& view) {
  // Sizes are widened before multiplying so that the product is not formed in int; a zero or
  // negative side counts as no bytes.
  const std::size_t bytes =
      (view.width > 0 && view.height > 0)
          ? static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height)
          : 0;
  // A buffer longer than width * height passes, and only its first width * height bytes are used.
  const bool picture = view.mode != VideoMode::kText && view.pixels != nullptr && bytes > 0 &&
                       bytes <= view.pixel_bytes;
  if (!picture) return {};
  return {view.mode, view.width, view.height, view.pixels, bytes};
}

bool SameDac(const DacLevels& held, const DacLevels* given) {
  if (given == nullptr) {
    // Take stores a missing DAC as zeros, so a missing one equals only an all-zero DAC.
    return std::all_of(held.begin(), held.end(), [](std::uint8_t level) { return level == 0; });
  }
  return held == *given;
}

}  // namespace

void DisplaySnapshot::Take(const DisplayFrameView& view) {
  const CheckedView checked = Check(view);
  mode = checked.mode;
  width = checked.width;
  height = checked.height;
  if (view.dac != nullptr) {
    dac = *view.dac;
  } else {
    dac.fill(0);
  }
  pixels.assign(checked.pixels, checked.pixels + checked.bytes);
}

bool DisplaySnapshot::Shows(const DisplayFrameView& view) const {
  const CheckedView checked = Check(view);
  // The sizes are compared before the bytes so that memcmp stays inside both buffers, and it is
  // skipped for blank pictures, whose pointer is null.
  return mode == checked.mode && width == checked.width && height == checked.height &&
         SameDac(dac, view.dac) && pixels.size() == checked.bytes &&
         (checked.bytes == 0 || std::memcmp(pixels.data(), checked.pixels, checked.bytes) == 0);
}

DacWords DacToWords(const DacLevels& dac, const PixelLayout& layout) {
  const std::size_t used = static_cast<std::size_t>(std::clamp(layout.bytes_per_pixel, 0, 4));
  DacWords words{};
  for (std::size_t index = 0; index < words.size(); ++index) {
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t at = 0; at < used; ++at) {
      const PixelByte kind = layout.bytes[at];
      // The colour kinds number 0 to 2, which is also their offset in a DAC entry. A level of 42
      // widens to 170, and 63 to 255.
      bytes[at] = kind == PixelByte::kFiller
                      ? layout.filler
                      : WidenDacLevel(dac[index * 3 + static_cast<std::size_t>(kind)]);
    }
    // Bytes in memory order, whatever the machine's byte order.
    std::memcpy(&words[index], bytes.data(), bytes.size());
  }
  return words;
}

void IndicesToWords(const std::uint8_t* indices, int width, int height, const DacWords& words,
                    std::uint8_t* out, std::ptrdiff_t pitch) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      // Four bytes are written per pixel even for a three-byte layout; memcpy lets rows start at
      // any alignment.
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &words[*indices++], 4);
    }
  }
}

}  // namespace vgashow
