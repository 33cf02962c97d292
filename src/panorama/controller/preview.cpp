// The preview of the controller's own canvas: the part around the current frame, reduced to fit the preview image,
// with the frame blended over it and the outlines of the frame and of the guide's targets.
#include "foundation/image/fill.h"
#include "motion/motion_conversion.h"
#include "panorama/compose/stitcher_view.h"
#include "panorama/controller/outputs.h"

using namespace tvk;

namespace {

constexpr int32_t kFrameWeight = 128;  // in 256ths: half
constexpr int32_t kTargetOutline[3] = {128, 255, 0};

tvk_Mvec8Real atTrackingScale(const tvk_Panorama4& controller, tvk_Mvec8Real motion) {
  tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, controller.shrinkRatio, true);
  return motion;
}

// Around the canvas and the current frame, from the corner of a cell, within the canvas's limits.
tvk_Rect findWindow(tvk_Panorama4& controller, const tvk_Mvec8Real& motion, tvk_Result& result) {
  const tvk_Panorama4Image& canvas = controller.canvas;
  const int32_t ratio = controller.shrinkRatio * controller.stitcher.shrinkRatio;
  const tvk_Rect frame = {0, 0, controller.width / ratio, controller.height / ratio};
  tvk_Rect window = {};
  result |= tvk_Panorama4Stitcher_getBoundaryRect(&controller.stitcher, &window, &motion, &frame);

  const int32_t size = canvas.cellSize;
  const tvk_Rect& cells = canvas.cellBounds;
  const tvk_Rect drawn = {cells.left * size, cells.top * size, cells.right * size, cells.bottom * size};
  if (!isEmpty(drawn)) {
    window = {std::min(window.left, drawn.left), std::min(window.top, drawn.top), std::max(window.right, drawn.right),
              std::max(window.bottom, drawn.bottom)};
  }
  window.left = floorDiv(window.left, size) * size;
  window.top = floorDiv(window.top, size) * size;
  if (canvas.maxWidth > 0) {
    window.left = std::max(window.left, drawn.right - canvas.maxWidth);
    window.right = std::min(window.right, drawn.left + canvas.maxWidth);
  }
  if (canvas.maxHeight > 0) {
    window.top = std::max(window.top, drawn.bottom - canvas.maxHeight);
    window.bottom = std::min(window.bottom, drawn.top + canvas.maxHeight);
  }
  return window;
}

// The canvas pixels that one preview pixel stands for, the least with which the window fits.
int32_t fittingStep(const tvk_Image& preview, const tvk_Rect& window) {
  int32_t step = 1;
  while (preview.width < width(window) / step || preview.height < height(window) / step) ++step;
  return step;
}

// Where the preview starts on the canvas, and how much it is reduced. A preview of no size is made as large as the
// window.
tvk_Result placePreview(tvk_Panorama4& controller, tvk_Image& preview, const tvk_Rect& window, tvk_Point& origin,
                        int32_t& step) {
  origin = {window.left, window.top};
  step = 1;
  if (preview.width <= 0 || preview.height <= 0) {
    return tvk_Image_init(&preview, width(window) & ~1, height(window) & ~1, nullptr, controller.format);
  }
  step = fittingStep(preview, window);
  if (controller.options & kAnchorPreview) return TVK_OK;
  const int32_t size = controller.canvas.cellSize;
  origin.x = ((window.right + window.left) / 2 - preview.width * step / 2) / size * size;
  origin.y = ((window.bottom + window.top) / 2 - preview.height * step / 2) / size * size;
  return TVK_OK;
}

// The masks carry over from the last preview only if it started at the same place with the same step.
tvk_Result prepareMasks(tvk_Panorama4& controller, const tvk_Image& counts, tvk_Point origin, int32_t step) {
  tvk_Panorama4BinaryImage& cells = controller.previewCellMask;
  tvk_Panorama4BinaryImage& rows = controller.previewRowMask;
  const int32_t columns = (counts.width + 1) * step;
  const int32_t rowCount = (counts.height + 1) * step;
  if (cells.width != columns) {
    return tvk_Panorama4BinaryImage_init(&cells, columns, rowCount, false) |
           tvk_Panorama4BinaryImage_init(&rows, 1, rowCount, false);
  }
  const tvk_Rect& last = controller.previewWindow;
  if (controller.previewStep != step || last.left != origin.x || last.top != origin.y) {
    fillBits(cells, false);
    fillBits(rows, false);
  }
  return TVK_OK;
}

tvk_Result drawCanvasAndFrame(tvk_Panorama4& controller, tvk_Image& preview, const tvk_Image& frame,
                              const tvk_Mvec8Real& motion, tvk_Point origin, int32_t step, tvk_Image& counts) {
  tvk_Panorama4BinaryImage* cells = nullptr;
  tvk_Panorama4BinaryImage* rows = nullptr;
  tvk_Result result = TVK_OK;
  if (controller.options & kIncrementalPreview) {
    result = prepareMasks(controller, counts, origin, step);
    if (result != TVK_OK) return result;
    cells = &controller.previewCellMask;
    rows = &controller.previewRowMask;
  }

  tvk_Panorama4Stitcher& stitcher = controller.stitcher;
  result |= tvk_Panorama4Stitcher_getImage(&stitcher, &preview, &counts, &origin, step, cells, rows);
  if (cells) {
    fillBits(*cells, true);
    fillBits(*rows, true);
  }
  result |= tvk_Panorama4Stitcher_drawImage(&stitcher, &preview, &origin, &frame, &motion, kFrameWeight, step, &counts,
                                            controller.shrinkRatio, cells, rows);
  result |=
      tvk_Panorama4Stitcher_drawFrame(&stitcher, &preview, &origin, &motion, step, cells, rows, controller.frameColour);
  if (cells) {
    controller.previewWindow = {origin.x, origin.y, origin.x + preview.width * step, origin.y + preview.height * step};
    controller.previewStep = step;
  }
  return result;
}

tvk_Result drawTargets(tvk_Panorama4& controller, tvk_Image& preview, tvk_Point origin, int32_t step) {
  int32_t count = 0;
  tvk_Mvec8Real targets[kMaxGuideTargets];
  tvk_Result result = tvk_Panorama4Guide_getMvec(&controller.guide, &count, targets, kMaxGuideTargets);
  for (int32_t target = 0; target < count; ++target) {
    const tvk_Mvec8Real motion = atTrackingScale(controller, targets[target]);
    result |= tvk_Panorama4Stitcher_drawFrame(&controller.stitcher, &preview, &origin, &motion, step, nullptr, nullptr,
                                              kTargetOutline);
  }
  return result;
}

}  // namespace

tvk_Result tvk_Panorama4_getPreviewImage(tvk_Panorama4* controller, tvk_Image* preview, const tvk_Image* frame) {
  if (!(controller->options & kOwnStitching)) return TVK_UNSUPPORTED;
  if (!preview || !frame) return TVK_BAD_ARGUMENT;

  tvk_Mvec8Real motion = kIdentityMotion;
  tvk_Result result = tvk_Panorama4Engine_outputMvec(&controller->engine, &motion);
  motion = atTrackingScale(*controller, motion);
  const tvk_Rect window = findWindow(*controller, motion, result);
  tvk_Point origin;
  int32_t step;
  if (const tvk_Result placed = placePreview(*controller, *preview, window, origin, step)) return result | placed;

  // A byte for each cell of the preview, and for the cells that it cuts at its edges.
  const int32_t margin = 2 * controller->canvas.cellSize, shift = controller->canvas.cellShift;
  ScopedImage counts(controller->env);
  if (const tvk_Result made = tvk_Image_init(&counts, (preview->width + margin) >> shift,
                                             (preview->height + margin) >> shift, nullptr, kUint8)) {
    return result | made;
  }
  tvk_ImageUint8_clear(&counts, 0);
  result |= drawCanvasAndFrame(*controller, *preview, *frame, motion, origin, step, counts);
  return controller->guideMode >= 0 ? result | drawTargets(*controller, *preview, origin, step) : result;
}
