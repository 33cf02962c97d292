// Finds blobs in an 8-bit luminance image: peaks of a scale-normalised measure over position and scale.
//
//   construct; [maxKeyPoints = n;] init with the image; getKeyPointList (or getKeyPoints) once; destruct
//
// Each detection blurs the base image once more, so a second one needs a new init. A detector serves one thread.
#pragma once

#include <cstdint>

#include "foundation/containers/array_list.h"
#include "foundation/image/image.h"

namespace tvk {

inline constexpr int32_t kDetectorResponses = 3;
inline constexpr int32_t kDefaultMaxKeyPoints = 256;

}  // namespace tvk

struct tvk_BlobKeyPoint {
  int32_t x;  // Q15 pixels of the detector's image
  int32_t y;
  int32_t size;      // Q10 pixels: eight times the sigma of the keypoint's scale
  int32_t response;  // for ranking
};
static_assert(sizeof(tvk_BlobKeyPoint) == 16);

namespace tvk {

using KeyPointList = ScopedList<tvk_BlobKeyPoint>;

}  // namespace tvk

struct tvk_BlobDetector {
  tvk_Image source;      // a copy of the image given to init
  tvk_Image base;        // INT32 holding floats: the source, blurred again by each detection
  tvk_Image transposed;  // INT32 holding floats, height x width: the blur's intermediate
  int32_t width;
  int32_t height;
  int32_t maxKeyPoints;  // of getKeyPointList
  tvk_Image* responses;  // tvk::kDetectorResponses INT32 images: the measure at three neighbouring scales
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_BlobDetector(tvk_BlobDetector* detector, tvk_Environment* env);
tvk_Result tvk_destruct_BlobDetector(tvk_BlobDetector* detector);
// `image` is UINT8.
tvk_Result tvk_BlobDetector_init(tvk_BlobDetector* detector, const tvk_Image* image);

// `list` holds tvk_BlobKeyPoint. It is emptied, then filled strongest first, up to maxKeyPoints keypoints, each refined
// to a fraction of a pixel and of a scale step. An image narrower or lower than 9 pixels has none.
tvk_Result tvk_BlobDetector_getKeyPointList(tvk_BlobDetector* detector, tvk_ArrayList* list);
// The same with a corner measure at whole pixels, spread over a 16 x 16 grid: at most 31 keypoints in a cell and 1024
// in all. maxKeyPoints plays no part.
tvk_Result tvk_BlobDetector_getKeyPoints(tvk_BlobDetector* detector, tvk_ArrayList* list);
}
