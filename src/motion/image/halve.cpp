/*
 * Halves a UINT8 image for the next pyramid level by a weighted sum of six source pixels per
 * result pixel. The entry points size the destination and hand out bands of rows; each row goes
 * through a vector loop where available, and the portable loop finishes it. Both loops must give
 * identical results, so a change to the weights has to be made in both. The destination's size
 * guarantees that the four source rows and the columns read all exist: 640 columns become 319,
 * which read 2 * 319 + 2 = 640.
 */
#include "motion/image/halve.h"

#include "motion/image/bands.h"

#if TVK_SIMD
#include <tmmintrin.h>
#endif

using namespace tvk;

namespace {

constexpr int32_t kWeightShift = 3;
// Fewer rows are not worth a pool's overhead.
constexpr int32_t kMostSerialRows = 30;

}  // namespace

//   even columns   . . 1 .      odd columns   . 1 . .
//                  . 2 . 1                    1 . 2 .
//                  1 . 2 .                    . 2 . 1
//                  . 1 . .                    . . 1 .
void tvk::halveRowPortable(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* a = src + 2 * x;
    const uint8_t* b = a + pitch;
    const uint8_t* c = b + pitch;
    const uint8_t* d = c + pitch;
    // The weights add up to 8 in either pattern, so the shift by 3 yields a mean rounded down that
    // always fits a byte.
    const int32_t sum =
        x % 2 == 0 ? a[2] + 2 * b[1] + b[3] + c[0] + 2 * c[2] + d[1] : a[1] + b[0] + 2 * b[2] + 2 * c[1] + c[3] + d[2];
    dst[x] = static_cast<uint8_t>(sum >> kWeightShift);
  }
}

void tvk::halveRow(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch, int32_t width) {
  int32_t x = 0;
#if TVK_SIMD
  // Two neighbouring taps of an even and of an odd column.
  const auto weigh = [](const uint8_t* pixels, int32_t even0, int32_t even1, int32_t odd0, int32_t odd1) {
    // Multiplies unsigned pixels by signed weights and adds neighbours. Four source pixels serve
    // two result columns, so the odd column's weights apply to pixels 2 and 3, its own offsets 0
    // and 1.
    return _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)),
                             _mm_set1_epi32(even0 | even1 << 8 | odd0 << 16 | odd1 << 24));
  };
  for (; x + 8 <= width; x += 8) {
    const uint8_t* a = src + 2 * x;
    const uint8_t* b = a + pitch;
    const uint8_t* c = b + pitch;
    const uint8_t* d = c + pitch;
    const __m128i outer = _mm_add_epi16(weigh(a + 1, 0, 1, 1, 0), weigh(d + 1, 1, 0, 0, 1));
    // The load at b + 2 reaches furthest, to pixel 2 * x + 17, which is still within 2 * width +
    // 2.
    const __m128i upper = _mm_add_epi16(weigh(b, 0, 2, 1, 0), weigh(b + 2, 0, 1, 2, 0));
    const __m128i lower = _mm_add_epi16(weigh(c, 1, 0, 0, 2), weigh(c + 2, 2, 0, 0, 1));
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(outer, _mm_add_epi16(upper, lower)), kWeightShift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(mean, mean));
  }
#endif
  // `x` is a multiple of 8 here, so the portable loop, counting from 0 again, keeps the right even
  // and odd pattern.
  halveRowPortable(dst + x, src + 2 * x, pitch, width - x);
}

tvk_Result tvk_MotionUtil_shrink2ForMvecDetect(tvk_Image* dst, const tvk_Image* src, tvk_ParallelExecutor* executor) {
  if (!dst || !src || dst == src || src->format != kUint8) return TVK_BAD_ARGUMENT;
  const tvk_Result result = tvk_Image_init(dst, halvedSide(src->width), halvedSide(src->height), nullptr, kUint8);
  if (result != TVK_OK || isEmpty(boundsOf(*dst))) return result;

  const tvk_Plane& from = src->planes[0];
  if (dst->height <= kMostSerialRows) executor = nullptr;
  return forEachBand(executor, kRowBands, 0, dst->height, [&](int32_t first, int32_t end) {
    // Bands read overlapping source rows, 2 * y to 2 * y + 3, but write only their own result
    // rows.
    for (int32_t y = first; y < end; ++y) halveRow(dst->planes[0].row(y), from.row(2 * y), from.pitch, dst->width);
    return TVK_OK;
  });
}

tvk_Result tvk_ImageUint8_shrink2ForMvecDetect(tvk_Image* dst, const tvk_Image* src) {
  return tvk_MotionUtil_shrink2ForMvecDetect(dst, src, nullptr);
}
