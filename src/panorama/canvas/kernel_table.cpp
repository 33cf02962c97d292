/*
 * Fills a table of function pointers with pixel kernels that are bound at compile time to one
 * family of formats. The general function at the end resets the table, picks the family from the
 * format and hands over to that family's function. This one stores the slots that only some
 * families have, then the layout, image and render slots common to all. The family functions do
 * not reset anything, so a slot they skip keeps what the table held before, which is null only
 * after a reset.
 */
#include "panorama/canvas/kernel_table.h"

#include "panorama/canvas/kernels/box_mean.h"
#include "panorama/canvas/kernels/copy.h"
#include "panorama/canvas/kernels/paint.h"
#include "panorama/canvas/kernels/rasteriser.h"
#include "panorama/canvas/kernels/recolor.h"

using namespace tvk;

namespace {

using Cell = tvk_Panorama4ImageCell;
using Table = tvk_Panorama4ImageFunc;

// A slot binds a kernel that serves all formats to the layout of one family.

template <Family kFamily>
void storeLayoutSlots(Table& table) {
  // The lambdas here capture nothing, as the family is a template argument. That is what lets them
  // convert to plain function pointers.
  table.getPlaneInfo = [](int32_t* unit, int32_t channelCounts[3]) {
    describePlanes(layoutOf(kFamily), *unit, channelCounts);
    return TVK_OK;
  };
  table.getCellLayout = [](int32_t* blockBytes, int32_t planeBytes[3], int32_t strides[3], int32_t cellSize) {
    layOutCell(layoutOf(kFamily), cellSize, *blockBytes, planeBytes, strides);
    return TVK_OK;
  };
  // Writes only as many addresses as the family has planes. The remaining entries of `planes` keep
  // their old values, so a caller must not take them for addresses in this image.
  table.getPixelAddress = [](uint8_t* planes[3], const tvk_Image* image, int32_t x, int32_t y) {
    const PixelLayout layout = layoutOf(kFamily);
    for (int32_t i = 0; i < layout.planeCount; ++i) planes[i] = unitAt(image->planes[i], layout.planes[i], x, y);
    return TVK_OK;
  };
}

// Kernels that get a format beside the family take it from the image at hand, not from the table.
template <Family kFamily>
void storeImageSlots(Table& table) {
  // The format is an argument because a cell does not record its own.
  table.clearCell = [](Cell* cell, int32_t format) {
    clearCell(layoutOf(kFamily, format), *cell, format);
    return TVK_OK;
  };
  table.copyCellToImage = [](tvk_Image* image, const tvk_Rect* area, const Cell* cell, int32_t step) {
    copyCellToImage(layoutOf(kFamily), *image, *area, *cell, step);
    return TVK_OK;
  };
  table.copyCellRegionToImage = [](tvk_Image* image, const tvk_Rect* area, const Cell* cell, const tvk_Point* position,
                                   int32_t stepQ15) {
    return copyCellRegionToImage(layoutOf(kFamily, image->format), *image, *area, *cell, *position, stepQ15);
  };
  table.drawLine = [](tvk_Image* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t channel0,
                      uint8_t channel1, uint8_t channel2) {
    drawLine(layoutOf(kFamily, image->format), *image, {x0, y0}, {x1, y1}, {channel0, channel1, channel2});
    return TVK_OK;
  };
  table.shrinkImage = [](tvk_Image* dst, const tvk_Image* src, int32_t factor) {
    return shrinkImage(layoutOf(kFamily), *dst, *src, factor);
  };
  // The layout follows the source's format, since the destination has a different one, kYuv444Yuv.
  table.shrinkToYuv444 = [](tvk_Image* dst, const tvk_Image* src, int32_t factor) {
    return shrinkToYuv444(layoutOf(kFamily, src->format), *dst, *src, factor);
  };
}

// Kept out of storeImageSlots because only some families offer it; for the others the slot must
// stay null.
template <Family kFamily>
tvk_Result shiftSlot(tvk_Image* image, int32_t dx, int32_t dy) {
  shiftImage(layoutOf(kFamily), *image, dx, dy);
  return TVK_OK;
}

template <Family kFamily>
tvk_Result colorOffsetSlot(tvk_Image* image, const int32_t offsets[3]) {
  addColorOffset(layoutOf(kFamily, image->format), *image, offsets);
  return TVK_OK;
}

// A RenderKernel has no parameter for family or flags, so each combination becomes a function of
// its own.
template <Family kFamily, uint32_t kFlags>
tvk_Result renderSlot(Cell* cell, const tvk_Panorama4Image* canvas, const tvk_Panorama4ImageCellRenderInfo* request) {
  return rasterise(*cell, *canvas, *request, kFamily, kFlags);
}

// Two independent bits, clipped and blended, give the four variants. `kFlags` holds what they
// share: correction, nearest sampling, or 0 for plain bilinear.
template <Family kFamily, uint32_t kFlags>
void storeRenderSlots(RenderKernel& opaque, RenderKernel& opaqueClipped, RenderKernel& blend,
                      RenderKernel& blendClipped) {
  opaque = renderSlot<kFamily, kFlags>;
  opaqueClipped = renderSlot<kFamily, kFlags | kDrawClipped>;
  blend = renderSlot<kFamily, kFlags | kDrawBlended>;
  blendClipped = renderSlot<kFamily, kFlags | kDrawBlended | kDrawClipped>;
}

template <Family kFamily>
tvk_Result storeCommonSlots(Table& table, int32_t samplingMode) {
  storeLayoutSlots<kFamily>(table);
  storeImageSlots<kFamily>(table);
  storeRenderSlots<kFamily, kDrawCorrected>(table.renderOpaqueCorrected, table.renderOpaqueClippedCorrected,
                                            table.renderBlendCorrected, table.renderBlendClippedCorrected);
  // The check comes after the slots that do not depend on the mode. With mode 2, for example, the
  // corrected kernels are already stored, the four plain ones are left alone and the caller gets
  // TVK_BAD_ARGUMENT.
  if (samplingMode != kBilinearSampling && samplingMode != kNearestSampling) return TVK_BAD_ARGUMENT;

  const auto store =
      samplingMode == kNearestSampling ? storeRenderSlots<kFamily, kDrawNearest> : storeRenderSlots<kFamily, 0>;
  store(table.renderOpaque, table.renderOpaqueClipped, table.renderBlend, table.renderBlendClipped);
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_Panorama4ImageFuncUint8888_getFuncTable(Table* table) {
  table->shiftImage = shiftSlot<Family::kUint8888>;
  table->addColorOffset = colorOffsetSlot<Family::kUint8888>;
  // This family takes no mode, so its plain render slots are bilinear even when the table records
  // another.
  return storeCommonSlots<Family::kUint8888>(*table, kBilinearSampling);
}

tvk_Result tvk_Panorama4ImageFuncYuv444Interleaved_getFuncTable(Table* table, int32_t samplingMode) {
  table->shiftImage = shiftSlot<Family::kYuv444Interleaved>;
  table->addColorOffset = colorOffsetSlot<Family::kYuv444Interleaved>;
  table->applyColorCorrectMap = [](tvk_Image* image, const tvk_Image maps[3]) {
    applyColorCorrectMap(*image, maps);
    return TVK_OK;
  };
  return storeCommonSlots<Family::kYuv444Interleaved>(*table, samplingMode);
}

tvk_Result tvk_Panorama4ImageFuncYuv422Interleaved_getFuncTable(Table* table, int32_t samplingMode) {
  return storeCommonSlots<Family::kYuv422Interleaved>(*table, samplingMode);
}

tvk_Result tvk_Panorama4ImageFuncYuv422Planar_getFuncTable(Table* table, int32_t samplingMode) {
  return storeCommonSlots<Family::kYuv422Planar>(*table, samplingMode);
}

tvk_Result tvk_Panorama4ImageFuncYuv422Semiplanar_getFuncTable(Table* table, int32_t samplingMode) {
  return storeCommonSlots<Family::kYuv422Semiplanar>(*table, samplingMode);
}

tvk_Result tvk_Panorama4ImageFuncYuv420Planar_getFuncTable(Table* table, int32_t samplingMode) {
  return storeCommonSlots<Family::kYuv420Planar>(*table, samplingMode);
}

tvk_Result tvk_Panorama4ImageFuncYuv420Semiplanar_getFuncTable(Table* table, int32_t samplingMode) {
  table->addColorOffset = colorOffsetSlot<Family::kYuv420Semiplanar>;
  // Success here does not mean that the image was corrected: the slot is set, but leaves the
  // pixels alone.
  table->applyColorCorrectMap = [](tvk_Image*, const tvk_Image*) { return TVK_OK; };
  return storeCommonSlots<Family::kYuv420Semiplanar>(*table, samplingMode);
}

tvk_Result tvk_Panorama4ImageFunc_getFuncTable(Table* table, int32_t format, int32_t samplingMode) {
  // Raises kDefaultSampling, -1, to kBilinearSampling, 0, and the table records the raised value.
  // A mode that is too large passes unchanged; the families that take a mode leave its refusal to
  // storeCommonSlots.
  const int32_t mode = std::max<int32_t>(samplingMode, kBilinearSampling);
  *table = {.format = format, .samplingMode = mode};
  // kYuv444Yuv bypasses familyOf and shares the kernels of kRgb888, which are bound to the
  // kYuv444Interleaved layout.
  switch (format == kYuv444Yuv ? Family::kRgb888 : familyOf(format)) {
    case Family::kRgb888: return tvk_Panorama4ImageFuncYuv444Interleaved_getFuncTable(table, mode);
    case Family::kUint8888: return tvk_Panorama4ImageFuncUint8888_getFuncTable(table);
    case Family::kYuv422Interleaved: return tvk_Panorama4ImageFuncYuv422Interleaved_getFuncTable(table, mode);
    case Family::kYuv422Planar: return tvk_Panorama4ImageFuncYuv422Planar_getFuncTable(table, mode);
    case Family::kYuv422Semiplanar: return tvk_Panorama4ImageFuncYuv422Semiplanar_getFuncTable(table, mode);
    case Family::kYuv420Planar: return tvk_Panorama4ImageFuncYuv420Planar_getFuncTable(table, mode);
    case Family::kYuv420Semiplanar: return tvk_Panorama4ImageFuncYuv420Semiplanar_getFuncTable(table, mode);
    default: return TVK_UNSUPPORTED;
  }
}
