#include "effects/smoke_kernels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vgashow {
namespace {

constexpr int kRowBytes = kScreenWidth;
constexpr int kBufferBytes = static_cast<int>(kScreenBytes);
// The blur's taps, as offsets from the byte being replaced.
constexpr int kTapBehind = -3;      // already replaced in this pass
constexpr int kTapAhead = 2;        // not yet replaced
constexpr int kTapRowAbove = -326;  // already replaced
constexpr int kTapRowBelow = 320;   // not yet replaced
constexpr int kBandRows = 10;

// One row's sums of the three taps that do not depend on the row itself:
// the two ahead are still old and the one a row above is already new,
// whatever order the row's own bytes are replaced in. 32-bit sums let the
// serial pass add each straight from memory.
using RowSums = std::array<std::uint32_t, kRowBytes>;
using RowBytes = std::array<std::uint8_t, kRowBytes>;

#if defined(__SSE2__)
// Sixteen sums from sixteen bytes of each tap.
inline void SumSixteen(const std::uint8_t* ahead, const std::uint8_t* above,
                       const std::uint8_t* below, std::uint32_t* sums) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ahead));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below));
  const __m128i low =
      _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                    _mm_unpacklo_epi8(c, zero));
  const __m128i high =
      _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                    _mm_unpackhi_epi8(c, zero));
  __m128i* out = reinterpret_cast<__m128i*>(sums);
  _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
}
#endif

// The three taps of each byte of a row, given as the 320 bytes that the
// first byte's taps start at.
void SumTaps(const std::uint8_t* ahead, const std::uint8_t* above, const std::uint8_t* below,
             RowSums& sums) {
#if defined(__SSE2__)
  static_assert(kRowBytes % 16 == 0);
  for (int j = 0; j < kRowBytes; j += 16) {
    SumSixteen(ahead + j, above + j, below + j, sums.data() + j);
  }
#else
  for (int j = 0; j < kRowBytes; ++j) {
    sums[j] = std::uint32_t{ahead[j]} + above[j] + below[j];
  }
#endif
}

// The taps from offset `first` on, 320 of them, those outside the buffer
// as 0: the end rows read their outside taps from here.
const std::uint8_t* TapsWithin(const FrameBuffer& buffer, int first, RowBytes& scratch) {
  for (int j = 0; j < kRowBytes; ++j) {
    const int q = first + j;
    scratch[j] = q >= 0 && q < kBufferBytes ? buffer[q] : 0;
  }
  return scratch.data();
}

// The sums of one row; only the first two rows and the last have taps
// outside the buffer.
void SumRow(const FrameBuffer& buffer, int row_start, RowSums& sums) {
  const std::uint8_t* data = buffer.data();
  RowBytes ahead_scratch, above_scratch, below_scratch;
  const std::uint8_t* ahead = row_start + kRowBytes - 1 + kTapAhead < kBufferBytes
                                  ? data + row_start + kTapAhead
                                  : TapsWithin(buffer, row_start + kTapAhead, ahead_scratch);
  const std::uint8_t* above = row_start + kTapRowAbove >= 0
                                  ? data + row_start + kTapRowAbove
                                  : TapsWithin(buffer, row_start + kTapRowAbove, above_scratch);
  const std::uint8_t* below = row_start + kRowBytes - 1 + kTapRowBelow < kBufferBytes
                                  ? data + row_start + kTapRowBelow
                                  : TapsWithin(buffer, row_start + kTapRowBelow, below_scratch);
  SumTaps(ahead, above, below, sums);
}

// Replaces one row from its summed taps. Each new byte needs the new byte 3
// before it, so the row runs as three interleaved chains; `behind` holds the
// three new bytes before the row (0 before the buffer).
class RowChains {
 public:
  explicit RowChains(const std::uint32_t (&behind)[3])
      : a_(behind[0]), b_(behind[1]), c_(behind[2]) {}

  // Three bytes, one of each chain.
  void Triple(const std::uint32_t* sum, std::uint8_t* out) {
    a_ = (a_ + sum[0]) >> 2;
    out[0] = static_cast<std::uint8_t>(a_);
    b_ = (b_ + sum[1]) >> 2;
    out[1] = static_cast<std::uint8_t>(b_);
    c_ = (c_ + sum[2]) >> 2;
    out[2] = static_cast<std::uint8_t>(c_);
  }
  // The first two chains only: the row's last two bytes.
  void Pair(const std::uint32_t* sum, std::uint8_t* out) {
    a_ = (a_ + sum[0]) >> 2;
    out[0] = static_cast<std::uint8_t>(a_);
    b_ = (b_ + sum[1]) >> 2;
    out[1] = static_cast<std::uint8_t>(b_);
  }

 private:
  std::uint32_t a_, b_, c_;
};

// GCC would fuse a turn's byte stores into wider ones assembled with shifts,
// which costs more than it saves here.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-store-merging")]]
#endif
void ReplaceRow(std::uint8_t* row, const RowSums& sums, const std::uint32_t (&behind)[3]) {
  RowChains chains(behind);
  const std::uint32_t* sum = sums.data();
  // 320 bytes: 26 turns of 12, two more triples and a pair.
  constexpr int kTurnBytes = 12;
  static_assert(kRowBytes % kTurnBytes == 8);
  std::uint8_t* const turns_end = row + (kRowBytes - kRowBytes % kTurnBytes);
  for (; row != turns_end; row += kTurnBytes, sum += kTurnBytes) {
    chains.Triple(sum, row);
    chains.Triple(sum + 3, row + 3);
    chains.Triple(sum + 6, row + 6);
    chains.Triple(sum + 9, row + 9);
  }
  chains.Triple(sum, row);
  chains.Triple(sum + 3, row + 3);
  chains.Pair(sum + 6, row + 6);
}

}  // namespace

void ScatterBoxes(FrameBuffer& buffer, RandomGenerator& random) {
  for (int box = 0; box < kBoxesPerFrame; ++box) {
    random.Random(255);  // drawn and not used
    const int y0 = random.Random(174);
    const int x0 = random.Random(295);
    const auto step = static_cast<std::uint8_t>(random.Random(9));
    AddBox(buffer, y0, x0, step);
  }
}

void AddBox(FrameBuffer& buffer, int y0, int x0, std::uint8_t step) {
  // The furthest byte of a drawn box is (173 + 24) * 260 + 294 + 24 = 51,538,
  // in row 161; bytes of other origins that fall outside the buffer are
  // dropped.
  for (int y = y0; y < y0 + kBoxSide; ++y) {
    const int strip_start = y * kBoxStride + x0;
    const int first = std::max(strip_start, 0);
    const int last = std::min(strip_start + kBoxSide, kBufferBytes);
    for (int q = first; q < last; ++q) {
      buffer[q] = static_cast<std::uint8_t>(buffer[q] + step);
    }
  }
}

void SmokeBlur(FrameBuffer& buffer) {
  RowSums sums{};
  std::uint8_t* data = buffer.data();
  for (int y = 0; y < kScreenHeight; ++y) {
    const int row_start = y * kRowBytes;
    std::uint8_t* row = data + row_start;
    SumRow(buffer, row_start, sums);
    std::uint32_t behind[3] = {0, 0, 0};
    if (row_start + kTapBehind >= 0) {
      behind[0] = row[kTapBehind];
      behind[1] = row[kTapBehind + 1];
      behind[2] = row[kTapBehind + 2];
    }
    ReplaceRow(row, sums, behind);
  }
}

void BlankBands(FrameBuffer& buffer) {
  const std::size_t band_bytes = static_cast<std::size_t>(kBandRows) * kRowBytes;
  std::fill_n(buffer.begin(), band_bytes, std::uint8_t{0});
  std::fill_n(buffer.end() - static_cast<std::ptrdiff_t>(band_bytes), band_bytes, std::uint8_t{0});
}

}  // namespace vgashow
