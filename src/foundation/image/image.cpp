/*
 * Sets up images and copies between them. An initialiser either allocates one block that holds the
 * planes one after the other, or points the planes at the caller's memory and sets `external`. An
 * owned block starts at plane 0, so that pointer is what gets released. Planes to attach are first
 * checked against the image's own block; then the old memory is released or reused, the plane
 * pointers are set and the shape is recorded last. A failed allocation leaves an empty image.
 * `tvk_construct_Image` has to come first, since the initialisers read the fields it sets.
 */
#include "foundation/image/image.h"

#include "foundation/memory/primitives.h"

using namespace tvk;

namespace {

void makeEmpty(tvk_Image& image) {
  if (!image.external) release(image.env, image.planes[0].data);
  tvk_construct_Image(&image, image.env);
}

int32_t planeRows(int32_t height, int32_t format, int32_t plane) {
  return static_cast<int32_t>(imageSize(1, height, format, plane == 0 ? kLumaRows : kChromaRows));
}

int32_t unpaddedPitch(int32_t width, int32_t format, int32_t plane) {
  const FormatTraits traits = traitsOf(format);
  if (traits.isPacked()) return tvk_Image_getSize(width, 1, format, kImageBytes);
  return tvk_Image_getSize(width, 1, format, plane == 0 ? kLumaPitch : traits.isPlanar() ? kUPitch : kChromaPitch);
}

// Whether the image owns a block that an unpadded image of that many bytes can take over. The block's size is not
// recorded, so it is only known to be right when no pitch is shorter than the format's own.
bool ownsBlockOf(const tvk_Image& image, int64_t bytes) {
  if (image.external || !image.planes[0].data) return false;
  // Here sizes and pitches round differently. A pitched 4:2:0 planar image of 5 by 4 with pitches
  // 5, 2 and 2 has a block of 20 + 4 + 4 = 28 bytes, but `imageSize` says 20 + 6 * 4 / 2 = 32.
  if (traitsOf(image.format).chromaShiftX && image.width % 2 != 0) return false;
  for (int32_t plane = 0; plane < traitsOf(image.format).planeCount; ++plane) {
    if (image.planes[plane].pitch < unpaddedPitch(image.width, image.format, plane)) return false;
  }
  // Only the total has to match, so the format may change: a 4 by 2 RGB565 block of 16 bytes
  // serves a 2 by 2 BGRA8888 image.
  return imageSize(image.width, image.height, image.format, kImageBytes) == bytes;
}

// Whether any of the planes to attach lies in the block that the image owns, which attaching would free.
bool ownsAnyOf(const tvk_Image& image, void* const* data, int32_t count) {
  if (image.external || !image.planes[0].data) return false;
  const auto begin = reinterpret_cast<uintptr_t>(image.planes[0].data);
  uintptr_t end = begin + static_cast<uintptr_t>(imageSize(image.width, image.height, image.format, kImageBytes));
  for (int32_t plane = 0; plane < traitsOf(image.format).planeCount; ++plane) {
    const tvk_Plane& own = image.planes[plane];
    // Padded pitches carry the block beyond its unpadded size, so the end moves to one past the
    // last row of the furthest plane.
    end = std::max(end, reinterpret_cast<uintptr_t>(own.row(planeRows(image.height, image.format, plane))));
  }
  return std::any_of(data, data + count, [&](const void* plane) {
    const auto address = reinterpret_cast<uintptr_t>(plane);
    return address >= begin && address < end;
  });
}

tvk_Result ownUnpaddedPlanes(tvk_Image& image, int32_t width, int32_t height, int32_t format) {
  const int64_t bytes = imageSize(width, height, format, kImageBytes);
  if (!ownsBlockOf(image, bytes)) {
    makeEmpty(image);
    if (bytes == 0) return TVK_OK;
    image.planes[0].data = allocate<uint8_t>(image.env, bytes);
    if (!image.planes[0].data) return TVK_OUT_OF_MEMORY;
  }
  const FormatTraits traits = traitsOf(format);
  tvk_Plane* planes = image.planes;
  // The planes follow each other without gaps: in a 4 by 4 planar 4:2:0 image U starts at 16 and V
  // at 20.
  if (!traits.isPacked()) planes[1].data = planes[0].data + imageSize(width, height, format, kLumaBytes);
  if (traits.isPlanar()) planes[2].data = planes[1].data + imageSize(width, height, format, kUBytes);
  return TVK_OK;
}

tvk_Result ownPitchedPlanes(tvk_Image& image, int32_t height, int32_t format, const int32_t* pitches) {
  const int32_t planeCount = traitsOf(format).planeCount;
  // One entry more than the three planes, since the last sum is the size of the whole block. The
  // sums have 64 bits, as planes that each fit 32 bits may not fit together.
  int64_t offsets[4] = {};
  for (int32_t plane = 0; plane < planeCount; ++plane) {
    // A bottom-up plane can be attached, but not allocated: its rows would run backwards out of
    // the block.
    if (pitches[plane] < 0) return TVK_BAD_ARGUMENT;
    const int32_t bytes = checkedSize(planeRows(height, format, plane), pitches[plane]);
    if (bytes < 0) return TVK_OUT_OF_MEMORY;
    offsets[plane + 1] = offsets[plane] + bytes;
  }
  if (offsets[planeCount] == 0) return TVK_OK;

  uint8_t* block = allocate<uint8_t>(image.env, offsets[planeCount]);
  if (!block) return TVK_OUT_OF_MEMORY;
  for (int32_t plane = 0; plane < planeCount; ++plane) image.planes[plane].data = block + offsets[plane];
  return TVK_OK;
}

void attachPlanes(tvk_Image& image, void* const* data, int32_t format) {
  // Comes after `makeEmpty`, which clears it, and keeps a later `makeEmpty` from releasing the
  // caller's memory.
  image.external = 1;
  for (int32_t plane = 0; plane < traitsOf(format).planeCount; ++plane) {
    image.planes[plane].data = static_cast<uint8_t*>(data[plane]);
  }
}

// Called last, because `ownsBlockOf` and `ownsAnyOf` judge the old block by the old shape.
void setShape(tvk_Image& image, int32_t width, int32_t height, int32_t format, const int32_t* pitches) {
  image.width = width;
  image.height = height;
  image.format = format;
  // No format has more planes than the three pitches given.
  // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign)
  for (int32_t plane = 0; plane < traitsOf(format).planeCount; ++plane) image.planes[plane].pitch = pitches[plane];
}

template <int kCount>
tvk_PitchedPlanes<3> widen(const void* descriptor) {
  const auto& given = *static_cast<const tvk_PitchedPlanes<kCount>*>(descriptor);
  tvk_PitchedPlanes<3> planes = {};
  std::copy_n(given.data, kCount, planes.data);
  std::copy_n(given.pitches, kCount, planes.pitches);
  return planes;
}

// The smallest run of pixels that one plane can address, and its size.
struct PixelGroup {
  int32_t pixels;
  int32_t bytes;

  // Rounds down to the start of the group, while `bytesFor` rounds up to whole groups: in packed
  // 10-bit Bayer, column 5 gives byte 5 and a width of 6 takes 10.
  int32_t offsetOf(int32_t x) const { return x / pixels * bytes; }
  int32_t bytesFor(int32_t width) const { return ceilDiv(width, pixels) * bytes; }
};

PixelGroup groupOf(const FormatTraits& traits, int32_t plane) {
  if (plane > 0) return {1 << traits.chromaShiftX, traits.isSemiplanar() ? 2 : 1};
  if (traits.family == Family::kYuv422Interleaved) return {2, 4};
  if (traits.family == Family::kBayer10Packed) return {4, 5};
  return {1, traits.pixelBytes()};
}

uint8_t* addressOf(const tvk_Image& image, int32_t plane, int32_t x, int32_t y) {
  const FormatTraits traits = traitsOf(image.format);
  return image.planes[plane].row(plane > 0 ? y >> traits.chromaShiftY : y) + groupOf(traits, plane).offsetOf(x);
}

bool hasAllPlanes(const tvk_Image& image) {
  return std::all_of(image.planes, image.planes + traitsOf(image.format).planeCount,
                     [](const tvk_Plane& plane) { return plane.data && plane.pitch > 0; });
}

bool fitsInside(const tvk_Image& image, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Subtracting the sides avoids the overflow that x + width could meet near the 32-bit limit.
  return x >= 0 && y >= 0 && x <= image.width - width && y <= image.height - height;
}

bool liesOnGrid(const FormatTraits& traits, int32_t x, int32_t y) {
  // A group of four pixels cannot be entered midway, and the odd rows of a Bayer mosaic hold other
  // colours.
  if (traits.family == Family::kBayer10Packed) return x % 4 == 0 && y % 2 == 0;
  return !(x & traits.chromaShiftX) && !(y & traits.chromaShiftY);
}

// Bytes of each row of the plane to copy: the rectangle's, cut at the end of the shorter of the two rows. Bottom-up
// planes (negative pitches) have rows as long as those of top-down ones; none of 0 bytes or fewer can be copied.
int32_t copiedRowBytes(const tvk_Image& dst, const tvk_Image& src, int32_t plane, int32_t dstX, const tvk_Rect& rect) {
  const PixelGroup group = groupOf(traitsOf(src.format), plane);
  // Widened first, because the lowest 32-bit number has no positive counterpart. With a pitch of
  // 300 and a left side of 90, an RGB888 row has 300 - 270 = 30 bytes left, so 20 pixels are cut
  // from 60 bytes to 30.
  const int64_t srcRow = std::abs(int64_t{src.planes[plane].pitch}) - group.offsetOf(rect.left);
  const int64_t dstRow = std::abs(int64_t{dst.planes[plane].pitch}) - group.offsetOf(dstX);
  return static_cast<int32_t>(std::min({int64_t{group.bytesFor(width(rect))}, srcRow, dstRow}));
}

void copyPlane(tvk_Image& dst, const tvk_Image& src, int32_t plane, int32_t dstX, int32_t dstY, const tvk_Rect& rect) {
  const tvk_Plane from = {addressOf(src, plane, rect.left, rect.top), src.planes[plane].pitch};
  const tvk_Plane to = {addressOf(dst, plane, dstX, dstY), dst.planes[plane].pitch};
  const int32_t bytes = copiedRowBytes(dst, src, plane, dstX, rect);
  const int32_t rows = planeRows(height(rect), src.format, plane);
  for (int32_t y = 0; y < rows; ++y) tvk_custom_memcpy(to.row(y), from.row(y), bytes);
}

}  // namespace

tvk_Result tvk_construct_Image(tvk_Image* image, tvk_Environment* env) {
  *image = {.format = kNoFormat, .env = env};
  return TVK_OK;
}

tvk_Result tvk_Image_init(tvk_Image* image, int32_t width, int32_t height, const void* data, int32_t format) {
  if (width < 0 || height < 0) return TVK_BAD_ARGUMENT;

  if (data) {
    void* const single = const_cast<void*>(data);
    // For a packed format `data` is the plane itself, otherwise an array of one pointer per plane.
    void* const* planes = traitsOf(format).isPacked() ? &single : static_cast<void* const*>(data);
    if (ownsAnyOf(*image, planes, traitsOf(format).planeCount)) return TVK_BAD_ARGUMENT;
    makeEmpty(*image);
    attachPlanes(*image, planes, format);
  } else if (const tvk_Result result = ownUnpaddedPlanes(*image, width, height, format)) {
    return result;
  }
  const int32_t chromaPitch = unpaddedPitch(width, format, 1);
  const int32_t pitches[] = {unpaddedPitch(width, format, 0), chromaPitch, chromaPitch};
  setShape(*image, width, height, format, pitches);
  return TVK_OK;
}

// A null first plane asks for a new block with the given pitches. The old block is never reused
// here, so the image is empty if that fails.
tvk_Result tvk::initPitchedImage(tvk_Image& image, int32_t width, int32_t height, const tvk_PitchedPlanes<3>& planes,
                                 int32_t format) {
  if (width < 0 || height < 0) return TVK_BAD_ARGUMENT;
  if (planes.data[0] && ownsAnyOf(image, planes.data, traitsOf(format).planeCount)) return TVK_BAD_ARGUMENT;

  makeEmpty(image);
  if (planes.data[0]) {
    attachPlanes(image, planes.data, format);
  } else if (const tvk_Result result = ownPitchedPlanes(image, height, format, planes.pitches)) {
    return result;
  }
  setShape(image, width, height, format, planes.pitches);
  return TVK_OK;
}

tvk_Result tvk_Image_initWithPitch(tvk_Image* image, int32_t width, int32_t height, const void* planes,
                                   int32_t format) {
  if (!planes) return TVK_BAD_ARGUMENT;
  const FormatTraits traits = traitsOf(format);
  // The descriptor is as long as the format has planes; a wider read would run past its end.
  const auto read = traits.isPlanar() ? widen<3> : traits.isSemiplanar() ? widen<2> : widen<1>;
  return initPitchedImage(*image, width, height, read(planes), format);
}

tvk_Result tvk_Image_initSubImage(tvk_Image* dst, const tvk_Image* src, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
  if (!dst || !src || width < 1 || height < 1) return TVK_BAD_ARGUMENT;
  if (!fitsInside(*src, x, y, width, height) || !hasAllPlanes(*src)) return TVK_BAD_ARGUMENT;
  if (dst == src && !src->external) return TVK_BAD_ARGUMENT;  // would free what it views
  const FormatTraits traits = traitsOf(src->format);
  if (traits.family == Family::kNone || traits.isBayer()) return TVK_UNSUPPORTED;

  tvk_PitchedPlanes<3> view = {};
  for (int32_t plane = 0; plane < traits.planeCount; ++plane) {
    view.data[plane] = addressOf(*src, plane, x, y);
    // With the source's pitch, a step of one row in the view is one row in the source. The view
    // owns nothing, so the source's memory has to outlive it.
    view.pitches[plane] = src->planes[plane].pitch;
  }
  // `view` already holds the addresses, so `dst` may be an external `src` that gets emptied on the
  // way.
  return initPitchedImage(*dst, width, height, view, src->format);
}

// The target is reshaped, format included, only when its size differs; with equal sizes another
// format is refused by the partial copy.
tvk_Result tvk_Image_copy(tvk_Image* dst, const tvk_Image* src) {
  if (dst == src) return TVK_BAD_ARGUMENT;
  if (dst->width != src->width || dst->height != src->height) {
    if (dst->external) return TVK_BAD_ARGUMENT;
    if (const tvk_Result result = tvk_Image_init(dst, src->width, src->height, nullptr, src->format)) return result;
  }
  const tvk_Rect all = boundsOf(*src);
  return tvk_Image_partialCopy(dst, src, 0, 0, &all);
}

tvk_Result tvk_Image_partialCopy(tvk_Image* dst, const tvk_Image* src, int32_t dstX, int32_t dstY,
                                 const tvk_Rect* rect) {
  if (!contains(boundsOf(*src), *rect) || dst->format != src->format) return TVK_BAD_ARGUMENT;
  if (!fitsInside(*dst, dstX, dstY, width(*rect), height(*rect))) return TVK_BAD_ARGUMENT;
  if (isEmpty(*rect)) return TVK_OK;
  const FormatTraits traits = traitsOf(src->format);
  if (traits.family == Family::kNone) return TVK_UNSUPPORTED;
  if (!liesOnGrid(traits, rect->left, rect->top) || !liesOnGrid(traits, dstX, dstY)) return TVK_BAD_ARGUMENT;

  // Every plane is tested before the first is copied, so a refusal leaves `dst` untouched.
  for (int32_t plane = 0; plane < traits.planeCount; ++plane) {
    if (copiedRowBytes(*dst, *src, plane, dstX, *rect) < 1) return TVK_BAD_ARGUMENT;
  }
  for (int32_t plane = 0; plane < traits.planeCount; ++plane) copyPlane(*dst, *src, plane, dstX, dstY, *rect);
  return TVK_OK;
}
