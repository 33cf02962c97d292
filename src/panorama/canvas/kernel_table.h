// The operations through which the panorama side touches pixels without knowing their format.
//
// Kernels take no locks and keep no state. Every image and cell that one is given has the table's format unless its
// slot says otherwise.
#pragma once

#include <cstdint>

#include "panorama/canvas/cell.h"

namespace tvk {

enum SamplingMode : int32_t { kDefaultSampling = -1, kBilinearSampling, kNearestSampling };

using RenderKernel = tvk_Result (*)(tvk_Panorama4ImageCell* cell, const tvk_Panorama4Image* canvas,
                                    const tvk_Panorama4ImageCellRenderInfo* request);

}  // namespace tvk

struct tvk_Panorama4ImageFunc {
  // Bytes in a sample, and channels in each plane that the format has.
  tvk_Result (*getPlaneInfo)(int32_t* unit, int32_t channelCounts[3]);
  tvk_Result (*getCellLayout)(int32_t* blockBytes, int32_t planeBytes[3], int32_t strides[3], int32_t cellSize);
  // In each plane that the format has, the sample or pair that covers the pixel, which may lie outside the image.
  tvk_Result (*getPixelAddress)(uint8_t* planes[3], const tvk_Image* image, int32_t x, int32_t y);
  // Paints the valid rectangle black.
  tvk_Result (*clearCell)(tvk_Panorama4ImageCell* cell, int32_t format);

  // Clipped: pixels whose source lies outside the source rectangle stay as they are. The others are marked in the
  //   cell's coverage, which must exist, and are opaque if they were not marked before. The kernels without this test
  //   need all four corners well inside the rectangle, and leave the coverage alone.
  // Corrected: with the request's colour offsets, and always bilinear.
  tvk::RenderKernel renderOpaque;
  tvk::RenderKernel renderOpaqueClipped;
  tvk::RenderKernel renderBlend;
  tvk::RenderKernel renderBlendClipped;
  tvk::RenderKernel renderOpaqueCorrected;
  tvk::RenderKernel renderOpaqueClippedCorrected;
  tvk::RenderKernel renderBlendCorrected;
  tvk::RenderKernel renderBlendClippedCorrected;

  // Fills `area`, which lies inside the image, with every step-th pixel of the cell from its first on.
  tvk_Result (*copyCellToImage)(tvk_Image* image, const tvk_Rect* area, const tvk_Panorama4ImageCell* cell,
                                int32_t step);
  // The same from a position in the cell's valid rectangle. The step is Q15: TVK_UNSUPPORTED unless it is whole.
  tvk_Result (*copyCellRegionToImage)(tvk_Image* image, const tvk_Rect* area, const tvk_Panorama4ImageCell* cell,
                                      const tvk_Point* position, int32_t stepQ15);
  // Leaves out the end point and whatever lies outside the image.
  tvk_Result (*drawLine)(tvk_Image* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t channel0,
                         uint8_t channel1, uint8_t channel2);
  // `dst` is at most as large as `src` divided by the factor.
  tvk_Result (*shrinkImage)(tvk_Image* dst, const tvk_Image* src, int32_t factor);
  // Pixel (x, y) takes the value of (x + dx, y + dy) where there is one. Null except for 24 and 32 bits a pixel.
  tvk_Result (*shiftImage)(tvk_Image* image, int32_t dx, int32_t dy);
  // Box means into an image of format tvk::kYuv444Yuv. The bytes of a semi-planar or three-byte source keep their
  // order.
  tvk_Result (*shrinkToYuv444)(tvk_Image* dst, const tvk_Image* src, int32_t factor);
  // Whole levels of luma and chroma. Null for 4:2:2 and for planar formats.
  tvk_Result (*addColorOffset)(tvk_Image* image, const int32_t offsets[3]);
  // Adds three tvk::kInt32 maps of Q15 levels, enlarged to the image's size. Only for three bytes a pixel: it does
  // nothing to 4:2:0 semi-planar images and is null for the other formats.
  tvk_Result (*applyColorCorrectMap)(tvk_Image* image, const tvk_Image maps[3]);

  int32_t format;
  int32_t samplingMode;  // tvk::SamplingMode
};

extern "C" {

// TVK_UNSUPPORTED, with every slot null, for a format without kernels. TVK_BAD_ARGUMENT for an unknown sampling mode,
// with the four slots null that depend on it.
tvk_Result tvk_Panorama4ImageFunc_getFuncTable(tvk_Panorama4ImageFunc* table, int32_t format, int32_t samplingMode);

// Each stores the slots that its formats have and touches nothing else.
tvk_Result tvk_Panorama4ImageFuncUint8888_getFuncTable(tvk_Panorama4ImageFunc* table);
tvk_Result tvk_Panorama4ImageFuncYuv444Interleaved_getFuncTable(tvk_Panorama4ImageFunc* table, int32_t samplingMode);
tvk_Result tvk_Panorama4ImageFuncYuv422Interleaved_getFuncTable(tvk_Panorama4ImageFunc* table, int32_t samplingMode);
tvk_Result tvk_Panorama4ImageFuncYuv422Planar_getFuncTable(tvk_Panorama4ImageFunc* table, int32_t samplingMode);
tvk_Result tvk_Panorama4ImageFuncYuv422Semiplanar_getFuncTable(tvk_Panorama4ImageFunc* table, int32_t samplingMode);
tvk_Result tvk_Panorama4ImageFuncYuv420Planar_getFuncTable(tvk_Panorama4ImageFunc* table, int32_t samplingMode);
tvk_Result tvk_Panorama4ImageFuncYuv420Semiplanar_getFuncTable(tvk_Panorama4ImageFunc* table, int32_t samplingMode);
}
