/*
 * Chooses a drawing kernel for a source format and works out the rectangle and steps it is called
 * with. init must succeed first, since it stores the kernel that expand2 calls. expand2 turns the
 * destination's size and steps into the frame, clips the rectangle to what the source covers,
 * widens it for the pair constraint and hands everything to the kernel. In return the kernels use
 * calcSrcXBeg and calcSrcYBeg to find where bilinear sampling starts, so a change in those two
 * moves the drawn samples.
 */
#include "jpeg/support/expander.h"

#include "foundation/math/numeric.h"
#include "jpeg/support/conversions.h"
#include "jpeg/support/turned_frame.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

// Both pointers are null for a format without kernels, which init reports as TVK_UNSUPPORTED.
struct KernelPair {
  tvk_vyn_ExpandKernel* nearest;
  tvk_vyn_ExpandKernel* bilinear;
};

KernelPair kernelsFor(int32_t format, bool dithered) {
  // Tested on the exact format before the family, so other members of the RGB888 family are never
  // dithered.
  if (format == kRgb888 && dithered) {
    return {tvk_vyn_ImageSizeExpander_expandUint888WithDither,
            tvk_vyn_ImageSizeExpander_expandUint888_BilinearWithDither};
  }
  switch (familyOf(format)) {
    // Three-byte pixels are blended byte by byte, so it does not matter whether the bytes are
    // colours or luma and chroma.
    case Family::kYuv444Interleaved:
    case Family::kRgb888:
      return {tvk_vyn_ImageSizeExpander_expandUint888, tvk_vyn_ImageSizeExpander_expandUint888_Bilinear};
    case Family::kRgb565:
      return {tvk_vyn_ImageSizeExpander_expandRgb565, tvk_vyn_ImageSizeExpander_expandRgb565_Bilinear};
    case Family::kUint8888:
      return {tvk_vyn_ImageSizeExpander_expandUint8888, tvk_vyn_ImageSizeExpander_expandUint8888_Bilinear};
    case Family::kYuv422Interleaved:
      return {tvk_vyn_ImageSizeExpander_expandYuv422Interleaved,
              tvk_vyn_ImageSizeExpander_expandYuv422Interleaved_Bilinear};
    case Family::kYuv422Planar:
      return {tvk_vyn_ImageSizeExpander_expandYuv422Planar, tvk_vyn_ImageSizeExpander_expandYuv422Planar_Bilinear};
    case Family::kYuv422Semiplanar:
      return {tvk_vyn_ImageSizeExpander_expandYuv422Semiplanar,
              tvk_vyn_ImageSizeExpander_expandYuv422Semiplanar_Bilinear};
    case Family::kYuv420Planar:
      return {tvk_vyn_ImageSizeExpander_expandYuv420Planar, tvk_vyn_ImageSizeExpander_expandYuv420Planar_Bilinear};
    case Family::kYuv420Semiplanar:
      return {tvk_vyn_ImageSizeExpander_expandYuv420Semiplanar,
              tvk_vyn_ImageSizeExpander_expandYuv420Semiplanar_Bilinear};
    default: return {};
  }
}

// (x + 1/2) span / extent - 1/2 for the pixel x at `offset`, plus `bias`, and not below 0.
int32_t centredPosition(int64_t offset, int64_t span, int64_t extent, int32_t bias) {
  // A frame without extent would otherwise divide by zero.
  if (extent < 1) return 0;
  // With span 100 and extent 200, offset 0 gives -8192, a quarter pixel before the source, and the
  // next pixel gives 8192. The bias is added before the clamp, so a vertical -8192 survives as
  // 24576 instead of being cut to 0 first.
  const int64_t position = ((span - extent) * kQ15One + offset * 2 * span) / (2 * extent) + bias;
  return saturateToInt32(std::max<int64_t>(position, 0));
}

}  // namespace

// Members not named here become zero, so the kernel stays null until init, and a dither level or
// span set earlier is lost.
tvk_Result tvk_vyn_construct_ImageSizeExpander(tvk_vyn_ImageSizeExpander* expander, tvk_vyn_Environment* env) {
  *expander = {.format = kNoFormat, .env = env};
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_ImageSizeExpander(tvk_vyn_ImageSizeExpander*) { return TVK_OK; }

// The dither level is read only here; a later change takes effect at the next init. Format and
// constraint are stored even when no kernel is found.
tvk_Result tvk_vyn_ImageSizeExpander_init(tvk_vyn_ImageSizeExpander* expander, int32_t format, int32_t algorithm,
                                          int32_t pairConstraint) {
  const KernelPair kernels = kernelsFor(format, expander->ditherLevel > 0);
  expander->format = format;
  expander->pairConstraint = pairConstraint;
  expander->kernel = algorithm == TARVEK_JPEG_BILINEAR ? kernels.bilinear : kernels.nearest;
  return expander->kernel ? TVK_OK : TVK_UNSUPPORTED;
}

tvk_Result tvk_vyn_ImageSizeExpander_adjustDrawRect(tvk_Rect* rect, const tvk_vyn_Image* dst, int32_t rotation,
                                                    int32_t pairConstraint) {
  const bool pairsAcross = pairConstraint == 1 || pairConstraint == 3,
             pairsDown = pairConstraint == 2 || pairConstraint == 4;
  // The constraint speaks of destination axes, the rectangle of frame axes. Two pixels across the
  // destination become two down the frame after a quarter turn.
  const tvk_Point least = turnedExtent(1 + pairsAcross, 1 + pairsDown, isRotation(rotation) ? rotation : 0);
  const tvk_Point frame = turnedExtent(dst->width, dst->height, rotation);
  // Only the end moves, and never past the limit: 5..5 with size 1 becomes 5..6, while 9..10 with
  // size 2 and limit 10 stays as it is. The 64-bit start keeps the sum from overflowing.
  const auto widen = [](int64_t start, int32_t& end, int32_t size, int32_t limit) {
    if (end - start < size) end = std::min<int64_t>(start + size, limit);
  };
  widen(rect->left, rect->right, least.x, frame.x);
  widen(rect->top, rect->bottom, least.y, frame.y);
  return TVK_OK;
}

tvk_Result tvk_vyn_ImageSizeExpander_expand2(tvk_vyn_ImageSizeExpander* expander, tvk_vyn_Image* dst,
                                             const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t stepAcross,
                                             int32_t stepDown, int64_t originX, int64_t originY, int32_t mode) {
  const int32_t rotation = expander->rotation;
  if (!isRotation(rotation) || stepAcross < 1 || stepDown < 1) return TVK_BAD_ARGUMENT;
  if (!expander->kernel) return TVK_UNSUPPORTED;

  // The caller's steps run along the destination's axes, but the kernels want them along the
  // frame's, so a quarter turn swaps them.
  const tvk_Point frame = turnedExtent(dst->width, dst->height, rotation),
                  step = turnedExtent(stepAcross, stepDown, rotation);
  const auto pixelAt = [](int64_t position) { return saturateToInt32(position >> kQ15Shift); };
  // The start is rounded down and the end up, so partly covered pixels count. Three source pixels
  // at step 49152 from origin 0 end at 4.5, which becomes 5.
  const tvk_Rect covered = {pixelAt(originX), pixelAt(originY),
                            pixelAt(int64_t{step.x} * src->width + originX + kQ15One - 1),
                            pixelAt(int64_t{step.y} * src->height + originY + kQ15One - 1)};
  tvk_Rect clipped = intersection(intersection(*rect, covered), {0, 0, frame.x, frame.y});
  // Widening comes last, or clipping could undo it. It may reach past the covered part, where the
  // kernels repeat edge samples.
  tvk_vyn_ImageSizeExpander_adjustDrawRect(&clipped, dst, rotation, expander->pairConstraint);
  return expander->kernel(dst, src, &clipped, step.x, step.y, expander->validWidth, expander->validHeight,
                          expander->spanWidth > 0 ? expander->spanWidth : expander->validWidth,
                          expander->spanHeight > 0 ? expander->spanHeight : expander->validHeight, rotation, originX,
                          originY, mode);
}

tvk_Result tvk_vyn_ImageSizeExpander_expand(tvk_vyn_ImageSizeExpander* expander, tvk_vyn_Image* dst,
                                            const tvk_vyn_Image* src, const tvk_Rect* rect, int32_t step,
                                            int64_t originX, int64_t originY, int32_t mode) {
  return tvk_vyn_ImageSizeExpander_expand2(expander, dst, src, rect, step, step, originX, originY, mode);
}

// On a bad rotation the position is left untouched. The span is already in the frame, so only the
// destination's size is turned.
tvk_Result tvk_vyn_ImageSizeExpander_calcSrcXBeg(int32_t* position, int64_t offset, int32_t spanWidth, int32_t,
                                                 int32_t dstWidth, int32_t dstHeight, int32_t rotation) {
  if (!isRotation(rotation)) return TVK_BAD_ARGUMENT;
  *position = centredPosition(offset, spanWidth, turnedExtent(dstWidth, dstHeight, rotation).x, 0);
  return TVK_OK;
}

tvk_Result tvk_vyn_ImageSizeExpander_calcSrcYBeg(int32_t* position, int64_t offset, int32_t, int32_t spanHeight,
                                                 int32_t dstWidth, int32_t dstHeight, int32_t rotation) {
  if (!isRotation(rotation)) return TVK_BAD_ARGUMENT;
  *position = centredPosition(offset, spanHeight, turnedExtent(dstWidth, dstHeight, rotation).y, kQ15One);
  return TVK_OK;
}

tvk_Result tvk_vyn_ImageSizeExpander_getUint8888Index(int32_t* blue, int32_t* green, int32_t* red, int32_t* alpha,
                                                      int32_t format) {
  return tvk_vyn_ImageUint8888_getUint8888Index(blue, green, red, alpha, format);
}
