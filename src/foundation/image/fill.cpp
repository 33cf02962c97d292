/*
 * Fills an image from one small byte pattern. Most clears hand their bytes to `repeat`, which
 * builds row 0 and copies it to the other rows, so the work per pixel is done for a single row.
 * The 32-bit clear asks the image's format for its channel order first, while the 24-bit one
 * writes pixel by pixel through the layout instead of using a pattern.
 */
#include "foundation/image/fill.h"

#include <array>
#include <bit>

#include "foundation/image/pixels.h"
#include "foundation/memory/primitives.h"

using namespace tvk;

namespace {

// Repeats the pattern along the first row and copies that row to the others.
template <size_t kBytes>
tvk_Result repeat(const tvk_Image& image, const std::array<uint8_t, kBytes>& pattern, uint32_t pixelBytes = kBytes) {
  const tvk_Plane plane = image.planes[0];
  // With a width but no rows the loop below would still write row 0, so empty images leave here.
  if (isEmpty(boundsOf(image))) return TVK_OK;
  // For a pair pattern `pixelBytes` is less than `kBytes`: 3 columns of 2 bytes make 6, so an odd
  // row ends with the first half of the 4-byte pattern.
  const uint32_t rowBytes = image.width * pixelBytes;
  for (uint32_t i = 0; i < rowBytes; ++i) plane.data[i] = pattern[i % kBytes];
  for (int32_t y = 1; y < image.height; ++y) tvk_custom_memcpy(plane.row(y), plane.data, rowBytes);
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_ImageUint8_clear(tvk_Image* image, uint8_t value) { return repeat<1>(*image, {value}); }

tvk_Result tvk_ImageInt32_clear(tvk_Image* image, int32_t value) {
  return repeat(*image, std::bit_cast<std::array<uint8_t, sizeof value>>(value));
}

tvk_Result tvk_ImageRgb565_clear(tvk_Image* image, uint16_t value) {
  std::array<uint8_t, sizeof value> word;
  pixel::writeWord(word.data(), 0, value);
  return repeat(*image, word);
}

tvk_Result tvk_ImageBayerUnpacked_clear(tvk_Image* image) { return repeat<2>(*image, {}); }

tvk_Result tvk_ImageRgb888_clear(tvk_Image* image, uint8_t red, uint8_t green, uint8_t blue) {
  const pixel::Rgb888 layout = pixel::rgb888Of(*image);
  for (int32_t y = 0; y < image->height; ++y) {
    for (int32_t x = 0; x < image->width; ++x) layout.write(image->planes[0].row(y), x, {red, green, blue});
  }
  return TVK_OK;
}

tvk_Result tvk_ImageUint8888_clear(tvk_Image* image, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) {
  const pixel::Uint8888 layout = pixel::uint8888Of(*image);
  std::array<uint8_t, 4> bytes = {};
  layout.write(bytes.data(), 0, {red, green, blue});
  // Set after the colours, so nothing that `write` leaves in this byte survives.
  bytes[layout.order.alpha] = alpha;
  return repeat(*image, bytes);
}

tvk_Result tvk_ImageYuv422Interleaved_clear_sub(tvk_Image* image, uint8_t byte0, uint8_t byte1, uint8_t byte2,
                                                uint8_t byte3) {
  return repeat<4>(*image, {byte0, byte1, byte2, byte3}, pixel::Yuv422::kPairBytes / 2);
}

tvk_Result tvk_ImageYuv444Interleaved_clear_sub(tvk_Image* image, uint8_t byte0, uint8_t byte1, uint8_t byte2) {
  return repeat<3>(*image, {byte0, byte1, byte2});
}
