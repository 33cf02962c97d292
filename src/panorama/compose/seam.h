// Cuts a seam through the overlap of two stills. All of it is a function of the cost map alone.
//
// The maps are unpadded UINT8 images of one size. A cost of 0 marks a pixel outside the overlap.
#pragma once

#include <optional>

#include "foundation/image/image.h"

namespace tvk {

// The values of the label map that cutSeam makes.
inline constexpr uint8_t kOtherSide = 0;
inline constexpr uint8_t kOnSeam = 128;
inline constexpr uint8_t kOwnSide = 255;

struct SeamEnds {
  tvk_Point start;
  tvk_Point end;
  tvk_Point ownSide;  // a pixel outside the overlap
};

// The two ends of the longest stretch of the border that lies in the overlap. None if all of it does, or nothing.
std::optional<SeamEnds> findSeamEnds(const tvk_Image& costs);

// Labels the cheapest 4-connected path between the ends, and the two sides of it. Without such a path, everything but
// the end is the own side.
tvk_Result cutSeam(tvk_Image& labels, const tvk_Image& costs, const SeamEnds& ends, tvk_Environment* env);

}  // namespace tvk
