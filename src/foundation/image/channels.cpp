/*
 * Answers queries for the byte position of each channel in a packed format. Each function checks
 * the format's family, takes the order worked out from the format's name and copies it to the
 * outputs.
 */
#include "foundation/image/channels.h"

using namespace tvk;

tvk_Result tvk_ImageRgb888_getRgbIndex(const tvk_Image* image, int32_t* red, int32_t* green, int32_t* blue) {
  *red = *green = *blue = 0;
  if (familyOf(image->format) != Family::kRgb888) return TVK_UNSUPPORTED;
  const RgbOrder order = rgbOrderOf(image->format);
  *red = order.red;
  *green = order.green;
  *blue = order.blue;
  return TVK_OK;
}

tvk_Result tvk_ImageUint8888_getUint8888Index(int32_t* blue, int32_t* green, int32_t* red, int32_t* alpha,
                                              int32_t format) {
  if (familyOf(format) != Family::kUint8888) return TVK_UNSUPPORTED;
  const RgbOrder order = rgbOrderOf(format);
  *blue = order.blue;
  *green = order.green;
  *red = order.red;
  *alpha = order.alpha;
  return TVK_OK;
}

tvk_Result tvk_ImageYuv422Interleaved_getYuvIndex(int32_t* firstY, int32_t* secondY, int32_t* u, int32_t* v,
                                                  int32_t format) {
  // yuvOrderOf indexes the name table and looks past an underscore, so foreign codes must be
  // turned away first. A spelling of YUYV gives 0 and 2 for the Ys, 1 for U and 3 for V.
  if (familyOf(format) != Family::kYuv422Interleaved) return TVK_UNSUPPORTED;
  const YuvOrder order = yuvOrderOf(format);
  *firstY = order.y;
  *secondY = order.secondY;
  *u = order.u;
  *v = order.v;
  return TVK_OK;
}

tvk_Result tvk_ImageYuv444Interleaved_getYuvIndex(int32_t* y, int32_t* u, int32_t* v, int32_t format) {
  if (familyOf(format) != Family::kYuv444Interleaved) return TVK_UNSUPPORTED;
  const YuvOrder order = yuvOrderOf(format);
  *y = order.y;
  *u = order.u;
  *v = order.v;
  return TVK_OK;
}
