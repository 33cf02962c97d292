/*
 * Stitches frames into a canvas and shows it in the host's image, with the current frame mixed in
 * on request. tvk_Panorama4ImageMaker_init ties canvas and stitcher together. After that,
 * tvk_Panorama4ImageMaker_attach draws into the canvas, while
 * tvk_Panorama4ImageMaker_setCurrentFrame only remembers a frame for
 * tvk_Panorama4ImageMaker_output to blend over the copy. When output is in place, the image and
 * its window must be set before init, which derives the drawn cells from them.
 */
#include "panorama/compose/preview_maker.h"

#include "panorama/compose/placement.h"
#include "panorama/compose/stitcher_view.h"

using namespace tvk;

namespace {

using Maker = tvk_Panorama4ImageMaker;
using ScopedCanvas = Scoped<tvk_Panorama4Image, tvk_construct_Panorama4Image, tvk_destruct_Panorama4Image>;
using ScopedStitcher = Scoped<tvk_Panorama4Stitcher, tvk_construct_Panorama4Stitcher, tvk_destruct_Panorama4Stitcher>;

constexpr int32_t kLargestCell = 32;

// Shared by the lasting canvas and the overlay, so both project with the same geometry and differ
// only in render policy and weighting.
tvk_Result initStitcher(tvk_Panorama4Stitcher& stitcher, tvk_Panorama4Image& canvas, const Maker& maker,
                        int32_t renderPolicy, int32_t weightMode) {
  stitcher.shrinkRatio = maker.shrinkRatio;
  return tvk_Panorama4Stitcher_init(&stitcher, maker.projectionType, &canvas, maker.width, maker.height,
                                    maker.angleOfView, renderPolicy, weightMode, maker.samplingMode);
}

tvk_Result confineToOutputImage(Maker& maker) {
  tvk_Image* image = maker.window.image;
  if (!image || image->format != maker.format) return TVK_BAD_ARGUMENT;
  const tvk_Point origin = maker.window.origin();
  // The clip is worked out once, from the window as it is now; moving the window later does not
  // move the clip.
  maker.stitcher.cellClip = cellsUnder(*image, origin, maker.canvas.cellShift);
  // With drawCurrentFrame set, the canvas keeps its own cells even for in-place output, so the
  // image is only cleared here and gets its pixels when output copies them.
  if (!maker.canvas.outputImageMode) return clearImageArea(maker.stitcher.kernels, *image, boundsOf(*image));
  return tvk_Panorama4Image_setOutputImage(&maker.canvas, image, origin.x, origin.y, true);
}

tvk_Result copyCanvasWithMasks(Maker& maker) {
  // Two extra cells cover a window that starts inside a cell. At 16 pixels per cell, a width of
  // 100 gives 6 + 2 = 8, and a window starting at pixel 15 does touch cells 0 to 7.
  const int32_t columns = (maker.window.image->width >> maker.canvas.cellShift) + 2;
  const int32_t rows = (maker.window.image->height >> maker.canvas.cellShift) + 2;
  tvk_Result result = tvk_Panorama4BinaryImage_init(&maker.cellMask, columns, rows, false);
  result |= tvk_Panorama4BinaryImage_init(&maker.rowMask, 1, rows, false);
  result |= maker.window.copyFrom(maker.canvas, &maker.cellMask, &maker.rowMask);
  // The fill has to come before markCurrentFrameStale, which runs later in the same output; the
  // other way round it would wipe out the frame's marks.
  fillBits(maker.cellMask, true);
  fillBits(maker.rowMask, true);
  return result;
}

// Without a canvas rectangle the copy starts at the first cell, so the frame has to be placed from
// there too. A left bound of -3 with 16 pixel cells gives -48.
tvk_Point shownOrigin(const Maker& maker) {
  if (!isEmpty(maker.window.canvasRect)) return maker.window.origin();
  const tvk_Panorama4Image& canvas = maker.canvas;
  return {canvas.cellBounds.left * canvas.cellSize, canvas.cellBounds.top * canvas.cellSize};
}

// Stitches the frame at half weight into a second canvas whose cells are windows onto the output image.
tvk_Result blendCurrentFrame(const Maker& maker) {
  ScopedCanvas overlay(maker.env);
  ScopedStitcher stitcher(maker.env);
  const tvk_Point origin = shownOrigin(maker);
  tvk_Result result = overlay.constructed;
  if (result == TVK_OK) result = tvk_Panorama4Image_init(&overlay, maker.cellSize, maker.format, kOutputInPlace);
  if (result == TVK_OK) result = initStitcher(stitcher, overlay, maker, kRenderAtOnce, kConstantWeight);
  if (result == TVK_OK)
    result = tvk_Panorama4Image_setOutputImage(&overlay, maker.window.image, origin.x, origin.y, false);
  if (result != TVK_OK) return result;

  // Setting the output image comes first, since the cells take their pixels from it. Marking them
  // as covered lets the frame mix with what the copy left there.
  forEachCell(overlay, [&](tvk_Panorama4ImageCell& cell) { markFullyCovered(cell, overlay); });
  stitcher.cellClip = cellsUnder(*maker.window.image, origin, overlay.cellShift);
  return tvk_Panorama4Stitcher_stitch(&stitcher, maker.currentFrame, &maker.currentMotion, true);
}

tvk_Result markCurrentFrameStale(Maker& maker) {
  const int32_t ratio = maker.stitcher.shrinkRatio, shift = maker.canvas.cellShift;
  const tvk_Rect frame = {0, 0, maker.currentFrame->width / ratio, maker.currentFrame->height / ratio};
  tvk_Rect area;
  if (const tvk_Result result =
          tvk_Panorama4Stitcher_getBoundaryRect(&maker.stitcher, &area, &maker.currentMotion, &frame))
    return result;
  const tvk_Point origin = shownOrigin(maker);
  area = moved(area, -int64_t{origin.x}, -int64_t{origin.y});
  // The shift rounds down for negative values as well, and the added one makes the end exclusive:
  // with 16 pixel cells, -5 to 40 becomes cells -1 to 3.
  const tvk_Rect cells = {area.left >> shift, area.top >> shift, (area.right >> shift) + 1, (area.bottom >> shift) + 1};
  // The origin may lie inside a cell, so indexes counted from the image can be one off from the
  // canvas's cells. The margin of one cell makes up for that.
  markStale(maker.cellMask, &maker.rowMask, grown(cells, 1));
  return TVK_OK;
}

// Cells that own their pixels can be full although the image cuts them; windows onto the image never are.
tvk_Rect withoutCutCells(const tvk_Rect& rect, const Maker& maker) {
  const tvk_Image& image = *maker.window.image;
  const int32_t size = maker.cellSize;
  // A side that sticks out moves inward by one whole cell, which drops the cut one. With 16 pixel
  // cells, a left edge at -5 becomes 11, and a right edge at 645 in an image 640 wide becomes 629.
  const tvk_Rect whole = {rect.left + (rect.left < 0 ? size : 0), rect.top + (rect.top < 0 ? size : 0),
                          rect.right - (rect.right > image.width ? size : 0),
                          rect.bottom - (rect.bottom > image.height ? size : 0)};
  // An empty rectangle is all zeros, wherever the window lies, like the output composer's.
  return isEmpty(whole) ? tvk_Rect{} : whole;
}

}  // namespace

tvk_Result tvk_construct_Panorama4ImageMaker(Maker* maker, tvk_Environment* env) {
  *maker = {.env = env,
            .currentMotion = kIdentityMotion,
            .shrinkRatio = 1,
            .cellSize = kAutomaticCellSize,
            .initialMotion = kIdentityMotion,
            .drawCurrentFrame = true};
  return tvk_construct_Panorama4Image(&maker->canvas, env) | tvk_construct_Panorama4Stitcher(&maker->stitcher, env) |
         tvk_construct_Panorama4BinaryImage(&maker->cellMask, env) |
         tvk_construct_Panorama4BinaryImage(&maker->rowMask, env);
}

tvk_Result tvk_destruct_Panorama4ImageMaker(Maker* maker) {
  const tvk_Result result =
      tvk_destruct_Panorama4Image(&maker->canvas) | tvk_destruct_Panorama4Stitcher(&maker->stitcher) |
      tvk_destruct_Panorama4BinaryImage(&maker->cellMask) | tvk_destruct_Panorama4BinaryImage(&maker->rowMask);
  *maker = {};
  return result;
}

tvk_Result tvk_Panorama4ImageMaker_init(Maker* maker, int32_t width, int32_t height, int32_t format, double angleOfView,
                                        int32_t projectionType) {
  tvk_Panorama4ImageMaker_memClear(maker);
  maker->width = width;
  maker->height = height;
  maker->format = format;
  maker->angleOfView = angleOfView;
  maker->projectionType = projectionType;
  // A 320 x 240 frame at ratio 2 gives 120 / 10 = 12, hence 16. The result replaces the negative
  // marker, so a later init keeps this size unless the field is set to kAutomaticCellSize again.
  if (maker->cellSize < 0) maker->cellSize = automaticCellSize(width, height, maker->shrinkRatio, kLargestCell);
  // A clip left over from an in-place run would otherwise go on confining a canvas that is copied.
  maker->stitcher.sourceRect = maker->stitcher.countingRect = maker->stitcher.cellClip = {};

  // A frame blended into the output image would stay in a canvas that lives there.
  const bool inPlace = maker->outputMode != kOutputCopied;
  tvk_Result result =
      tvk_Panorama4Image_init(&maker->canvas, maker->cellSize, format, inPlace && !maker->drawCurrentFrame);
  if (result == TVK_OK)
    result = initStitcher(maker->stitcher, maker->canvas, *maker, maker->renderPolicy, maker->weightMode);
  if (result == TVK_OK && inPlace) result = confineToOutputImage(*maker);
  // The null canvas marks the maker as unusable: output and transform check for it and give
  // TVK_BAD_STATE.
  if (result != TVK_OK) maker->stitcher.canvas = nullptr;
  return result;
}

// Frees the masks only; the canvas and what is drawn on it stay.
tvk_Result tvk_Panorama4ImageMaker_memClear(Maker* maker) {
  return tvk_Panorama4BinaryImage_memClear(&maker->cellMask) | tvk_Panorama4BinaryImage_memClear(&maker->rowMask);
}

tvk_Result tvk_Panorama4ImageMaker_clear(Maker*) { return TVK_OK; }

tvk_Result tvk_Panorama4ImageMaker_reflesh(Maker*) { return TVK_OK; }

tvk_Result tvk_Panorama4ImageMaker_setInitialMvec(Maker* maker, const tvk_Mvec8Real* motion) {
  // Applies to motions passed in afterwards. Frames already drawn and a current motion already
  // stored keep the old one.
  maker->initialMotion = motion ? *motion : kIdentityMotion;
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageMaker_setOutputImage(Maker* maker, tvk_Image* image) {
  maker->window.image = image;
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageMaker_setOutputParam(Maker* maker, const tvk_Rect* dstRect, const tvk_Rect* canvasRect) {
  maker->window.setRects(dstRect, canvasRect);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageMaker_attach(Maker* maker, const tvk_Image* image, const tvk_Mvec8Real* motion) {
  // The initial motion acts first, since motions lead from the canvas to the image.
  const tvk_Mvec8Real placed = product(*motion, maker->initialMotion);
  return tvk_Panorama4Stitcher_stitch(&maker->stitcher, image, &placed, true);
}

tvk_Result tvk_Panorama4ImageMaker_setCurrentFrame(Maker* maker, const tvk_Image* frame, const tvk_Mvec8Real* motion) {
  // Only the pointer is kept, so the frame must stay valid through the outputs that use it. Null
  // ends the blending, and a null motion leaves the previous one in force.
  maker->currentFrame = frame;
  if (motion) maker->currentMotion = product(*motion, maker->initialMotion);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageMaker_output(Maker* maker) {
  if (!maker->stitcher.canvas || !maker->window.image) return TVK_BAD_STATE;
  const bool usesMasks = maker->flags & kPreviewUsesMasks;
  // The copy comes first, as it would otherwise paint over the blended frame. The frame goes into
  // the image and not into the canvas, so the next output can show another one without a trace of
  // it.
  tvk_Result result = usesMasks ? copyCanvasWithMasks(*maker) : maker->window.copyFrom(maker->canvas);
  if (!maker->currentFrame) return result;
  if (maker->drawCurrentFrame) result |= blendCurrentFrame(*maker);
  if (usesMasks) result |= markCurrentFrameStale(*maker);
  return result;
}

tvk_Result tvk_Panorama4ImageMaker_getBoundingRect(Maker* maker, tvk_Rect* rect) {
  return maker->window.measure(maker->canvas, tvk_Panorama4Image_getBoundingRect, rect);
}

tvk_Result tvk_Panorama4ImageMaker_getClippingRect(Maker* maker, tvk_Rect* rect) {
  const tvk_Result result = maker->window.measure(maker->canvas, tvk_Panorama4Image_getClippingRect, rect);
  if (result == TVK_OK && maker->outputMode != kOutputCopied && maker->window.image)
    *rect = withoutCutCells(*rect, *maker);
  return result;
}

tvk_Result tvk_Panorama4ImageMaker_getPImageBoundingRect(Maker*, tvk_Rect*) { return TVK_UNSUPPORTED; }

tvk_Result tvk_Panorama4ImageMaker_getPImageClippingRect(Maker*, tvk_Rect*) { return TVK_UNSUPPORTED; }

tvk_Result tvk_Panorama4ImageMaker_transform(const Maker* maker, const tvk_Mvec8Real* motion, int32_t x, int32_t y,
                                             int32_t* outX, int32_t* outY) {
  const Placement placement(maker->stitcher, product(*motion, maker->initialMotion));
  if (placement.result() != TVK_OK) return placement.result();
  // The input is in Q15 pixels of the full image. At ratio 2, pixel 100 becomes 50 before it is
  // mapped.
  const tvk_Point onCanvas = placement.toCanvas(x / maker->stitcher.shrinkRatio, y / maker->stitcher.shrinkRatio);
  // An unmapped point still returns TVK_OK. Its origin is taken as zero so that the marker reaches
  // the caller unchanged instead of being shifted into an ordinary coordinate.
  const tvk_Point origin = onCanvas == kUnmappedPoint ? tvk_Point{} : maker->window.origin();
  *outX = saturateToInt32(onCanvas.x - int64_t{origin.x} * kQ15One);
  *outY = saturateToInt32(onCanvas.y - int64_t{origin.y} * kQ15One);
  return TVK_OK;
}
