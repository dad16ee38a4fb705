#include "screen/sharp_scale.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One source row as output words, kept while output rows blend it.
struct ScaledWords {
  int source_row = -1;
  std::vector<std::uint8_t> bytes;
};

#if defined(__SSE2__)
// Eight 16-bit lanes blended as (x * wa + y * wb + half) >> kShift in 32-bit
// sums, each product put together from its low and high 16 bits (both
// weights fit 16 bits), packed back to 16 bits.
template <int kShift>
__m128i BlendLanes(__m128i x, __m128i y, __m128i weight_a, __m128i weight_b, __m128i half) {
  const __m128i x_low = _mm_mullo_epi16(x, weight_a);
  const __m128i x_high = _mm_mulhi_epu16(x, weight_a);
  const __m128i y_low = _mm_mullo_epi16(y, weight_b);
  const __m128i y_high = _mm_mulhi_epu16(y, weight_b);
  const __m128i first =
      _mm_add_epi32(_mm_unpacklo_epi16(x_low, x_high), _mm_unpacklo_epi16(y_low, y_high));
  const __m128i second =
      _mm_add_epi32(_mm_unpackhi_epi16(x_low, x_high), _mm_unpackhi_epi16(y_low, y_high));
  return _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(first, half), kShift),
                         _mm_srli_epi32(_mm_add_epi32(second, half), kShift));
}
#endif

// A scaled row's levels rounded to 8 bits.
void RoundRow(const std::uint16_t* levels, std::uint8_t* out, std::size_t count) {
  constexpr std::uint32_t kHalf = 1u << (kRowFractionBits - 1);
  std::size_t n = 0;
#if defined(__SSE2__)
  // Levels are at most 255 << 8, so adding the half stays within 16 bits.
  const __m128i half = _mm_set1_epi16(static_cast<short>(kHalf));
  for (; n + 16 <= count; n += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + n));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + n + 8));
    const __m128i rounded_low = _mm_srli_epi16(_mm_add_epi16(low, half), kRowFractionBits);
    const __m128i rounded_high = _mm_srli_epi16(_mm_add_epi16(high, half), kRowFractionBits);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                     _mm_packus_epi16(rounded_low, rounded_high));
  }
#endif
  for (; n < count; ++n)
    out[n] = static_cast<std::uint8_t>((levels[n] + kHalf) >> kRowFractionBits);
}

// Two scaled rows blended, `b` weighted `weight` / 65536 (1 to 65535),
// rounded to 8 bits.
void BlendRows(const std::uint16_t* a, const std::uint16_t* b, std::uint32_t weight,
               std::uint8_t* out, std::size_t count) {
  constexpr int kShift = kWeightBits + kRowFractionBits;
  constexpr std::uint32_t kHalf = 1u << (kShift - 1);
  const std::uint32_t wa = kWeightOne - weight;
  std::size_t n = 0;
#if defined(__SSE2__)
  // The same sums in 32-bit lanes, each product put together from its low
  // and high 16 bits: both weights fit 16 bits, and the largest sum,
  // (255 << 8) * 65536 + half, fits 32.
  const __m128i weight_a = _mm_set1_epi16(static_cast<short>(wa));
  const __m128i weight_b = _mm_set1_epi16(static_cast<short>(weight));
  const __m128i half = _mm_set1_epi32(static_cast<int>(kHalf));
  const auto blend8 = [&](std::size_t at) {
    return BlendLanes<kShift>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)), weight_a,
                              weight_b, half);
  };
  for (; n + 16 <= count; n += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                     _mm_packus_epi16(blend8(n), blend8(n + 8)));
  }
#endif
  for (; n < count; ++n) {
    out[n] = static_cast<std::uint8_t>((a[n] * wa + b[n] * weight + kHalf) >> kShift);
  }
}

// Two rows of 8-bit levels blended, `b` weighted `weight` / 65536 (1 to
// 65535), rounded. The same as BlendRows over the levels shifted up by 8
// bits: ((a << 8) * wa + (b << 8) * wb + 2^23) >> 24 is
// (a * wa + b * wb + 2^15) >> 16.
void BlendByteRows(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t weight,
                   std::uint8_t* out, std::size_t count) {
  constexpr std::uint32_t kHalf = 1u << (kWeightBits - 1);
  const std::uint32_t wa = kWeightOne - weight;
  std::size_t n = 0;
#if defined(__SSE2__)
  // Products of a level and a weight put together from their low and high
  // 16 bits, as in BlendRows; the largest sum, 255 * 65536 + half, fits 32.
  const __m128i weight_a = _mm_set1_epi16(static_cast<short>(wa));
  const __m128i weight_b = _mm_set1_epi16(static_cast<short>(weight));
  const __m128i half = _mm_set1_epi32(static_cast<int>(kHalf));
  const __m128i zero = _mm_setzero_si128();
  const auto blend8 = [&](__m128i x, __m128i y) {
    return BlendLanes<kWeightBits>(x, y, weight_a, weight_b, half);
  };
  for (; n + 16 <= count; n += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
    const __m128i low = blend8(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i high = blend8(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(low, high));
  }
#endif
  for (; n < count; ++n) {
    out[n] = static_cast<std::uint8_t>((a[n] * wa + b[n] * weight + kHalf) >> kWeightBits);
  }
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
  columns_unblended_ =
      std::all_of(columns_.begin(), columns_.end(), [](const Tap& tap) { return tap.weight == 0; });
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
  ScaleLanes<3>(indices, dac, PixelLayout{}, rgb, std::ptrdiff_t{target_width_} * 3);
}

void SharpScaler::Scale(const std::uint8_t* indices, const DacLevels& dac,
                        const PixelLayout& layout, std::uint8_t* out, std::ptrdiff_t pitch) const {
  switch (layout.bytes_per_pixel) {
    case 3:
      ScaleLanes<3>(indices, dac, layout, out, pitch);
      return;
    case 4:
      ScaleLanes<4>(indices, dac, layout, out, pitch);
      return;
    default:
      throw std::invalid_argument("SharpScaler: a pixel is 3 or 4 bytes");
  }
}

// Every output byte is a lane: the horizontal pass makes, per source row,
// kLanes levels a pixel in the output's own byte order, so the vertical pass
// writes its rounded blends straight into the output with no packing pass.
template <int kLanes>
void SharpScaler::ScaleLanes(const std::uint8_t* indices, const DacLevels& dac,
                             const PixelLayout& layout, std::uint8_t* out,
                             std::ptrdiff_t pitch) const {
  using Levels = std::array<std::uint16_t, kLanes>;
  const DacWords words = DacToWords(dac, layout);
  if constexpr (kLanes == 4) {
    if (columns_unblended_) {
      ScaleWords(indices, words, layout, out, pitch);
      return;
    }
  }
  std::array<Levels, 256> levels_of{};
  for (std::size_t index = 0; index < levels_of.size(); ++index) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &words[index], bytes.size());
    for (std::size_t lane = 0; lane < kLanes; ++lane) levels_of[index][lane] = bytes[lane];
  }
  std::array<std::uint8_t, kLanes> black{};
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    black[lane] = layout.bytes[lane] == PixelByte::kFiller ? layout.filler : 0;
  }
  const bool black_is_zero =
      std::all_of(black.begin(), black.end(), [](std::uint8_t byte) { return byte == 0; });
  const auto fill_black = [&](std::uint8_t* at, int pixels) {
    if (pixels <= 0) return;
    if (black_is_zero) {
      std::memset(at, 0, static_cast<std::size_t>(pixels) * kLanes);
      return;
    }
    for (int n = 0; n < pixels; ++n)
      std::memcpy(at + static_cast<std::size_t>(n) * kLanes, black.data(), kLanes);
  };

  const auto source_width = static_cast<std::size_t>(source_width_);
  const std::size_t area_lanes = static_cast<std::size_t>(area_.width) * kLanes;
  const int right_pixels = target_width_ - area_.x - area_.width;
  std::array<ScaledRow, 2> cache;
  for (ScaledRow& row : cache) row.levels.resize(area_lanes);

  // The horizontal pass over one source row: its colours through the DAC,
  // blended across to the area's width, with 8 bits of fraction.
  const auto scale_row = [&](int source_row, ScaledRow& scaled) {
    const std::uint8_t* row_indices = indices + static_cast<std::size_t>(source_row) * source_width;
    std::uint16_t* levels = scaled.levels.data();
    for (const Tap& tap : columns_) {
      const Levels& a = levels_of[row_indices[tap.first]];
      const std::uint32_t wb = tap.weight;
      if (wb == 0) {
        // Whole-factor axes and picture-pixel centres: no blend.
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          levels[lane] = static_cast<std::uint16_t>(a[lane] << kRowFractionBits);
        }
      } else {
        const Levels& b = levels_of[row_indices[tap.second]];
        const std::uint32_t wa = kWeightOne - wb;
        constexpr std::uint32_t kHalf = 1u << (kWeightBits - kRowFractionBits - 1);
        constexpr int kShift = kWeightBits - kRowFractionBits;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          levels[lane] =
              static_cast<std::uint16_t>((a[lane] * wa + b[lane] * wb + kHalf) >> kShift);
        }
      }
      levels += kLanes;
    }
    scaled.source_row = source_row;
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

  // An unblended output row repeats the one above it when both show the
  // same source row, as most rows do at large scales.
  int copied_source_row = -1;
  const std::uint8_t* copied_from = nullptr;
  for (int y = 0; y < target_height_; ++y) {
    std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * pitch;
    if (y < area_.y || y >= area_.y + area_.height) {
      fill_black(row, target_width_);
      continue;
    }
    fill_black(row, area_.x);
    fill_black(row + static_cast<std::size_t>(area_.x + area_.width) * kLanes, right_pixels);
    std::uint8_t* picture = row + static_cast<std::size_t>(area_.x) * kLanes;
    const Tap& tap = rows_[static_cast<std::size_t>(y - area_.y)];
    if (tap.weight != 0) {
      BlendRows(fetch(tap.first, tap.second), fetch(tap.second, tap.first), tap.weight, picture,
                area_lanes);
    } else if (tap.first == copied_source_row) {
      std::memcpy(picture, copied_from, area_lanes);
    } else {
      RoundRow(fetch(tap.first, tap.second), picture, area_lanes);
      copied_source_row = tap.first;
      copied_from = picture;
    }
  }
}

// With no blend across, a source row becomes its output row word by word
// straight from the DAC, and a row blended down is an 8-bit blend of two
// such rows (BlendByteRows): the same bytes as the passes through 16-bit
// levels, with none of their work. Each output row is made whole (bars
// and picture) in a line kept in the cache, which rows showing the same
// source row then copy again: the output is only written, never read.
void SharpScaler::ScaleWords(const std::uint8_t* indices, const DacWords& words,
                             const PixelLayout& layout, std::uint8_t* out,
                             std::ptrdiff_t pitch) const {
  std::array<std::uint8_t, 4> black{};
  for (std::size_t at = 0; at < black.size(); ++at) {
    black[at] = layout.bytes[at] == PixelByte::kFiller ? layout.filler : 0;
  }
  std::uint32_t black_word = 0;
  std::memcpy(&black_word, black.data(), black.size());
  const auto target_bytes = static_cast<std::size_t>(target_width_) * 4;
  const std::size_t area_bytes = static_cast<std::size_t>(area_.width) * 4;
  const auto left_bytes = static_cast<std::size_t>(area_.x) * 4;
  const auto source_width = static_cast<std::size_t>(source_width_);

  // A whole output row: black bars and the picture's bytes.
  std::vector<std::uint8_t> line(target_bytes);
  for (std::size_t at = 0; at < target_bytes; at += 4) std::memcpy(&line[at], &black_word, 4);
  std::vector<std::uint8_t> black_line = line;
  std::uint8_t* picture = line.data() + left_bytes;

  std::array<ScaledWords, 2> cache;
  for (ScaledWords& row : cache) row.bytes.resize(area_bytes);
  // The words of `source_row`, made in a slot not holding `keep`.
  const auto fetch = [&](int source_row, int keep) -> const std::uint8_t* {
    for (ScaledWords& row : cache) {
      if (row.source_row == source_row) return row.bytes.data();
    }
    ScaledWords& slot = cache[0].source_row == keep ? cache[1] : cache[0];
    const std::uint8_t* row_indices = indices + static_cast<std::size_t>(source_row) * source_width;
    std::uint8_t* into = slot.bytes.data();
    for (const Tap& tap : columns_) {
      std::memcpy(into, &words[row_indices[tap.first]], 4);
      into += 4;
    }
    slot.source_row = source_row;
    return slot.bytes.data();
  };

  // `line` holds the picture of this output row already when it shows the
  // same source row, unblended, as the row before.
  int line_source_row = -1;
  for (int y = 0; y < target_height_; ++y) {
    std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * pitch;
    if (y < area_.y || y >= area_.y + area_.height) {
      std::memcpy(row, black_line.data(), target_bytes);
      continue;
    }
    const Tap& tap = rows_[static_cast<std::size_t>(y - area_.y)];
    if (tap.weight != 0) {
      BlendByteRows(fetch(tap.first, tap.second), fetch(tap.second, tap.first), tap.weight, picture,
                    area_bytes);
      line_source_row = -1;
    } else if (tap.first != line_source_row) {
      std::memcpy(picture, fetch(tap.first, tap.second), area_bytes);
      line_source_row = tap.first;
    }
    std::memcpy(row, line.data(), target_bytes);
  }
}

}  // namespace vgashow
