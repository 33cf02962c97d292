/*
 * Counts the skin-coloured cells of a shrunk image in a summed-area table, so that the number
 * inside a rectangle comes from a few entries. init sizes the table; set picks a filler by pixel
 * format, and the filler hands `fill` a function that judges one cell from the mean of a few
 * samples. Fillers read the shrink from the map, so set stores it before it calls one. Once the
 * table is filled, clearRect can take cells out of the count.
 */
#include "faces/skin_map.h"

#include "faces/clamped_plane.h"
#include "faces/summed_area.h"

using namespace tvk;
using namespace tvk::faces;

namespace {

constexpr int32_t kEmpty = -1;

constexpr int32_t kGreySaturation = 3277;  // Q15: one tenth
constexpr int32_t kDegreesPerHueSector = 60;
constexpr int32_t kLowestSkinHue = -30;
constexpr int32_t kHighestSkinHue = 60;
constexpr int32_t kNearlyBlack = 10;
constexpr int32_t kNearlyWhite = 250;

// A colour that tells nothing (grey, black, burnt out) is given the benefit of the doubt. Channels may leave a byte.
constexpr bool isSkinRgb(int32_t red, int32_t green, int32_t blue) {
  const int32_t largest = std::max({red, green, blue}), smallest = std::min({red, green, blue});
  // A colour led by green or blue passes only when all its channels are nearly black or all are
  // nearly white.
  if (red != largest) return largest < kNearlyBlack || smallest > kNearlyWhite;
  const int32_t spread = red - smallest;
  if (spread <= (red * kGreySaturation) >> kQ15Shift) return true;
  // With red the largest, the hue is 60 degrees * (green - blue) / spread. Both sides stay
  // multiplied by the spread, which is never negative, so nothing is divided. (200, 140, 110)
  // gives 1800, between -2700 and 5400, and passes; (200, 50, 150) gives -6000, below -4500, and
  // fails.
  const int32_t hueTimesSpread = kDegreesPerHueSector * (green - blue);
  return kLowestSkinHue * spread <= hueTimesSpread && hueTimesSpread <= kHighestSkinHue * spread;
}

// Full-range BT.601 in Q15, with the chroma offsets folded into the constants.
constexpr bool isSkinYuv(int32_t y, int32_t u, int32_t v) {
  // At u = v = 128 each chroma term shifts down to 0, so all three channels equal y and the pixel
  // passes as grey.
  return isSkinRgb(y + ((45941 * v - 5880414) >> kQ15Shift), y + ((4437574 - 11272 * u - 23396 * v) >> kQ15Shift),
                   y + ((58065 * u - 7432307) >> kQ15Shift));
}

// `isSkin(x, y)` judges the cell that starts at that pixel.
template <typename IsSkin>
tvk_Result fill(tvk_FaceFinderCmap& map, IsSkin isSkin) {
  const int32_t shrink = map.shrink;
  buildSummedAreas<1>({map.counts}, map.columns, map.rows,
                      [=](int32_t j, int32_t i) { return std::array<uint32_t, 1>{isSkin(j * shrink, i * shrink)}; });
  return TVK_OK;
}

// Each channel is the mean of a sample and its neighbour to the lower right.
tvk_Result fillFromPlanes(tvk_FaceFinderCmap& map, const tvk_Image& image) {
  const FormatTraits traits = traitsOf(image.format);
  const ClampedPlane luma(image, 0), uPlane(image, 1), vPlane(image, traits.planeCount - 1);
  // Semiplanar formats have both chromas in one plane, two bytes to an element: U first gives
  // bytes 0 and 1, V first gives 1 and 0. uPlane and vPlane are then the same plane.
  const int32_t uByte = isVFirst(image.format), vByte = traits.isSemiplanar() && !isVFirst(image.format);
  const auto mean = [](const ClampedPlane& plane, int32_t byte, int32_t column, int32_t row) {
    return (plane.at(column, row)[byte] + plane.at(column + 1, row + 1)[byte]) >> 1;
  };
  return fill(map, [&](int32_t x, int32_t y) {
    // With both shifts at 1, pixel (10, 6) reads chroma (5, 3) and (6, 4). The neighbour may lie
    // past the last column or row, which is left to ClampedPlane.
    const int32_t column = x >> traits.chromaShiftX, row = y >> traits.chromaShiftY;
    return isSkinYuv(mean(luma, 0, x, y), mean(uPlane, uByte, column, row), mean(vPlane, vByte, column, row));
  });
}

// Each channel is the mean of four elements that zigzag down four rows; of pixel pairs, both lumas take part.
tvk_Result fillFromInterleaved(tvk_FaceFinderCmap& map, const tvk_Image& image) {
  const ClampedPlane plane(image, 0);
  const YuvOrder order = yuvOrderOf(image.format);
  const int32_t pairShift = traitsOf(image.format).chromaShiftX;
  // For pixel pairs the two middle rows read the second luma and the outer rows the first;
  // otherwise all four rows use the same offset.
  const int32_t middleY = pairShift ? order.secondY : order.y;
  return fill(map, [&](int32_t x, int32_t y) {
    const int32_t column = x >> pairShift;
    const uint8_t* rows[] = {plane.at(column, y), plane.at(column + 1, y + 1), plane.at(column, y + 2),
                             plane.at(column + 1, y + 3)};
    const auto mean = [&rows](int32_t outer, int32_t middle) {
      return (rows[0][outer] + rows[1][middle] + rows[2][middle] + rows[3][outer]) >> 2;
    };
    return isSkinYuv(mean(order.y, middleY), mean(order.u, order.u), mean(order.v, order.v));
  });
}

// The mean of a pixel and the one below it.
template <typename Reader>
tvk_Result fillFromRgb(tvk_FaceFinderCmap& map, const tvk_Image& image, Reader reader) {
  const ClampedPlane plane(image, 0);
  return fill(map, [&](int32_t x, int32_t y) {
    const pixel::Rgb upper = reader.read(plane.at(x, y), 0), lower = reader.read(plane.at(x, y + 1), 0);
    return isSkinRgb((upper.red + lower.red) >> 1, (upper.green + lower.green) >> 1, (upper.blue + lower.blue) >> 1);
  });
}

// init leaves the shrink at -1, so a table that has been sized but not set does not count as
// filled.
bool isFilled(const tvk_FaceFinderCmap& map) { return map.counts && map.shrink > 0; }

}  // namespace

tvk_Result tvk_construct_FaceFinderCmap(tvk_FaceFinderCmap* map, tvk_Environment* env) {
  *map = {.shrink = kEmpty, .env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_FaceFinderCmap(tvk_FaceFinderCmap* map) { return tvk_FaceFinderCmap_clear(map); }

tvk_Result tvk_FaceFinderCmap_clear(tvk_FaceFinderCmap* map) {
  release(map->env, map->counts);
  map->columns = map->rows = map->capacity = kEmpty;
  return TVK_OK;
}

tvk_Result tvk_FaceFinderCmap_init(tvk_FaceFinderCmap* map, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return TVK_BAD_ARGUMENT;
  // An empty map has 0 or -1 columns, which no valid width matches. On a match the counts and the
  // shrink stay as they were until the next set.
  if (width == map->columns - 1 && height == map->rows - 1) return TVK_OK;
  // The extra column and row hold the zero border: 100 by 80 cells take 101 * 81 * 4 = 32724
  // bytes.
  const int32_t bytes = checkedSize(int64_t{width} + 1, int64_t{height} + 1, sizeof(uint32_t));
  // A buffer that is large enough is kept. A negative size drops the old table and ends as out of
  // memory.
  if (bytes < 0 || bytes > map->capacity) {
    tvk_FaceFinderCmap_clear(map);
    if (bytes > 0) map->counts = allocate<uint32_t>(map->env, bytes / sizeof(uint32_t));
    if (!map->counts) return TVK_OUT_OF_MEMORY;
    map->capacity = bytes;
  }
  map->columns = width + 1;
  map->rows = height + 1;
  map->shrink = kEmpty;
  // A kept buffer may hold old sums where the border now lies.
  zeroBorder(map->counts, map->columns, map->rows);
  return TVK_OK;
}

tvk_Result tvk_FaceFinderCmap_set(tvk_FaceFinderCmap* map, const tvk_Image* image, int32_t originX, int32_t originY,
                                  int32_t shrink) {
  if (!map->counts) return TVK_BAD_STATE;
  if (originX != 0 || originY != 0) return TVK_UNSUPPORTED;
  if (shrink < 1) return TVK_BAD_ARGUMENT;
  map->shrink = shrink;
  map->originX = map->originY = 0;
  switch (image->format) {
    case kYuv420Semiplanar: return tvk_FaceFinderCmapFuncYuv420Semiplanar_set(map, image);
    case kYvu420Semiplanar: return tvk_FaceFinderCmapFuncYvu420Semiplanar_set(map, image);
    case kYuv422Semiplanar: return tvk_FaceFinderCmapFuncYuv422Semiplanar_set(map, image);
    case kYvu422Semiplanar: return tvk_FaceFinderCmapFuncYvu422Semiplanar_set(map, image);
    case kYuv420Planar: return tvk_FaceFinderCmapFuncYuv420Planar_set(map, image);
    case kYuv422Planar: return tvk_FaceFinderCmapFuncYuv422Planar_set(map, image);
    case kRgb565: return tvk_FaceFinderCmapFuncRgb565_set(map, image);
    case kRgb888: return tvk_FaceFinderCmapFuncRgb888_set(map, image);
    // Luminance carries no hue, so every cell counts as skin.
    case kUint8: return fill(*map, [](int32_t, int32_t) { return true; });
  }
  switch (familyOf(image->format)) {
    case Family::kYuv422Interleaved: return tvk_FaceFinderCmapFuncYuv422Interleaved_set(map, image);
    case Family::kYuv444Interleaved: return tvk_FaceFinderCmapFuncYuv444Interleaved_set(map, image);
    case Family::kUint8888: return tvk_FaceFinderCmapFuncUint8888_set(map, image);
    default: return TVK_UNSUPPORTED;
  }
}

// The result is in cells, not pixels: at a shrink of 4, skin that fills 40 by 20 pixels from a
// cell corner counts 50.
int32_t tvk_FaceFinderCmap_getSum(const tvk_FaceFinderCmap* map, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!isFilled(*map)) return TVK_BAD_STATE;
  return static_cast<int32_t>(sumBetween(map->counts, map->columns, entriesOf(*map, x, y, width, height)));
}

tvk_Result tvk_FaceFinderCmap_clearRect(tvk_FaceFinderCmap* map, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!isFilled(*map)) return TVK_BAD_STATE;
  const int32_t columns = map->columns;
  const tvk_Rect outer = entriesOf(*map, x, y, width, height, {columns, map->rows});
  const tvk_Rect cleared = {outer.left, outer.top, outer.right - 1, outer.bottom - 1};
  if (isEmpty(cleared)) return TVK_OK;

  // Backwards, so that the entries which say how much to take away are still as they were.
  for (int32_t row = map->rows - 1; row > cleared.top; --row) {
    for (int32_t column = columns - 1; column > cleared.left; --column) {
      // Only entries below and to the right of the cleared corner contain any of it, each as much
      // as lies above and left of the entry. With columns 2 to 4 and rows 1 to 3 cleared, entry
      // [3][10] loses columns 2 to 4 of rows 1 and 2.
      const tvk_Rect counted = intersection(cleared, {0, 0, column, row});
      map->counts[row * columns + column] -= sumBetween(map->counts, columns, counted);
    }
  }
  return TVK_OK;
}

// The six setters for planar and semiplanar images share one filler, which takes the layout from
// the image's format and not from the setter called. The map must already have its counts and its
// shrink.
tvk_Result tvk_FaceFinderCmapFuncYuv420Semiplanar_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromPlanes(*map, *image);
}

tvk_Result tvk_FaceFinderCmapFuncYvu420Semiplanar_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromPlanes(*map, *image);
}

tvk_Result tvk_FaceFinderCmapFuncYuv422Semiplanar_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromPlanes(*map, *image);
}

tvk_Result tvk_FaceFinderCmapFuncYvu422Semiplanar_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromPlanes(*map, *image);
}

tvk_Result tvk_FaceFinderCmapFuncYuv420Planar_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromPlanes(*map, *image);
}

tvk_Result tvk_FaceFinderCmapFuncYuv422Planar_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromPlanes(*map, *image);
}

tvk_Result tvk_FaceFinderCmapFuncYuv422Interleaved_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromInterleaved(*map, *image);
}

tvk_Result tvk_FaceFinderCmapFuncYuv444Interleaved_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromInterleaved(*map, *image);
}

tvk_Result tvk_FaceFinderCmapFuncRgb565_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromRgb(*map, *image, pixel::Rgb565{});
}

// The image's format decides the order of the channels here and in the Uint8888 setter, while the
// Rgb565 reader is given none.
tvk_Result tvk_FaceFinderCmapFuncRgb888_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromRgb(*map, *image, pixel::Rgb888{rgbOrderOf(image->format)});
}

tvk_Result tvk_FaceFinderCmapFuncUint8888_set(tvk_FaceFinderCmap* map, const tvk_Image* image) {
  return fillFromRgb(*map, *image, pixel::Uint8888{rgbOrderOf(image->format)});
}
