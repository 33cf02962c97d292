/*
 * Picks a cell size and converts between canvas pixels and pixels of the host's image. Copying and
 * measuring read the same two rectangles, so a measured rectangle fits what a copy shows.
 */
#include "panorama/compose/output_window.h"

#include <bit>

namespace tvk {

int32_t automaticCellSize(int32_t width, int32_t height, int32_t shrinkRatio, int32_t largest) {
  constexpr int32_t kSmallest = 8;
  // For 1920 x 1080 at ratio 2 this is 540 / 10 = 54, which rounds up to 64, or is held at 32 if
  // that is the largest. Rounding follows the clamp, so `largest` must itself be a power of two,
  // and at least 8.
  const int32_t tenth = std::min(width, height) / std::max(shrinkRatio, 1) / 10;
  return static_cast<int32_t>(std::bit_ceil<uint32_t>(std::clamp(tenth, kSmallest, largest)));
}

void OutputWindow::setRects(const tvk_Rect* destination, const tvk_Rect* onCanvas) {
  dstRect = destination ? *destination : tvk_Rect{};
  canvasRect = onCanvas ? *onCanvas : tvk_Rect{};
}

tvk_Result OutputWindow::copyFrom(tvk_Panorama4Image& canvas, const tvk_Panorama4BinaryImage* cellMask,
                                  const tvk_Panorama4BinaryImage* rowMask) const {
  if (!image) return TVK_BAD_STATE;
  const tvk_Point corner = origin();
  return tvk_Panorama4Image_getImage(&canvas, image, isEmpty(dstRect) ? nullptr : &dstRect,
                                     isEmpty(canvasRect) ? nullptr : &corner, kQ15One, nullptr, cellMask, rowMask);
}

tvk_Result OutputWindow::measure(tvk_Panorama4Image& canvas, tvk_Result (*getRect)(tvk_Panorama4Image*, tvk_Rect*),
                                 tvk_Rect* rect) const {
  if (canvasRect.left >= canvasRect.right) return TVK_UNSUPPORTED;
  tvk_Rect onCanvas = {};
  const tvk_Result result = getRect(&canvas, &onCanvas);
  // Nothing drawn stays nothing, wherever the window lies.
  *rect = isEmpty(onCanvas) ? tvk_Rect{} : moved(onCanvas, -int64_t{canvasRect.left}, -int64_t{canvasRect.top});
  return result;
}

tvk_Rect cellsUnder(const tvk_Image& image, tvk_Point origin, int32_t cellShift) {
  // With 16 pixel cells, an image 40 wide at -5 covers pixels -5 to 35, hence cells -1 up to but
  // not including 3. Truncating division would lose cell -1.
  const tvk_Rect pixels = moved(boundsOf(image), origin.x, origin.y);
  const int32_t size = 1 << cellShift;
  return {floorDiv(pixels.left, size), floorDiv(pixels.top, size), ceilDiv(pixels.right, size),
          ceilDiv(pixels.bottom, size)};
}

}  // namespace tvk
