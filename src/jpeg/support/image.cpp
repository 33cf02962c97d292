/*
 * Sets up images that either own one heap block for all their planes or are attached to the
 * caller's memory, then copies them and describes their channels. The init functions gather
 * addresses and pitches in their own ways and meet in setUp, which attaches if the first address
 * is given and otherwise has ownPlanes reuse or allocate the block. An owned block is held through
 * the first plane's address alone, so an image must pass through makeEmpty before that address is
 * replaced. Copies check the visible size and then work on views with the padded one.
 */
#include "jpeg/support/image.h"

#include "jpeg/support/runtime.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

using Layout = tvk_PitchedPlanes<3>;

// Leaves attached memory to its owner. The environment survives the reset.
void makeEmpty(tvk_vyn_Image& image) {
  if (!image.attached) free(image.planes[0].data);
  tvk_vyn_construct_Image(&image, image.env);
}

// Rows follow each other without gaps, so a packed row is as long as an image of height 1. Both
// chroma planes of a planar format use the U pitch.
int64_t defaultPitch(int32_t width, int32_t format, int32_t plane) {
  const FormatTraits traits = traitsOf(format);
  if (traits.isPacked()) return paddedSize(width, 1, format, kImageBytes);
  return paddedSize(width, 1, format, plane == 0 ? kLumaPitch : traits.isPlanar() ? kUPitch : kChromaPitch);
}

// Where each plane starts in an owned block, and last the block's size.
std::array<int64_t, 4> planeOffsets(int32_t height, int32_t format, const int32_t* pitches) {
  std::array<int64_t, 4> offsets = {};
  for (int32_t plane = 0; plane < 3; ++plane) {
    // The width of 1 is a dummy, since just rows are asked for. Pitches of 6, 3 and 3 with 6 luma
    // and 3 chroma rows give 36, 9 and 9 bytes, so the offsets are 0, 36, 45 and 54. Planes that
    // the format lacks have pitch 0 and add nothing.
    const int64_t rows = paddedSize(1, height, format, plane == 0 ? kLumaRows : kChromaRows);
    // Capped, so that the sum of three cannot overflow.
    offsets[plane + 1] = offsets[plane] + std::min<int64_t>(rows * pitches[plane], UINT32_MAX);
  }
  return offsets;
}

// The size is not stored but worked out from height, format and pitches, so these must keep
// describing the block as it was allocated.
int64_t ownedBytes(const tvk_vyn_Image& image) {
  if (image.attached || !image.planes[0].data) return 0;
  const int32_t pitches[] = {image.planes[0].pitch, image.planes[1].pitch, image.planes[2].pitch};
  return planeOffsets(image.height, image.format, pitches).back();
}

// Fills in the layout's addresses from the image's own block, which is replaced unless it has the right size.
tvk_Result ownPlanes(tvk_vyn_Image& image, int32_t height, int32_t format, Layout& layout) {
  if (*std::min_element(layout.pitches, layout.pitches + 3) < 0) return TVK_BAD_ARGUMENT;
  const std::array<int64_t, 4> offsets = planeOffsets(height, format, layout.pitches);
  const int64_t bytes = offsets.back();
  uint8_t* block = image.planes[0].data;
  // The size alone decides: a packed image turned from 640x480 to 480x640 keeps its block and the
  // old bytes in it. Zero needs its own test, because ownedBytes is also 0 for an attached image,
  // whose address would then pass for an own block.
  if (bytes == 0 || bytes != ownedBytes(image)) {
    // Frees the old block before asking for the new one, so the two never coexist, and running out
    // of memory leaves an empty image.
    makeEmpty(image);
    block = bytes ? allocateArray<uint8_t>(bytes) : nullptr;
    if (bytes && !block) return TVK_OUT_OF_MEMORY;
  }
  for (int32_t plane = 0; plane < traitsOf(format).planeCount; ++plane) layout.data[plane] = block + offsets[plane];
  // A format without planes has no pitches either, so nothing was allocated for it.
  return TVK_OK;  // NOLINT(clang-analyzer-unix.Malloc)
}

// The layout is a copy, which ownPlanes can complete with addresses.
tvk_Result setUp(tvk_vyn_Image& image, int32_t width, int32_t height, Layout layout, int32_t format) {
  if (width < 0 || height < 0) return TVK_BAD_ARGUMENT;
  if (layout.data[0]) {
    // Frees an owned block, so the given addresses must not point into it.
    makeEmpty(image);
    image.attached = 1;
  } else if (const tvk_Result result = ownPlanes(image, height, format, layout)) {
    return result;
  }
  // Written after ownPlanes, which still needs the old height and format to size the old block,
  // and whose makeEmpty would wipe them.
  image.width = width;
  image.height = height;
  // With chroma halved across, a width of 5 gets 6 allocated columns.
  image.allocatedWidth = saturateToInt32(int64_t{width} + (width & traitsOf(format).chromaShiftX));
  image.allocatedHeight = paddedSize(1, height, format, kImageRows);
  image.format = format;
  for (int32_t plane = 0; plane < 3; ++plane) {
    image.planes[plane] = {static_cast<uint8_t*>(layout.data[plane]), layout.pitches[plane]};
  }
  return TVK_OK;
}

// Reads no more entries than the format has planes; the others stay null and 0, as planeOffsets
// and setUp expect.
Layout layoutOf(void* const* data, const int32_t* pitches, int32_t format) {
  Layout layout = {};
  std::copy_n(data, traitsOf(format).planeCount, layout.data);
  std::copy_n(pitches, traitsOf(format).planeCount, layout.pitches);
  return layout;
}

// The same planes, spare column and row included, as a record of the panorama side.
tvk_Image paddedView(const tvk_vyn_Image& image) {
  return {.width = image.allocatedWidth,
          .height = image.allocatedHeight,
          .format = image.format,
          .external = 1,
          .planes = {image.planes[0], image.planes[1], image.planes[2]}};
}

// A channel is described by pairs of samples: the bytes from one pair to the next, then those from
// a pair's first sample to its second. A step of 3 gives 6 and 3.
Channel spaced(const tvk_Plane& plane, int32_t first, int32_t step) {
  return {{plane.data + first, plane.pitch}, 2 * step, step};
}

}  // namespace

tvk_Result tvk_vyn_construct_Image(tvk_vyn_Image* image, tvk_vyn_Environment* env) {
  *image = {.format = kNoFormat, .env = env};
  return TVK_OK;
}

// For a packed format the argument is the address of the pixels, for others an array with one
// address per plane. Null makes the image own its memory.
tvk_Result tvk_vyn_Image_init(tvk_vyn_Image* image, int32_t width, int32_t height, const void* planes, int32_t format) {
  if (width < 0 || height < 0) return TVK_BAD_ARGUMENT;
  const FormatTraits traits = traitsOf(format);
  Layout layout = {};
  for (int32_t plane = 0; plane < traits.planeCount; ++plane) {
    layout.pitches[plane] = checkedSize(defaultPitch(width, format, plane));
    // The pitch does not fit into int32_t. The image is emptied, as after a failed allocation.
    if (layout.pitches[plane] < 0) {
      makeEmpty(*image);
      return TVK_OUT_OF_MEMORY;
    }
    if (planes)
      layout.data[plane] = traits.isPacked() ? const_cast<void*>(planes) : static_cast<void* const*>(planes)[plane];
  }
  return setUp(*image, width, height, layout, format);
}

tvk_Result tvk_vyn_Image_initWithPitch(tvk_vyn_Image* image, int32_t width, int32_t height, const void* layout,
                                       int32_t format) {
  if (!layout) return TVK_BAD_ARGUMENT;
  const auto* data = static_cast<void* const*>(layout);
  // The pitches follow directly behind the addresses: with three planes and 8-byte pointers they
  // start at byte 24.
  const auto* pitches = reinterpret_cast<const int32_t*>(data + traitsOf(format).planeCount);
  return setUp(*image, width, height, layoutOf(data, pitches, format), format);
}

tvk_Result tvk_vyn_Image_copy(tvk_vyn_Image* dst, const tvk_vyn_Image* src) {
  if (dst == src) return TVK_BAD_ARGUMENT;
  // An image of other bounds is set up anew, unless it is attached, since the caller's memory
  // cannot be resized. With equal bounds but another format, partialCopy refuses.
  if (boundsOf(*dst) != boundsOf(*src)) {
    const tvk_Result result =
        dst->attached ? TVK_BAD_ARGUMENT : tvk_vyn_Image_init(dst, src->width, src->height, nullptr, src->format);
    if (result != TVK_OK) return result;
  }
  const tvk_Rect all = boundsOf(*src);
  return tvk_vyn_Image_partialCopy(dst, src, 0, 0, &all);
}

tvk_Result tvk_vyn_Image_partialCopy(tvk_vyn_Image* dst, const tvk_vyn_Image* src, int32_t dstX, int32_t dstY,
                                     const tvk_Rect* rect) {
  if (!contains(boundsOf(*src), *rect) || dst->format != src->format) return TVK_BAD_ARGUMENT;
  // Subtracting avoids the overflow that dstX plus the width could have: a 30-wide rectangle fits
  // a 100-wide image up to dstX 70.
  if (dstX < 0 || dstY < 0 || dstX > dst->width - width(*rect) || dstY > dst->height - height(*rect)) {
    return TVK_BAD_ARGUMENT;
  }
  // An empty rectangle passes for any format, which lets empty images be copied.
  if (!isEmpty(*rect) && !hasSizeRule(src->format)) return TVK_UNSUPPORTED;
  tvk_Image to = paddedView(*dst);
  const tvk_Image from = paddedView(*src);
  return tvk_Image_partialCopy(&to, &from, dstX, dstY, rect);
}

tvk_Result tvk_vyn_IF_initImage(tvk_vyn_Image* image, const tarvek_ImageData* data, int32_t format) {
  // Packed data holds the pixel address in its first entry, and init wants that address itself.
  return tvk_vyn_Image_init(image, data->width, data->height,
                            traitsOf(format).isPacked() ? data->planes[0] : data->planes, format);
}

tvk_Result tvk_vyn_IF_initImageEx(tvk_vyn_Image* image, const tarvek_ImageDataEx* data, int32_t format) {
  return setUp(*image, data->width, data->height, layoutOf(data->planes, data->pitches, format), format);
}

// Lends the image's addresses without copying pixels. Pitches are not passed on, and entries
// beyond the format's planes keep their values.
tvk_Result tvk_vyn_IF_initImageData(tarvek_ImageData* data, const tvk_vyn_Image* image) {
  data->width = image->width;
  data->height = image->height;
  std::transform(image->planes, image->planes + traitsOf(image->format).planeCount, data->planes,
                 [](const tvk_Plane& plane) { return plane.data; });
  return TVK_OK;
}

YuvChannels tvk::jpeg::channelsOf(const tvk_vyn_Image& image) {
  const FormatTraits traits = traitsOf(image.format);
  const tvk_Plane* planes = image.planes;
  if (traits.isPlanar()) return {spaced(planes[0], 0, 1), spaced(planes[1], 0, 1), spaced(planes[2], 0, 1)};
  if (traits.isSemiplanar()) {
    // 1 if V comes first, which puts U at byte 1 and V at 1 - 1 = 0; otherwise U is at 0 and V at
    // 1.
    const int32_t uOffset = isVFirst(image.format);
    return {spaced(planes[0], 0, 1), spaced(planes[1], uOffset, 2), spaced(planes[1], 1 - uOffset, 2)};
  }
  const ChannelOffsets at = offsetsOf(image.format);
  // Bytes that share one U and one V: 2 << 1 = 4 for interleaved 4:2:2, and 3 << 0 = 3 for
  // three-byte 4:4:4.
  const int32_t groupBytes = traits.pixelBytes() << traits.chromaShiftX;
  // In the order Y, U, Y, V the luma pair starts at 0, its second sample is 2 - 0 = 2 bytes on,
  // and the next pair 4 bytes on. Without subsampling the luma samples are evenly spaced.
  const Channel luma = traits.chromaShiftX
                           ? Channel{{planes[0].data + at.y0, planes[0].pitch}, groupBytes, at.y1 - at.y0}
                           : spaced(planes[0], at.y0, groupBytes);
  // Chroma has one sample per group, so a pair of them spans two groups, 8 bytes for 4:2:2.
  return {luma, spaced(planes[0], at.u, groupBytes), spaced(planes[0], at.v, groupBytes)};
}
