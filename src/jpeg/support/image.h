// The image record of the JPEG engine.
#pragma once

#include <cstdint>

#include "foundation/image/image.h"
#include "jpeg/support/environment.h"
#include "jpeg/support/format.h"
#include "tarvek/image.h"

struct tvk_vyn_Image {
  int32_t width;
  int32_t height;
  // Rounded up to even along each subsampled axis. The spare column and row exist, and drawing may fill them.
  int32_t allocatedWidth;
  int32_t allocatedHeight;
  int32_t format;    // tvk::Format
  int32_t attached;  // 1: the planes are someone else's; 0: they are one block from malloc that starts at plane 0
  tvk_Plane planes[3];
  tvk_vyn_Environment* env;
};

extern "C" {

// There is no destructor: tvk::jpeg::releaseImage gives an owned block back.
tvk_Result tvk_vyn_construct_Image(tvk_vyn_Image* image, tvk_vyn_Environment* env);

// Without `planes` the image owns a block, uninitialised; one of the right size is reused. Otherwise `planes` is plane
// 0 of a packed format, or an array of two or three plane pointers. Out of memory leaves the image empty.
tvk_Result tvk_vyn_Image_init(tvk_vyn_Image* image, int32_t width, int32_t height, const void* planes, int32_t format);
// `layout` is the format's tvk_PitchedPlanes. A null plane 0 asks for an owned block with those pitches.
tvk_Result tvk_vyn_Image_initWithPitch(tvk_vyn_Image* image, int32_t width, int32_t height, const void* layout,
                                       int32_t format);

// An owned `dst` of another size is initialised anew; one of the same size must have the same format.
tvk_Result tvk_vyn_Image_copy(tvk_vyn_Image* dst, const tvk_vyn_Image* src);
// Both corners must lie on the format's chroma grid.
tvk_Result tvk_vyn_Image_partialCopy(tvk_vyn_Image* dst, const tvk_vyn_Image* src, int32_t dstX, int32_t dstY,
                                     const tvk_Rect* rect);

// Between the public descriptors and images. The planes stay the caller's.
tvk_Result tvk_vyn_IF_initImage(tvk_vyn_Image* image, const tarvek_ImageData* data, int32_t format);
tvk_Result tvk_vyn_IF_initImageEx(tvk_vyn_Image* image, const tarvek_ImageDataEx* data, int32_t format);
// Writes only the planes that the image's format has.
tvk_Result tvk_vyn_IF_initImageData(tarvek_ImageData* data, const tvk_vyn_Image* image);
}

namespace tvk::jpeg {

constexpr tvk_Rect boundsOf(const tvk_vyn_Image& image) { return {0, 0, image.width, image.height}; }
constexpr tvk_Rect allocatedBoundsOf(const tvk_vyn_Image& image) {
  return {0, 0, image.allocatedWidth, image.allocatedHeight};
}

inline tvk_Result releaseImage(tvk_vyn_Image& image) { return tvk_vyn_Image_init(&image, 0, 0, nullptr, kNoFormat); }

// A constructed image that is released at the end of its scope.
struct OwnedImage : tvk_vyn_Image {
  explicit OwnedImage(tvk_vyn_Environment* environment) { tvk_vyn_construct_Image(this, environment); }
  ~OwnedImage() { releaseImage(*this); }
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
};

// The samples of one YUV channel on their own grid, however the format interleaves them. The two samples of a pair
// need not be evenly spaced, as in "YUV422_YYUV".
struct Channel {
  tvk_Plane plane;  // starts at the channel's first sample
  int32_t pairBytes;
  int32_t oddOffset;

  ptrdiff_t offsetOf(int32_t column) const { return ptrdiff_t{column >> 1} * pairBytes + (column & 1) * oddOffset; }
  uint8_t& at(int32_t column, int32_t row) const { return plane.row(row)[offsetOf(column)]; }
};

struct YuvChannels {
  Channel y, u, v;
};

// For an image of any YUV format.
YuvChannels channelsOf(const tvk_vyn_Image& image);

}  // namespace tvk::jpeg
