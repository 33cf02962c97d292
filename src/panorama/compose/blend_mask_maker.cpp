#include "panorama/compose/blend_mask_maker.h"

#include <array>
#include <atomic>

#include "foundation/memory/scratch.h"
#include "foundation/threads/parallel_executor.h"
#include "panorama/compose/scoped_objects.h"
#include "panorama/compose/seam.h"

using namespace tvk;

namespace {

using Maker = tvk_Panorama4BlendMaskMaker;
using Yuv = std::array<int32_t, 3>;

constexpr int32_t kPixelBytes = 3;
constexpr double kMinOverlap = 0.01;
constexpr int32_t kRampPasses = 4;

constexpr uint8_t kOutsideOverlap = 0;
constexpr uint8_t kHighestCost = 128;  // also that of a face
constexpr uint8_t kBorderCost = 250;
constexpr int32_t kChromaPenalty = 16;

uint8_t* pixelAt(const tvk_Image& image, int32_t x, int32_t y) { return image.planes[0].row(y) + x * kPixelBytes; }

// At a Q15 position whose pixel has a right and a lower neighbour, with 8-bit fractions.
Yuv sampleBilinear(const tvk_Image& image, tvk_Point position) {
  const uint8_t* above = pixelAt(image, position.x >> kQ15Shift, position.y >> kQ15Shift);
  const uint8_t* below = above + image.planes[0].pitch;
  const int32_t right = position.x % kQ15One >> 7, down = position.y % kQ15One >> 7;
  const auto across = [right](const uint8_t* sample) {
    return sample[0] * (256 - right) + sample[kPixelBytes] * right;
  };
  Yuv color;
  for (int32_t channel = 0; channel < kPixelBytes; ++channel) {
    color[channel] = (across(above + channel) * (256 - down) + across(below + channel) * down) >> 16;
  }
  return color;
}

bool isProtected(const BlendMaskEntry& still, int32_t x, int32_t y) {
  const auto rects = elements<tvk_Panorama4SolidRect>(still.solidRects);
  return std::any_of(rects.begin(), rects.end(), [=](const tvk_Rect& rect) { return contains(rect, x, y); });
}

// What it costs to run the seam through a pixel that the other still shows at a Q15 position.
uint8_t costAt(const BlendMaskEntry& still, const BlendMaskEntry& other, int32_t x, int32_t y, tvk_Point there) {
  const tvk_Image &own = still.reducedStill, &theirs = other.reducedStill;
  const int32_t otherX = there.x >> kQ15Shift, otherY = there.y >> kQ15Shift;
  if (!contains({4, 4, theirs.width - 5, theirs.height - 5}, otherX, otherY)) return kOutsideOverlap;
  if (isProtected(still, x, y) || isProtected(other, otherX, otherY)) return kHighestCost;
  if (!contains({1, 1, own.width - 1, own.height - 1}, x, y)) return kBorderCost;

  const Yuv color = sampleBilinear(theirs, there);
  const uint8_t* pixel = pixelAt(own, x, y);
  const int32_t chroma = std::abs(color[1] - pixel[1]) + std::abs(color[2] - pixel[2]);
  return static_cast<uint8_t>(
      std::clamp<int32_t>((std::abs(color[0] - pixel[0]) + 1 + kChromaPenalty * chroma) >> 2, 1, kHighestCost));
}

// Calls body(top, bottom) for bands of rows that cover [0, height), on the pool's workers where it can and on the spot
// for what they left: every band once.
template <typename Body>
void forEachBand(tvk_ParallelExecutor* pool, int32_t height, Body body) {
  constexpr int32_t kBandRows = 16;
  const int32_t bands = ceilDiv(height, kBandRows);
  std::atomic<int32_t> next = 0;
  const auto drain = [&] {
    for (int32_t band = next++; band < bands; band = next++)
      body(band * kBandRows, std::min((band + 1) * kBandRows, height));
  };
  if (pool) parallelFor(pool, tvk_ParallelExecutor_getNumberOfWorkers(pool), [&](int32_t) { drain(); });
  drain();
}

// Where a pixel of one still's reduced copy lies in the other's, in Q15 reduced pixels.
std::optional<tvk_Point> reducedPositionIn(const tvk_Panorama4WarpMesh& toOther, double scale, int32_t x, int32_t y) {
  const auto reduce = [scale](int32_t position) { return truncateToInt32(position / scale * kQ15One); };
  const auto there = lookUp(toOther, truncateToInt32(x * scale), truncateToInt32(y * scale));
  if (!there) return std::nullopt;
  return tvk_Point{reduce(there->x), reduce(there->y)};
}

tvk_Result makeCosts(const Maker& maker, const BlendMaskEntry& still, const BlendMaskEntry& other, tvk_Image& costs) {
  ScopedMesh toOther(maker.env);
  if (const tvk_Result result =
          tvk_Panorama4CorrespondenceManager_getWarpMesh(maker.manager, &toOther, still.id, other.id))
    return result;
  if (const tvk_Result result = tvk_Image_init(&costs, still.mask.width, still.mask.height, nullptr, kUint8))
    return result;

  forEachBand(maker.pool, costs.height, [&](int32_t top, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) {
      uint8_t* row = costs.planes[0].row(y);
      for (int32_t x = 0; x < costs.width; ++x) {
        const auto there = reducedPositionIn(toOther, maker.scale, x, y);
        row[x] = there ? costAt(still, other, x, y, *there) : kOutsideOverlap;
      }
    }
  });
  return TVK_OK;
}

// The sides of a seam that the reduced pixels of a protected area lie on.
class AreaSides {
 public:
  void add(const tvk_Image& labels, int32_t x, int32_t y) {
    const uint8_t label = labels.planes[0].row(y)[x];
    ownSide_ |= label == kOwnSide;
    otherSide_ |= label == kOtherSide;
    onSeam_ |= label == kOnSeam;
    box_ = isEmpty(box_) ? tvk_Rect{x, y, x + 1, y + 1}
                         : tvk_Rect{std::min(box_.left, x), std::min(box_.top, y), std::max(box_.right, x + 1),
                                    std::max(box_.bottom, y + 1)};
  }

  // Unless the seam cuts the area, it comes out whole from the side it lies on. The area is then taken in still
  // pixels, with a reduced pixel more all round, since the reduced pixels stand for blocks and the rectangles were cut
  // to them.
  tvk_Result keep(tvk_ArrayList& areas, double scale) const {
    if (onSeam_ || ownSide_ == otherSide_) return TVK_OK;
    const auto full = [scale](int32_t reduced) { return truncateToInt32(reduced * scale); };
    const SolidArea area = {
        {full(box_.left - 1), full(box_.top - 1), full(box_.right + 1), full(box_.bottom + 1)},
        ownSide_ ? kMaskKept : 0,
    };
    return tvk_ArrayList_add(&areas, &area);
  }

 private:
  bool ownSide_ = false;
  bool otherSide_ = false;
  bool onSeam_ = false;
  tvk_Rect box_ = {};
};

// The other still's faces, as the cost map found them: by where each pixel of this still lies there.
tvk_Result keepOthersAreasWhole(const Maker& maker, BlendMaskEntry& still, const BlendMaskEntry& other,
                                const tvk_Image& labels) {
  const auto rects = elements<tvk_Panorama4SolidRect>(other.solidRects);
  if (rects.empty()) return TVK_OK;
  ScopedMesh toOther(maker.env);
  if (const tvk_Result result =
          tvk_Panorama4CorrespondenceManager_getWarpMesh(maker.manager, &toOther, still.id, other.id))
    return result;
  const Scratch<AreaSides> sides(maker.env, static_cast<int64_t>(rects.size()), AreaSides());
  if (!sides) return TVK_OUT_OF_MEMORY;

  for (int32_t y = 0; y < labels.height; ++y) {
    for (int32_t x = 0; x < labels.width; ++x) {
      const auto there = reducedPositionIn(toOther, maker.scale, x, y);
      if (!there) continue;
      for (size_t index = 0; index < rects.size(); ++index) {
        if (contains(rects[index], there->x >> kQ15Shift, there->y >> kQ15Shift)) sides[index].add(labels, x, y);
      }
    }
  }
  tvk_Result result = TVK_OK;
  for (const AreaSides& area : sides) result |= area.keep(still.solidAreas, maker.scale);
  return result;
}

// Records the protected areas of both stills that the seam went round, so that no blending reaches into them. After a
// failure the still keeps the areas it had, as it keeps its mask.
tvk_Result keepAreasWhole(const Maker& maker, BlendMaskEntry& still, const BlendMaskEntry& other,
                          const tvk_Image& labels) {
  const int32_t earlierAreas = still.solidAreas.count;
  tvk_Result result = TVK_OK;
  for (const tvk_Rect& rect : elements<tvk_Panorama4SolidRect>(still.solidRects)) {
    AreaSides sides;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      for (int32_t x = rect.left; x < rect.right; ++x) sides.add(labels, x, y);
    }
    result |= sides.keep(still.solidAreas, maker.scale);
  }
  result |= keepOthersAreasWhole(maker, still, other, labels);
  if (result != TVK_OK) tvk_ArrayList_resize(&still.solidAreas, earlierAreas);
  return result;
}

// Each value becomes its row's 1 2 1 sum around it, with the ends repeated. The rows are apart, so that the loops
// become vector code.
void sumAlongRow(uint16_t* __restrict sum, const uint8_t* __restrict row, int32_t width) {
  const int32_t last = width - 1;
  sum[0] = 3 * row[0] + row[std::min(1, last)];
  for (int32_t x = 1; x < last; ++x) sum[x] = row[x - 1] + 2 * row[x] + row[x + 1];
  sum[last] = row[std::max(last - 1, 0)] + 3 * row[last];
}

void keepLargerOfMean(uint8_t* __restrict row, const uint16_t* __restrict above, const uint16_t* __restrict middle,
                      const uint16_t* __restrict below, int32_t width) {
  for (int32_t x = 0; x < width; ++x)
    row[x] = std::max(row[x], uint8_t((above[x] + 2 * middle[x] + below[x] + 8) >> 4));
}

// Lets the bright side bleed one pixel further: each value becomes the larger of itself and its 3x3 binomial mean.
// `sums` has room for one value a pixel.
void _tvk_Panorama4BlendMaskMaker_smoothMax(tvk_Image& mask, uint16_t* sums) {
  const int32_t width = mask.width;
  for (int32_t y = 0; y < mask.height; ++y) sumAlongRow(sums + y * width, mask.planes[0].row(y), width);
  for (int32_t y = 0; y < mask.height; ++y) {
    keepLargerOfMean(mask.planes[0].row(y), sums + std::max(y - 1, 0) * width, sums + y * width,
                     sums + std::min(y + 1, mask.height - 1) * width, width);
  }
}

// Gives the far side of the seam a ramp, and takes what lies beyond it out of the mask.
tvk_Result narrowMask(tvk_Image& mask, tvk_Image& labels, tvk_Environment* env) {
  const Scratch<uint16_t> sums(env, int64_t{mask.width} * mask.height);
  if (!sums) return TVK_OUT_OF_MEMORY;
  for (int32_t pass = 0; pass < kRampPasses; ++pass) _tvk_Panorama4BlendMaskMaker_smoothMax(labels, sums.data());
  uint8_t* values = mask.planes[0].data;
  std::transform(values, values + sums.size(), labels.planes[0].data, values,
                 [](uint8_t a, uint8_t b) { return std::min(a, b); });
  return TVK_OK;
}

// Mixes the other still into rows of this one's reduced copy.
void blendInRows(BlendMaskEntry& still, const tvk_Image& other, const tvk_Mvec8Real& motion, int32_t top,
                 int32_t bottom) {
  const tvk_Rect interior = {0, 0, other.width - 1, other.height - 1};
  for (int32_t y = top; y < bottom; ++y) {
    const uint8_t* kept = still.mask.planes[0].row(y);
    for (int32_t x = 0; x < still.mask.width; ++x) {
      const tvk_PointReal centre = mapPoint(motion, x + 0.5, y + 0.5);
      const tvk_Point there = {roundToInt32(centre.x * kQ15One), roundToInt32(centre.y * kQ15One)};
      const int32_t otherX = there.x >> kQ15Shift, otherY = there.y >> kQ15Shift;
      if (!contains(boundsOf(other), otherX, otherY)) continue;

      const uint8_t* nearest = pixelAt(other, otherX, otherY);
      const Yuv color =
          contains(interior, otherX, otherY) ? sampleBilinear(other, there) : Yuv{nearest[0], nearest[1], nearest[2]};
      uint8_t* pixel = pixelAt(still.reducedStill, x, y);
      const uint32_t own = kept[x];
      for (int32_t channel = 0; channel < kPixelBytes; ++channel) {
        pixel[channel] = static_cast<uint8_t>((own * pixel[channel] + (255 - own) * color[channel] + 128) / 255);
      }
    }
  }
}

// Mixes the other still into this one's reduced copy, so that later seams are measured against both.
void blendIn(BlendMaskEntry& still, const tvk_Image& other, const tvk_Mvec8Real& motion, tvk_ParallelExecutor* pool) {
  forEachBand(pool, still.mask.height,
              [&](int32_t top, int32_t bottom) { blendInRows(still, other, motion, top, bottom); });
}

tvk_Result _tvk_Panorama4BlendMaskMaker_calcPairSeam(const Maker& maker, BlendMaskEntry& still,
                                                     const BlendMaskEntry& other) {
  ScopedImage costs(maker.env), labels(maker.env);
  if (const tvk_Result result = makeCosts(maker, still, other, costs)) return result;
  const std::optional<SeamEnds> ends = findSeamEnds(costs);
  if (!ends) return TVK_OK;

  if (const tvk_Result result = tvk_Image_init(&labels, costs.width, costs.height, nullptr, kUint8)) return result;
  if (const tvk_Result result = cutSeam(labels, costs, *ends, maker.env)) return result;
  if (const tvk_Result result = keepAreasWhole(maker, still, other, labels)) return result;
  if (const tvk_Result result = narrowMask(still.mask, labels, maker.env)) return result;
  blendIn(still, other.reducedStill, reducedMotion(*maker.manager, still.id, other.id, maker.scale), maker.pool);
  return TVK_OK;
}

bool hasPixels(const BlendMaskEntry& entry) { return !isEmpty(boundsOf(entry.mask)); }

void destructEntry(BlendMaskEntry& entry) {
  releaseImage(entry.mask);
  tvk_destruct_ArrayList(&entry.solidRects);
  tvk_destruct_ArrayList(&entry.solidAreas);
}

}  // namespace

tvk_Result tvk_construct_Panorama4BlendMaskMaker(Maker* maker, tvk_Environment* env) {
  *maker = {.env = env};
  tvk_construct_ArrayList(&maker->entries, env, sizeof(BlendMaskEntry));
  return tvk_construct_ArrayList(&maker->enabled, env, sizeof(int32_t));
}

tvk_Result tvk_destruct_Panorama4BlendMaskMaker(Maker* maker) {
  const tvk_Result result = tvk_Panorama4BlendMaskMaker_memClear(maker);
  *maker = {};
  return result;
}

tvk_Result tvk_Panorama4BlendMaskMaker_init(Maker* maker, const tvk_Panorama4CorrespondenceManager* manager,
                                            double scale) {
  maker->manager = manager;
  maker->scale = scale;
  return tvk_Panorama4BlendMaskMaker_memClear(maker);
}

tvk_Result tvk_Panorama4BlendMaskMaker_memClear(Maker* maker) {
  for (BlendMaskEntry& entry : elements<BlendMaskEntry>(maker->entries)) destructEntry(entry);
  return tvk_ArrayList_clear(&maker->entries) | tvk_ArrayList_clear(&maker->enabled);
}

tvk_Result tvk_Panorama4BlendMaskMaker_addImage(Maker* maker, int32_t id, const tvk_Image* reduced) {
  BlendMaskEntry entry = {.env = maker->env};
  tvk_construct_Image(&entry.reducedStill, entry.env);
  tvk_construct_Image(&entry.mask, entry.env);
  tvk_construct_ArrayList(&entry.solidRects, entry.env, sizeof(tvk_Panorama4SolidRect));
  tvk_construct_ArrayList(&entry.solidAreas, entry.env, sizeof(SolidArea));
  if (reduced->format == kYuv444Yuv) {
    if (const tvk_Result result = tvk_Image_init(&entry.mask, reduced->width, reduced->height, nullptr, kUint8))
      return result;
    std::fill_n(entry.mask.planes[0].data, reduced->width * reduced->height, kMaskKept);
    entry.id = id;
    entry.reducedStill = viewOf(*reduced);
  }
  const int32_t enabled = true;
  const tvk_Result result = addToBoth(maker->entries, &entry, maker->enabled, &enabled);
  if (result != TVK_OK) destructEntry(entry);
  return result;
}

tvk_Result tvk_Panorama4BlendMaskMaker_addSolidRect(Maker* maker, int32_t id, const tvk_Panorama4SolidRect* rect) {
  const auto reduce = [maker](int32_t position) { return truncateToInt32(position / maker->scale); };
  const tvk_Rect reduced = {reduce(rect->left), reduce(rect->top), reduce(rect->right), reduce(rect->bottom)};
  for (BlendMaskEntry& entry : elements<BlendMaskEntry>(maker->entries)) {
    const tvk_Rect bounds = boundsOf(entry.reducedStill);
    if (entry.id == id && contains(bounds, reduced.left, reduced.top) &&
        contains(bounds, reduced.right, reduced.bottom)) {
      return tvk_ArrayList_add(&entry.solidRects, &reduced);
    }
  }
  return TVK_OK;
}

tvk_Result tvk_Panorama4BlendMaskMaker_calc(Maker* maker) {
  const auto stills = elements<BlendMaskEntry>(maker->entries);
  tvk_Result result = TVK_OK;
  for (int32_t i = 0; i < maker->entries.count; ++i) {
    BlendMaskEntry& still = stills[i];
    if (still.hasSeams || !elementAt<int32_t>(maker->enabled, i)) continue;
    for (const BlendMaskEntry& earlier : stills.first(i)) {
      if (hasPixels(still) && hasPixels(earlier) &&
          overlapsAtLeast(*maker->manager, still.id, earlier.id, kMinOverlap)) {
        result |= _tvk_Panorama4BlendMaskMaker_calcPairSeam(*maker, still, earlier);
      }
    }
    still.hasSeams = true;
  }
  return result;
}

tvk_Result tvk_Panorama4BlendMaskMaker_getMask(const Maker* maker, const tvk_Image** mask, int32_t id) {
  const BlendMaskEntry* entry = findStill<BlendMaskEntry>(maker->entries, id);
  *mask = entry ? &entry->mask : nullptr;
  return TVK_OK;
}

const tvk_ArrayList* tvk::solidAreasOf(const Maker& maker, int32_t id) {
  const BlendMaskEntry* entry = findStill<BlendMaskEntry>(maker.entries, id);
  return entry ? &entry->solidAreas : nullptr;
}
