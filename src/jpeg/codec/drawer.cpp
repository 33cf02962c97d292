/*
 * Draws a JPEG picture into an output image at any scale, turned and clipped, while holding only a
 * strip of 40 decoded rows. init makes the strip and sets up the expander; a begin function then
 * picks the decoder's scale and plans, for each axis, which output pixels to draw and which MCUs
 * they need. Each run refills the strip from the decoder until it can supply at least one new
 * output row, and lets the expander scale those rows into the output. The caller repeats run until
 * progress reaches TARVEK_JPEG_PROGRESS_DONE.
 */
#include "jpeg/codec/drawer.h"

#include "jpeg/support/runtime.h"
#include "jpeg/support/turned_frame.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

// Room for the 8 kept rows and 32 new ones: one row of 32-pixel MCUs, two of 16 or four of 8.
constexpr int32_t kStripRows = 40;
// The rows that stay from one strip to the next, for the output rows that lie between the two.
constexpr int32_t kKeptRows = 8;
constexpr int32_t kDefaultMode = 3;

bool dithers(const tvk_vyn_JpegDrawer& drawer) { return drawer.format == kRgb565 && drawer.ditherLevel > 0; }
// Dithering down to RGB565 is left to the expander, so the strip keeps RGB888 until then. The
// answer changes with ditherLevel, not just with the format.
int32_t stripFormat(const tvk_vyn_JpegDrawer& drawer) { return dithers(drawer) ? kRgb888 : drawer.format; }

tvk_Result makeStrip(tvk_vyn_JpegDrawer& drawer, int32_t width) {
  const int32_t format = stripFormat(drawer);
  if (const tvk_Result result = tvk_vyn_Image_init(&drawer.strip, width, kStripRows, nullptr, format)) return result;
  const tvk_Rect all = allocatedBoundsOf(drawer.strip);
  if (const OutputFamily family = outputFamilyOf(format, false); family.clear) family.clear(&drawer.strip, &all);
  drawer.reducer.ditherLevel = dithers(drawer) ? drawer.ditherLevel : 0;
  return tvk_vyn_ImageSizeReducer_init(&drawer.reducer, format, width, drawer.pairConstraint);
}

// An output position is decoded position * step + origin, all in Q15, and `inverse` leads back.
// The step must be at least 1, as it is a divisor. Results are in the picture's own orientation,
// before any turn.
DrawerAxis planAxis(int32_t step, int64_t origin, int32_t decodedSize, int32_t mcuSize, int32_t extent,
                    int32_t clipStart, int32_t clipEnd) {
  DrawerAxis axis = {.step = step, .inverse = kQ15One * kQ15One / step, .origin = origin, .extent = extent};
  // A last pixel that is only partly covered is drawn where the picture reaches the edge of the frame.
  const int64_t farEdge = int64_t{step} * decodedSize + origin, reached = ceilDiv<int64_t>(farEdge, kQ15One);
  const int64_t first = std::max<int64_t>(ceilDiv<int64_t>(origin, kQ15One), 0);
  // With step 24576 (0.75), origin 0 and 101 decoded pixels, the far edge is at 75.75. In an
  // extent of 80 the end is 75, and in one of 76 it is 76. At least one pixel is kept, however
  // small the picture.
  const int64_t end = std::max(reached < extent ? farEdge >> kQ15Shift : reached, first + 1);
  axis.start = saturateToInt32(std::max<int64_t>(first, clipStart));
  axis.end = std::min<int64_t>({end, extent, clipEnd});
  // Nothing is left after clipping. The MCU range stays 0, and run takes such an axis as blank.
  if (axis.end <= axis.start) return axis;

  // Gives a Q15 position in decoded pixels. At step 65536 (twice the size) the inverse is 16384,
  // so output pixel 50 lies at decoded pixel 25, in MCU 1 if MCUs are 16 wide. Pixels past the far
  // edge count as the edge.
  const auto decodedPosition = [&](int64_t pixel) {
    const int64_t offset = std::min(pixel * kQ15One, farEdge) - origin;
    return (offset * axis.inverse + kQ15Half) >> kQ15Shift;
  };
  // The far edge itself maps to decodedSize, one past the last pixel, hence the limit.
  axis.firstMcu = std::min<int64_t>(decodedPosition(axis.start) >> kQ15Shift, decodedSize - 1) / mcuSize;
  // The expander completes the chroma pair of the last drawn pixel, even where that pixel ends an odd frame.
  axis.endMcu = ceilDiv<int64_t>(decodedPosition(int64_t{axis.end} + 1), int64_t{kQ15One} * mcuSize);
  return axis;
}

// The decoded pixels that the whole frame stands for.
int32_t spanOf(const DrawerAxis& axis) {
  // Divides the extent by the step, rounded to the nearest: 75 output pixels at step 24576 stand
  // for 100 decoded ones.
  return std::max(saturateToInt32((int64_t{axis.extent} * 2 * kQ15One + axis.step) / (int64_t{2} * axis.step)), 1);
}

// The decoded column that is stored in the strip's column 0. MCUs left of the clip are not stored.
int32_t stripLeft(const tvk_vyn_JpegDrawer& drawer) { return drawer.across.firstMcu * drawer.decoder->scaledMcuWidth; }

// The first output row that the strip cannot supply.
int32_t suppliedEnd(const tvk_vyn_JpegDrawer& drawer) {
  // An empty strip supplies nothing.
  if (drawer.stripBottom == drawer.stripTop) return drawer.nextOutputRow;
  // Stops at the output row where the last held row begins, because rows from there on may also
  // need the decoded row below. With stripBottom 32 and step 65536 that is row 62, so rows up to
  // 61 can be drawn.
  const int64_t row = (int64_t{drawer.stripBottom - 1} * drawer.down.step + drawer.down.origin) >> kQ15Shift;
  return std::clamp<int64_t>(row, drawer.nextOutputRow, drawer.down.end);
}

// Strip row r holds decoded row stripTop + r, so moving the rows up and raising stripTop must go
// together. A full strip of rows 0 to 39 keeps 32 to 39.
void keepLastRows(tvk_vyn_JpegDrawer& drawer) {
  const int32_t held = drawer.stripBottom - drawer.stripTop;
  if (held <= kKeptRows) return;
  const tvk_Rect kept = {0, held - kKeptRows, drawer.strip.width, held};
  tvk_vyn_Image_partialCopy(&drawer.strip, &drawer.strip, 0, 0, &kept);
  drawer.stripTop = drawer.stripBottom - kKeptRows;
}

// Rows beyond the picture are refused by the decoder, and leave the strip as it is.
void decodeNextMcuRow(tvk_vyn_JpegDrawer& drawer) {
  tvk_vyn_JpegDec* decoder = drawer.decoder;
  // Negative offsets, which put decoded pixel (stripLeft, stripTop) at the strip's corner.
  const int32_t x = -stripLeft(drawer), y = -drawer.stripTop;
  // refillStrip still counts such a row, so stripBottom goes on growing and the loop in run comes
  // to an end.
  if (drawer.nextMcuRow >= decoder->mcuRows) return;
  // With a map, single MCUs can be reached directly, so only the columns under the clip are
  // decoded.
  if (decoder->mode & kFollowMap) {
    // Two columns more, for the right-hand neighbours of bilinear sampling, whose span can reach past the MCU under
    // the last pixel.
    for (int32_t mcuX = drawer.across.firstMcu; mcuX < std::min(drawer.across.endMcu + 2, decoder->mcuColumns);
         ++mcuX) {
      tvk_vyn_JpegDec_readMCU(decoder, &drawer.strip, x, y, mcuX, drawer.nextMcuRow);
    }
    return;
  }
  skipMcuRowsTo(*decoder, drawer.nextMcuRow);
  tvk_vyn_JpegDec_readMCUScanline(decoder, &drawer.strip, x, y);
}

// With MCUs 16 high, the first call fills rows 0 to 31, as a third MCU row would need 48. The next
// keeps rows 24 to 31 and adds two MCU rows, which fills all 40.
void refillStrip(tvk_vyn_JpegDrawer& drawer) {
  keepLastRows(drawer);
  const int32_t mcuHeight = drawer.decoder->scaledMcuHeight;
  for (; drawer.stripBottom + mcuHeight - drawer.stripTop <= kStripRows; drawer.stripBottom += mcuHeight) {
    decodeNextMcuRow(drawer);
    ++drawer.nextMcuRow;
  }
}

void drawRows(tvk_vyn_JpegDrawer& drawer, tvk_vyn_Image* output, int32_t endRow) {
  const DrawerAxis &across = drawer.across, &down = drawer.down;
  tvk_vyn_ImageSizeExpander& expander = drawer.expander;
  expander.rotation = drawer.reducer.rotation = drawer.rotation;
  // MCUs can reach past the picture's right and bottom edges. The valid size ends at the picture,
  // and at the rows held so far, to leave that padding out.
  expander.validWidth = drawer.decoder->scaledWidth - stripLeft(drawer);
  expander.validHeight = std::min(drawer.decoder->scaledHeight, drawer.stripBottom) - drawer.stripTop;
  expander.spanWidth = spanOf(across);
  expander.spanHeight = spanOf(down);
  const tvk_Rect rect = {across.start, drawer.nextOutputRow, across.end, endRow};
  const tvk_Point step = turnedExtent(across.step, down.step, drawer.rotation);
  // The origins are moved to the strip's corner: with stripTop 24 and step 65536, strip row 0 lies
  // 48 output rows below the picture's top. 64 bits are needed, as the products are in Q15.
  tvk_vyn_ImageSizeExpander_expand2(&expander, output, &drawer.strip, &rect, step.x, step.y,
                                    int64_t{stripLeft(drawer)} * across.step + across.origin,
                                    int64_t{drawer.stripTop} * down.step + down.origin, drawer.mode);
}

}  // namespace

tvk_Result tvk_vyn_construct_JpegDrawer(tvk_vyn_JpegDrawer* drawer, tvk_vyn_Environment* env) {
  *drawer = {.format = kNoFormat, .mode = kDefaultMode};
  // Joined with `|`, so that all three parts are constructed even if one reports a failure, and
  // the destructor can take them all.
  return tvk_vyn_construct_Image(&drawer->strip, env) | tvk_vyn_construct_ImageSizeReducer(&drawer->reducer, env) |
         tvk_vyn_construct_ImageSizeExpander(&drawer->expander, env);
}

tvk_Result tvk_vyn_destruct_JpegDrawer(tvk_vyn_JpegDrawer* drawer) {
  return releaseImage(drawer->strip) | tvk_vyn_destruct_ImageSizeReducer(&drawer->reducer) |
         tvk_vyn_destruct_ImageSizeExpander(&drawer->expander);
}

tvk_Result tvk_vyn_JpegDrawer_init(tvk_vyn_JpegDrawer* drawer, int32_t format, int32_t width, int32_t pairConstraint) {
  const bool sameRequest = format == drawer->format && pairConstraint == drawer->pairConstraint;
  // The strip's own format is compared too, since a dither level switched on or off changes it
  // while the request stays the same.
  if (sameRequest && width == drawer->strip.width && stripFormat(*drawer) == drawer->strip.format) return TVK_OK;
  // Must be stored before the calls below, which derive the strip's format and the dithering from
  // it.
  drawer->format = format;
  drawer->pairConstraint = pairConstraint;
  const tvk_Result result = tvk_vyn_JpegDrawer_setExpAlgo(drawer, drawer->algorithm) | makeStrip(*drawer, width);
  if (result != TVK_OK) releaseImage(drawer->strip);
  return result;
}

// The algorithm is remembered, so a later init with another format or width sets up the expander
// with it again.
tvk_Result tvk_vyn_JpegDrawer_setExpAlgo(tvk_vyn_JpegDrawer* drawer, int32_t algorithm) {
  drawer->algorithm = algorithm;
  drawer->expander.ditherLevel = dithers(*drawer) ? drawer->ditherLevel : 0;
  return tvk_vyn_ImageSizeExpander_init(&drawer->expander, stripFormat(*drawer), algorithm, drawer->pairConstraint);
}

tvk_Result tvk_vyn_JpegDrawer_setOutputSize(tvk_vyn_JpegDrawer* drawer, int32_t, int32_t, const tvk_Rect* rect) {
  drawer->targetWidth = width(*rect);
  drawer->targetHeight = height(*rect);
  drawer->targetX = rect->left;
  drawer->targetY = rect->top;
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDrawer_beginForReencode(tvk_vyn_JpegDrawer* drawer, int32_t outputWidth, int32_t outputHeight,
                                               tvk_vyn_JpegDec* decoder, int32_t scaleX, int32_t scaleY,
                                               int64_t originX, int64_t originY, const tvk_Rect* clip) {
  drawer->decoder = decoder;
  // Empty axes make run report that it is done, so after a refused begin it does not touch the
  // decoder.
  drawer->across = drawer->down = {};
  drawer->progress = 0;
  if (scaleX < 1 || scaleY < 1) return TVK_BAD_ARGUMENT;
  if (decoder->scanCount == 0 || !drawer->strip.planes[0].data) return TVK_BAD_STATE;

  // The decoder's output functions must be those of the strip, which is RGB888 where the expander dithers.
  const int32_t scaleIndex = scaleIndexFor(scaleX, scaleY);
  // These two must be set before the decoder's begin, which chooses its output functions by them.
  decoder->directOutput = 0;
  decoder->ditherLevel = dithers(*drawer) ? drawer->ditherLevel : 0;
  // Scans marked as ended by an earlier drawing would give nothing in this one.
  tvk_vyn_JpegDec_clearFailsToRead(decoder);
  // The rotation is 0 because the expander does the turning.
  if (const tvk_Result result = tvk_vyn_JpegDec_begin(decoder, drawer->format, scaleIndex, 0)) return result;

  const tvk_Point frame = turnedExtent(outputWidth, outputHeight, drawer->rotation);
  // The decoder has already shrunk the picture by 2^scaleIndex, so the step grows by as much:
  // scale 6554 (0.2) gives index 2 and step 26216 (0.8).
  drawer->across = planAxis(scaleX << scaleIndex, originX, decoder->scaledWidth, decoder->scaledMcuWidth, frame.x,
                            clip->left, clip->right);
  drawer->down = planAxis(scaleY << scaleIndex, originY, decoder->scaledHeight, decoder->scaledMcuHeight, frame.y,
                          clip->top, clip->bottom);
  drawer->nextOutputRow = drawer->down.start;
  drawer->nextMcuRow = drawer->down.firstMcu;
  // Equal top and bottom mean an empty strip, placed at the first MCU row that the clip needs.
  drawer->stripTop = drawer->stripBottom = drawer->nextMcuRow * decoder->scaledMcuHeight;
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDrawer_begin_mpf(tvk_vyn_JpegDrawer* drawer, int32_t outputWidth, int32_t outputHeight,
                                        tvk_vyn_JpegDec* decoder, int32_t scaleX, int32_t scaleY, int64_t originX,
                                        int64_t originY, const tvk_Rect* clip, int32_t mode) {
  // The mode stays set, and a later direct call of beginForReencode draws with it.
  drawer->mode = mode;
  return tvk_vyn_JpegDrawer_beginForReencode(drawer, outputWidth, outputHeight, decoder, scaleX, scaleY, originX,
                                             originY, clip);
}

tvk_Result tvk_vyn_JpegDrawer_begin(tvk_vyn_JpegDrawer* drawer, int32_t outputWidth, int32_t outputHeight,
                                    tvk_vyn_JpegDec* decoder, int32_t scaleX, int32_t scaleY, int64_t originX,
                                    int64_t originY, const tvk_Rect* clip) {
  return tvk_vyn_JpegDrawer_begin_mpf(drawer, outputWidth, outputHeight, decoder, scaleX, scaleY, originX, originY,
                                      clip, kDefaultMode);
}

tvk_Result tvk_vyn_JpegDrawer_run(tvk_vyn_JpegDrawer* drawer, tvk_vyn_Image* output) {
  const DrawerAxis& down = drawer->down;
  const bool isBlank = down.end <= down.start || drawer->across.end <= drawer->across.start;
  if (isBlank) drawer->progress = TARVEK_JPEG_PROGRESS_DONE;
  // Calls after the end draw nothing and still succeed.
  if (drawer->progress == TARVEK_JPEG_PROGRESS_DONE) return TVK_OK;

  // Once the strip holds the picture's last row, there is nothing more to wait for.
  const auto holdsTheEnd = [=] { return drawer->stripBottom >= drawer->decoder->scaledHeight; };
  while (suppliedEnd(*drawer) == drawer->nextOutputRow && !holdsTheEnd()) refillStrip(*drawer);
  // At the picture's end the remaining rows are all drawn, including those that suppliedEnd holds
  // back for a row below.
  const int32_t endRow = holdsTheEnd() ? down.end : suppliedEnd(*drawer);
  drawRows(*drawer, output, endRow);
  drawer->nextOutputRow = endRow;
  // 30 of 75 rows give 40% of the full value. Rounding down means that it is reached only with the
  // last row. The product is formed in 64 bits.
  drawer->progress = int64_t{endRow - down.start} * TARVEK_JPEG_PROGRESS_DONE / (down.end - down.start);
  return TVK_OK;
}

// The strip and the plan are kept, and the decoder is not ended here: that stays with the caller.
tvk_Result tvk_vyn_JpegDrawer_end(tvk_vyn_JpegDrawer*) { return TVK_OK; }
