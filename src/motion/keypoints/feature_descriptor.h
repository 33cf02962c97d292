// Describes keypoints of one image by the directions of the gradients around them, turned to each keypoint's own
// dominant direction.
//
//   construct; init with the image; setImage; for each keypoint: getFeat6, then tvk_FeatVector_normalize; destruct
//
// A descriptor serves one thread.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/image/image.h"
#include "motion/keypoints/feature_vector.h"

namespace tvk {

inline constexpr int32_t kDegreesPerTurn = 360;
inline constexpr int32_t kEdgeChannels = 24;  // directions of 15 degrees
inline constexpr int32_t kGridWeightAtCentre = 256;
inline constexpr int32_t kGridSamples = 256;
inline constexpr int32_t kOrientationReach = 16;
inline constexpr int32_t kOrientationSide = 2 * kOrientationReach + 1;

enum DescriptorParameter : uint32_t { kDescriptorRotates = 1, kDescriptorUsesMap = 4 };

// A sample of the 16 x 16 grid over a keypoint's square, in units of its side.
struct GridSample {
  float u;
  float v;
  int32_t weight;       // Gaussian, kGridWeightAtCentre at the centre
  int32_t valueOffset;  // of the first value of the cell that holds the sample
};

}  // namespace tvk

struct tvk_FeatDescriptor {
  const tvk_Image* image;  // the owner's, from init
  tvk_Image* edgeImage;    // INT32, 24 channels a pixel: the integral images of gradients by direction; sized on use
  tvk_FeatVector* scratch;
  int32_t channelCount;
  int32_t width;
  int32_t height;
  uint32_t parameters;     // tvk::DescriptorParameter
  tvk_Image* integralRef;  // null until setImage has built `integral`
  tvk_Image integral;      // INT32, (width + 1) x (height + 1): the sums of the pixels above and left of each node
  tvk_Image map;           // INT32, 2 x width by height: a float magnitude and a float angle (radians) a pixel
  int32_t reserved[2];
  tvk::GridSample grid[tvk::kGridSamples];
  int32_t gridCount;
  float cosines[tvk::kDegreesPerTurn];  // of whole degrees
  float sines[tvk::kDegreesPerTurn];
  int32_t buildsMap;  // setImage computes the map only when this is set
  tvk_Environment* env;
};

extern "C" {

// Direction bins of 15 degrees for differences (dx, dy) in [-16, 16], at [(dy + 16) * 33 + dx + 16], counted from the
// direction of -x through that of -y.
extern const std::array<uint8_t, tvk::kOrientationSide * tvk::kOrientationSide> tvk_FeatOrientationTable;

tvk_Result tvk_construct_FeatDescriptor(tvk_FeatDescriptor* descriptor, tvk_Environment* env);
tvk_Result tvk_destruct_FeatDescriptor(tvk_FeatDescriptor* descriptor);
// `image` is UINT8 and stays the owner's until the descriptor is done with it.
tvk_Result tvk_FeatDescriptor_init(tvk_FeatDescriptor* descriptor, const tvk_Image* image);
tvk_Result tvk_FeatDescriptor_setParams(tvk_FeatDescriptor* descriptor, uint32_t parameters);
// Computes the map of the image given to init, if buildsMap is set, and the integral image of `image` once for the
// life of the descriptor.
tvk_Result tvk_FeatDescriptor_setImage(tvk_FeatDescriptor* descriptor, const tvk_Image* image);

// Fills the values, position, radius and orientation of `feature` from the map. (x, y) is Q15 and the radius Q10, in
// pixels of the image; a radius below 1 gives TVK_BAD_ARGUMENT and no values.
tvk_Result tvk_FeatDescriptor_getFeat6(tvk_FeatDescriptor* descriptor, tvk_FeatVector* feature, int32_t x, int32_t y,
                                       int32_t radius);

// The map of gradient magnitudes and angles of `image`, after a blur of sigma 1.5. `edgeImage` plays no part.
tvk_Result tvk_FeatDescriptor_calSumEdgImageO(tvk_FeatDescriptor* descriptor, tvk_Image* edgeImage,
                                              const tvk_Image* image);
// Integral images of the gradient magnitudes of `image` in 24 directions, into `edgeImage` or, if it is null, the
// descriptor's own. Either is set up on first use. The last column and row stay unwritten.
tvk_Result tvk_FeatDescriptor_calSumEdgImage(tvk_FeatDescriptor* descriptor, tvk_Image* edgeImage,
                                             const tvk_Image* image);
// Sets `integral` up as (width + 1) x (height + 1) INT32 sums of the pixels of `image`.
tvk_Result tvk_FeatDescriptor_calcIntegralImage(tvk_FeatDescriptor* descriptor, tvk_Image* integral,
                                                const tvk_Image* image);

// Into [0, 2 pi].
float mod_2pi(float angle);
}
