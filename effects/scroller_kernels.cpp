#include "effects/scroller_kernels.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vgashow {
namespace {
// Destination row i starts 638 i + 321 bytes into the source: twice 319, not
// twice 320, which slants the picture two pixels left per row.
constexpr unsigned kSourceRowStep = 638;
constexpr unsigned kSourceStart = 321;
constexpr int kSamplesPerRow = kScreenWidth / 2;

// A row whose 16-bit offsets neither wrap nor pass the picture: destination
// byte 2 j takes source byte start + 2 j, so the row is the source stretch
// with its even bytes laid over the destination's.
void CopyEvenBytes(const std::uint8_t* stretch, std::uint8_t* out) {
#if defined(__SSE2__)
  static_assert(kScreenWidth % 16 == 0);
  const __m128i even = _mm_set1_epi16(0x00FF);
  for (int k = 0; k < kScreenWidth; k += 16) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stretch + k));
    __m128i* destination = reinterpret_cast<__m128i*>(out + k);
    const __m128i kept = _mm_loadu_si128(destination);
    _mm_storeu_si128(destination,
                     _mm_or_si128(_mm_and_si128(even, source), _mm_andnot_si128(even, kept)));
  }
#else
  for (int k = 0; k < kScreenWidth; k += 2) out[k] = stretch[k];
#endif
}
}  // namespace

void ScrollerResample(const FrameBuffer& source, FrameBuffer& destination,
                      std::uint16_t scroll_offset) {
  for (int i = 0; i < kScreenHeight; ++i) {
    const auto row_start = static_cast<std::uint16_t>(kSourceRowStep * static_cast<unsigned>(i) +
                                                      kSourceStart + scroll_offset);
    std::uint8_t* out = destination.data() + i * kScreenWidth;
    // The stretch read is 320 bytes long (its last byte, odd, unused) and
    // lies wholly inside the picture; the other rows test each offset.
    if (std::size_t{row_start} + kScreenWidth <= kScreenBytes) {
      CopyEvenBytes(source.data() + row_start, out);
      continue;
    }
    for (int j = 0; j < kSamplesPerRow; ++j) {
      const auto offset = static_cast<std::uint16_t>(row_start + 2 * j);
      out[2 * j] = offset < kScreenBytes ? source[offset] : std::uint8_t{0};
    }
  }
}

void OverlayPicture(const FrameBuffer& overlay, FrameBuffer& destination) {
#if defined(__SSE2__)
  static_assert(kScreenBytes % 16 == 0);
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t p = 0; p < kScreenBytes; p += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlay.data() + p));
    __m128i* out = reinterpret_cast<__m128i*>(destination.data() + p);
    const __m128i transparent = _mm_cmpeq_epi8(pixels, zero);
    _mm_storeu_si128(out, _mm_or_si128(pixels, _mm_and_si128(transparent, _mm_loadu_si128(out))));
  }
#else
  for (std::size_t p = 0; p < kScreenBytes; ++p) {
    if (overlay[p] != 0) destination[p] = overlay[p];
  }
#endif
}

}  // namespace vgashow
