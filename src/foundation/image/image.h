// The image record of the panorama side.
//
// In an unpadded image of odd width the chroma pitch is rounded down, so a row's last chroma sample has no place of its
// own. Code that may meet such images limits each row to the pitch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/image/format.h"
#include "foundation/math/rect.h"
#include "foundation/memory/environment.h"

struct tvk_Plane {
  uint8_t* data;
  int32_t pitch;  // bytes

  template <typename Sample = uint8_t>
  Sample* row(int32_t y) const {
    return reinterpret_cast<Sample*>(data + ptrdiff_t{y} * pitch);
  }
};

struct tvk_Image {
  int32_t width;
  int32_t height;
  int32_t format;    // tvk::Format
  int32_t external;  // 1: the planes are someone else's; 0: they are one heap block that starts at plane 0
  tvk_Plane planes[3];
  tvk_Environment* env;
};

// What tvk_Image_initWithPitch takes: PitchedPlanes<1> for packed formats, <2> for semi-planar and <3> for planar ones.
template <int kCount>
struct tvk_PitchedPlanes {
  void* data[kCount];
  int32_t pitches[kCount];
};

extern "C" {

// There is no destructor: tvk::releaseImage gives an owned block back.
tvk_Result tvk_construct_Image(tvk_Image* image, tvk_Environment* env);

// Without `data` the image owns its planes, uninitialised; a block of the right size is reused. Otherwise `data` is
// plane 0 of a packed format, or an array of two or three plane pointers. Out of memory leaves the image empty.
tvk_Result tvk_Image_init(tvk_Image* image, int32_t width, int32_t height, const void* data, int32_t format);
// `planes` is the format's tvk_PitchedPlanes. A null plane 0 asks for owned planes with those pitches.
tvk_Result tvk_Image_initWithPitch(tvk_Image* image, int32_t width, int32_t height, const void* planes, int32_t format);
// Makes `dst` a view that lives no longer than the planes of `src`.
tvk_Result tvk_Image_initSubImage(tvk_Image* dst, const tvk_Image* src, int32_t x, int32_t y, int32_t width,
                                  int32_t height);

// An owned `dst` of another size is initialised anew; one of the same size must have the same format. An image copied
// onto itself gives TVK_BAD_ARGUMENT and is left as it was.
tvk_Result tvk_Image_copy(tvk_Image* dst, const tvk_Image* src);
// Both corners must lie on the format's chroma grid.
tvk_Result tvk_Image_partialCopy(tvk_Image* dst, const tvk_Image* src, int32_t dstX, int32_t dstY,
                                 const tvk_Rect* rect);
}

namespace tvk {

constexpr tvk_Rect boundsOf(const tvk_Image& image) { return {0, 0, image.width, image.height}; }

// A record for the same pixels that does not own them.
constexpr tvk_Image viewOf(tvk_Image image) {
  image.external = 1;
  return image;
}

inline tvk_Result releaseImage(tvk_Image& image) { return tvk_Image_init(&image, 0, 0, nullptr, kNoFormat); }

// tvk_Image_initWithPitch with one shape of argument for all formats.
tvk_Result initPitchedImage(tvk_Image& image, int32_t width, int32_t height, const tvk_PitchedPlanes<3>& planes,
                            int32_t format);

// A constructed image that is released at the end of its scope.
struct ScopedImage : tvk_Image {
  explicit ScopedImage(tvk_Environment* environment) { tvk_construct_Image(this, environment); }
  ~ScopedImage() { releaseImage(*this); }
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
};

}  // namespace tvk
