#include "platform/sharp_scale.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace vgashow {
namespace {

// Bounds the enlargement that keeps small scales crisp, so the enlarged
// picture stays within a few times the window.
constexpr int kMaxPreScale = 4;

// Blend weights count in 1/65536; the horizontal pass keeps 8 bits of
// fraction per channel, so the two passes together stay within half a
// level of the exact blend before the final rounding.
constexpr int kWeightBits = 16;
constexpr std::uint32_t kWeightOne = 1u << kWeightBits;
constexpr int kRowFractionBits = 8;

// One horizontally scaled source row, kept while output rows use it.
struct ScaledRow {
  int source_row = -1;
  std::vector<std::uint16_t> levels;
};

// The vertical pass works in unrolled blocks of a fixed length, which keeps
// it fast also where the optimiser leaves loops of unknown length alone (GCC
// at -O2; -O3 vectorises them), and finishes the row's tail one level at a
// time.
constexpr std::size_t kBlock = 16;

// A scaled row's levels rounded to 8 bits.
void RoundRow(const std::uint16_t* levels, std::uint8_t* out, std::size_t count) {
  constexpr std::uint32_t kHalf = 1u << (kRowFractionBits - 1);
  const auto round = [](std::uint32_t level) {
    return static_cast<std::uint8_t>((level + kHalf) >> kRowFractionBits);
  };
  std::size_t n = 0;
  for (; n + kBlock <= count; n += kBlock) {
#pragma GCC unroll 16
    for (std::size_t k = 0; k < kBlock; ++k) out[n + k] = round(levels[n + k]);
  }
  for (; n < count; ++n) out[n] = round(levels[n]);
}

// Two scaled rows blended, `b` weighted `weight` / 65536, rounded to 8 bits.
void BlendRows(const std::uint16_t* a, const std::uint16_t* b, std::uint32_t weight,
               std::uint8_t* out, std::size_t count) {
  constexpr int kShift = kWeightBits + kRowFractionBits;
  constexpr std::uint32_t kHalf = 1u << (kShift - 1);
  const std::uint32_t wa = kWeightOne - weight;
  const auto blend = [wa, weight](std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>((x * wa + y * weight + kHalf) >> kShift);
  };
  std::size_t n = 0;
  for (; n + kBlock <= count; n += kBlock) {
#pragma GCC unroll 16
    for (std::size_t k = 0; k < kBlock; ++k) out[n + k] = blend(a[n + k], b[n + k]);
  }
  for (; n < count; ++n) out[n] = blend(a[n], b[n]);
}

}  // namespace

PixelRect FitFourByThree(int window_width, int window_height) {
  if (window_width <= 0 || window_height <= 0) return {};
  PixelRect area;
  if (std::int64_t{window_width} * 3 >= std::int64_t{window_height} * 4) {
    area.height = window_height;
    area.width = static_cast<int>((std::int64_t{window_height} * 4 + 1) / 3);
  } else {
    area.width = window_width;
    area.height = static_cast<int>((std::int64_t{window_width} * 3 + 2) / 4);
  }
  area.x = (window_width - area.width) / 2;
  area.y = (window_height - area.height) / 2;
  return area;
}

int PreScaleFactor(int source, int target) {
  if (source <= 0 || target <= source) return 1;
  const int covering = (target + source - 1) / source;
  const int gap = target - source;
  const int centre_safe = (target + gap - 1) / gap;
  return std::max(covering, std::min(centre_safe, kMaxPreScale));
}

// ---- SharpScaler ----

SharpScaler::SharpScaler(int source_width, int source_height, int target_width, int target_height)
    : source_width_(source_width),
      source_height_(source_height),
      target_width_(target_width),
      target_height_(target_height) {
  if (source_width < 1 || source_height < 1 || target_width < 1 || target_height < 1) {
    throw std::invalid_argument("SharpScaler: every picture side must be at least 1 pixel");
  }
  area_ = FitFourByThree(target_width, target_height);
  columns_ = Taps(source_width, area_.width);
  rows_ = Taps(source_height, area_.height);
}

// Target pixel i has its centre at i + 0.5; on the enlarged picture of
// `enlarged` texels that is texel coordinate u = (i + 0.5) * enlarged /
// target - 0.5, which linear filtering splits between texels floor(u) and
// floor(u) + 1, both clamped to the picture. Worked out in whole numbers as
// u * 2 * target, so scales by whole factors come out exact.
std::vector<SharpScaler::Tap> SharpScaler::Taps(int source, int target) {
  const int factor = PreScaleFactor(source, target);
  const std::int64_t enlarged = std::int64_t{source} * factor;
  const std::int64_t denominator = std::int64_t{target} * 2;
  std::vector<Tap> taps(static_cast<std::size_t>(target));
  for (int i = 0; i < target; ++i) {
    const std::int64_t numerator = (std::int64_t{i} * 2 + 1) * enlarged - target;
    std::int64_t texel = 0;
    std::int64_t weight = 0;
    if (numerator > 0) {
      texel = numerator / denominator;
      weight = ((numerator % denominator) * kWeightOne + target) / denominator;
      if (weight == kWeightOne) {
        ++texel;
        weight = 0;
      }
    }
    const std::int64_t first = std::min(texel, enlarged - 1);
    const std::int64_t second = std::min(texel + 1, enlarged - 1);
    Tap& tap = taps[static_cast<std::size_t>(i)];
    // Nearest-pixel enlargement: enlarged texel t shows source pixel t / factor.
    tap.first = static_cast<int>(first / factor);
    tap.second = static_cast<int>(second / factor);
    tap.weight = tap.first == tap.second ? 0 : static_cast<std::uint32_t>(weight);
  }
  return taps;
}

void SharpScaler::Scale(const std::uint8_t* indices, const DacLevels& dac,
                        std::uint8_t* rgb) const {
  std::array<std::uint8_t, kDacBytes> colours{};
  for (std::size_t n = 0; n < kDacBytes; ++n) colours[n] = WidenDacLevel(dac[n]);

  const auto source_width = static_cast<std::size_t>(source_width_);
  const auto target_row_bytes = static_cast<std::size_t>(target_width_) * 3;
  const auto area_bytes = static_cast<std::size_t>(area_.width) * 3;
  const auto left_bytes = static_cast<std::size_t>(area_.x) * 3;
  const std::size_t right_bytes = target_row_bytes - left_bytes - area_bytes;

  std::vector<std::uint8_t> source_rgb(source_width * 3);
  std::array<ScaledRow, 2> cache;
  for (ScaledRow& row : cache) row.levels.resize(area_bytes);

  // The horizontal pass over one source row: its colours through the DAC,
  // blended across to the area's width, with 8 bits of fraction.
  const auto scale_row = [&](int source_row, ScaledRow& out) {
    const std::uint8_t* row_indices = indices + static_cast<std::size_t>(source_row) * source_width;
    for (std::size_t x = 0; x < source_width; ++x) {
      std::memcpy(&source_rgb[x * 3], &colours[static_cast<std::size_t>(row_indices[x]) * 3], 3);
    }
    std::uint16_t* levels = out.levels.data();
    for (const Tap& tap : columns_) {
      const std::uint8_t* a = &source_rgb[static_cast<std::size_t>(tap.first) * 3];
      const std::uint8_t* b = &source_rgb[static_cast<std::size_t>(tap.second) * 3];
      const std::uint32_t wb = tap.weight;
      if (wb == 0) {
        // Whole-factor axes and picture-pixel centres: no blend.
        levels[0] = static_cast<std::uint16_t>(a[0] << kRowFractionBits);
        levels[1] = static_cast<std::uint16_t>(a[1] << kRowFractionBits);
        levels[2] = static_cast<std::uint16_t>(a[2] << kRowFractionBits);
        levels += 3;
        continue;
      }
      const std::uint32_t wa = kWeightOne - wb;
      constexpr std::uint32_t kHalf = 1u << (kWeightBits - kRowFractionBits - 1);
      constexpr int kShift = kWeightBits - kRowFractionBits;
      levels[0] = static_cast<std::uint16_t>((a[0] * wa + b[0] * wb + kHalf) >> kShift);
      levels[1] = static_cast<std::uint16_t>((a[1] * wa + b[1] * wb + kHalf) >> kShift);
      levels[2] = static_cast<std::uint16_t>((a[2] * wa + b[2] * wb + kHalf) >> kShift);
      levels += 3;
    }
    out.source_row = source_row;
  };
  // The scaled row for `source_row`, made in a slot not holding `keep`.
  const auto fetch = [&](int source_row, int keep) -> const std::uint16_t* {
    for (ScaledRow& row : cache) {
      if (row.source_row == source_row) return row.levels.data();
    }
    ScaledRow& slot = cache[0].source_row == keep ? cache[1] : cache[0];
    scale_row(source_row, slot);
    return slot.levels.data();
  };

  for (int y = 0; y < target_height_; ++y) {
    std::uint8_t* out = rgb + static_cast<std::size_t>(y) * target_row_bytes;
    if (y < area_.y || y >= area_.y + area_.height) {
      std::memset(out, 0, target_row_bytes);
      continue;
    }
    std::memset(out, 0, left_bytes);
    std::memset(out + left_bytes + area_bytes, 0, right_bytes);
    std::uint8_t* picture = out + left_bytes;
    const Tap& tap = rows_[static_cast<std::size_t>(y - area_.y)];
    const std::uint16_t* a = fetch(tap.first, tap.second);
    if (tap.weight == 0) {
      RoundRow(a, picture, area_bytes);
    } else {
      BlendRows(a, fetch(tap.second, tap.first), tap.weight, picture, area_bytes);
    }
  }
}

}  // namespace vgashow
