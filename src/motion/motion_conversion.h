// Carries a motion from one resolution to another.
#pragma once

#include <cstdint>

#include "foundation/math/motion_matrix.h"

extern "C" {

// Between a full image and a shrunk region of it, whose pixel q lies at scale * q + offset. The offset may be null.
// `out` may be `in`; it is normalised and keeps its own angle fields.
tvk_Result tvk_MotionUtil_similarTransform(tvk_Mvec8Real* out, const tvk_Mvec8Real* in, const tvk_Point* offset,
                                           double scale, int32_t toShrunk);

// Turns the camera further, by about (dx, dy) pixels. The result is not normalised and its angle fields are 0.
tvk_Result tvk_MotionUtil_shift8R(tvk_Mvec8Real* out, const tvk_Mvec8Real* in, double dx, double dy, int32_t width,
                                  int32_t height, double angleOfView);

// Between two pyramid levels, or by the ratio of the widths if a level is tvk::kNoLevel. With the rotation solver as
// `motionType` the result is a pure rotation of the destination's camera. The angle fields are those of `in`.
tvk_Result tvk_MotionUtil_scaleMvec(tvk_Mvec8Real* out, const tvk_Mvec8Real* in, int32_t srcWidth, int32_t srcHeight,
                                    int32_t srcLevel, int32_t dstWidth, int32_t dstHeight, int32_t dstLevel,
                                    double angleOfView, int32_t motionType);
}

namespace tvk {

inline constexpr int32_t kNoLevel = -1;

}  // namespace tvk
