/*
 * Implements map projections on top of a cylindrical base, which supplies the rotation and scales.
 * A mapping type replaces only the step between a panorama position and a ray: toSource runs
 * position, ray, image plane, source pixel, and toPanorama runs the same path backwards. Both work
 * in Q15, and the versions for doubles wrap them. The macro at the end generates the exported
 * functions for each projection; the Mercator mapping serves four of them, so a change to it
 * reaches all four.
 */
#include "panorama/projection/map_projections.h"

#include <algorithm>
#include <utility>

#include "alignment/q15_math.h"
#include "alignment/q15_motion.h"

using namespace tvk;

namespace {

using Base = tvk_Panorama4ProjectorCylindrical;

// Q15, like all numbers here.
struct Ray {
  int32_t x, y, z;
};

// The product needs 64 bits before the shift, which rounds down, also for negative values.
int32_t times(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} * b >> kQ15Shift); }

// The sum is unsigned because two squares of 2^62 pass the signed range. The root can still exceed
// 32 bits, so it saturates.
int32_t lengthOf(int32_t x, int32_t y) {
  return saturateToInt32(wideSqrt(uint64_t(square<int64_t>(x)) + uint64_t(square<int64_t>(y))));
}

// Gives a unit ray: the cosine of the latitude shortens the x and z parts, and (0, 0) is the
// optical axis.
Ray rayAt(int32_t longitude, int32_t latitude) {
  const Q15SinCos around = q15SinCos(longitude), up = q15SinCos(latitude);
  return {times(up.cos, around.sin), up.sin, times(up.cos, around.cos)};
}

tvk_Point anglesOf(const Base& base, int32_t x, int32_t y) {
  tvk_Point angles;
  tvk_Panorama4ProjectorCylindrical_dstCoord2Rad(&base, &angles.x, &angles.y, x, y);
  return angles;
}

tvk_Point positionOf(const Base& base, int32_t u, int32_t v) {
  tvk_Point position;
  tvk_Panorama4ProjectorCylindrical_rad2DstCoord(&base, &position.x, &position.y, u, v);
  return position;
}

// A mapping says which ray a position of the panorama shows, and where a ray is shown.
struct Mercator {
  // The ordinate is a stretched latitude, undone by the arcsine of its hyperbolic tangent: 0.5493
  // gives 0.5, which is 30 degrees.
  static Ray toRay(const Base& base, int32_t x, int32_t y) {
    const bool vertical = !(base.flags & kLongitudeAlongX);
    auto [longitude, ordinate] = anglesOf(base, x, y);
    // For a vertical panorama the axes trade roles here and the ray's x and y trade back below, so
    // the formula in between exists once.
    if (vertical) std::swap(longitude, ordinate);
    Ray ray = rayAt(longitude, tvk_mi_lsm_asin(tvk_mi_lsm_tanh(ordinate)));
    if (vertical) std::swap(ray.x, ray.y);
    return ray;
  }

  static tvk_Point toPosition(const Base& base, Ray ray) {
    const bool vertical = !(base.flags & kLongitudeAlongX);
    if (vertical) std::swap(ray.x, ray.y);
    const int32_t latitude = tvk_mi_lsm_asin(ray.y);
    // At a pole the cosine is 0; the floor of 1 keeps the division below defined.
    const int32_t parallelRadius = std::max(q15SinCos(latitude).cos, 1);
    int32_t longitude = tvk_mi_lsm_asin(saturateToInt32(int64_t{ray.x} * kQ15One / parallelRadius));
    // The arcsine reaches only a quarter turn to each side. For a ray behind the camera the angle
    // is mirrored into the rear half: 30 degrees become 150, and -30 become -150.
    if (ray.z < 0) longitude = (longitude > 0 ? kQ15Pi : -kQ15Pi) - longitude;
    // The inverse of the step in toRay: 30 degrees give the tangent of 60, 1.732, whose logarithm
    // is 0.5493.
    const int32_t ordinate = tvk_mi_lsm_log(tvk_mi_lsm_tan((latitude >> 1) + kQ15QuarterPi));
    return vertical ? positionOf(base, ordinate, longitude) : positionOf(base, longitude, ordinate);
  }
};

struct Fisheye {
  // The distance from the origin is the angle off the axis, and the direction is kept as the
  // bearing. For (0.3, 0.4) the halves (0.15, 0.2) have length 0.25, doubled to 0.5, so the ray is
  // about (0.288, 0.384, 0.878).
  static Ray toRay(const Base& base, int32_t x, int32_t y) {
    const tvk_Point half = anglesOf(base, x >> 1, y >> 1);
    const Q15SinCos offAxis = q15SinCos(wrappingMul(2, lengthOf(half.x, half.y)));
    const Q15SinCos bearing = q15SinCos(tvk_mi_lsm_atan2(half.y, half.x));
    return {times(bearing.cos, offAxis.sin), times(bearing.sin, offAxis.sin), offAxis.cos};
  }

  static tvk_Point toPosition(const Base& base, Ray ray) {
    // A right angle minus the arcsine is the arccosine, from 0 to a half turn. With 10 fractional
    // bits it is at most about 3217, so its product with a Q15 sine fits 32 bits.
    const int32_t offAxisQ10 = (kQ15HalfPi - tvk_mi_lsm_asin(ray.z)) >> 5;
    const Q15SinCos bearing = q15SinCos(tvk_mi_lsm_atan2(ray.y, ray.x));
    // Q15 times Q10 is Q25, and 12 bits less make Q13. On the axis the angle is 0, so the bearing
    // found there has no effect.
    const int32_t uQ13 = bearing.cos * offAxisQ10 >> 12, vQ13 = bearing.sin * offAxisQ10 >> 12;
    constexpr int32_t kQ13ToQ15 = 2;
    tvk_Point position;
    tvk_Panorama4ProjectorCylindrical_rad2DstCoord2(&base, &position.x, &position.y, uQ13, vQ13, kQ13ToQ15);
    return position;
  }
};

struct Conical {
  static Ray toRay(const Base& base, int32_t x, int32_t y) {
    const tvk_Point angles = anglesOf(base, x, y);
    // Quartering leaves headroom: each part is at most 2^29, so twice the length still fits 32
    // bits. The latitude is thus half the distance from the origin: 0.5 for (0.6, 0.8).
    const int32_t quarterU = angles.x >> 2, quarterV = angles.y >> 2;
    const int32_t latitude = 2 * lengthOf(quarterU, quarterV);
    return rayAt(tvk_mi_lsm_atan2(latitude, quarterU), latitude);
  }

  static tvk_Point toPosition(const Base& base, Ray ray) {
    const Q15SinCos longitude = q15SinCos(tvk_mi_lsm_atan2(ray.x, ray.z));
    const int32_t radius = tvk_mi_lsm_atan2(ray.z < 0 ? wrappingSub(0, ray.z) : ray.z, ray.y);
    return positionOf(base, times(longitude.cos, radius), times(longitude.sin, radius));
  }
};

template <typename Mapping>
tvk_Result toSource(const Base& base, int32_t* srcX, int32_t* srcY, int32_t dstX, int32_t dstY) {
  const Ray ray = Mapping::toRay(base, dstX, dstY);
  int32_t invalid;
  tvk_Panorama4ProjectorCylindrical_transF32_3D2D(&base, &invalid, srcX, srcY, ray.x, ray.y, ray.z);
  // An invalid ray has already left kNoMapping in both outputs, and scaling it would turn it into
  // an ordinary position. Otherwise the outputs hold the image plane's coordinates, which are
  // converted in place.
  return invalid ? TVK_OK : tvk_Panorama4ProjectorCylindrical_rad2SrcCoord(&base, srcX, srcY, *srcX, *srcY);
}

// Has no invalid case, since each point of the image plane has a ray.
template <typename Mapping>
tvk_Result toPanorama(const Base& base, int32_t* dstX, int32_t* dstY, int32_t srcX, int32_t srcY) {
  tvk_Point plane;
  Ray ray;
  tvk_Panorama4ProjectorCylindrical_srcCoord2Rad(&base, &plane.x, &plane.y, srcX, srcY);
  tvk_Panorama4ProjectorCylindrical_invTransF32_2D3D(&base, &ray.x, &ray.y, &ray.z, plane.x, plane.y);
  const tvk_Point position = Mapping::toPosition(base, ray);
  *dstX = position.x;
  *dstY = position.y;
  return TVK_OK;
}

// Results are no finer than Q15, and the inputs must lie within 65536 pixels of 0 to fit it. A
// missing mapping comes out as kNoMapping scaled to a double, not as the NaN that the cylindrical
// base gives.
template <auto kMapInQ15>
tvk_Result inDoubles(const Base& base, double* outX, double* outY, double x, double y) {
  tvk_Point mapped;
  const tvk_Result result =
      kMapInQ15(base, &mapped.x, &mapped.y, truncateToInt32(x * kQ15One), truncateToInt32(y * kQ15One));
  *outX = fromQ15(mapped.x);
  *outY = fromQ15(mapped.y);
  return result;
}

}  // namespace

// Mapping is a type, used as a template argument, where parentheses cannot go.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define DEFINE_MAP_PROJECTION(Name, Mapping)                                                                    \
  tvk_Result tvk_construct_##Name(tvk_##Name* projection, tvk_Environment* env) {                               \
    projection->env = env;                                                                                      \
    return tvk_construct_Panorama4ProjectorCylindrical(&projection->base, env);                                 \
  }                                                                                                             \
  tvk_Result tvk_destruct_##Name(tvk_##Name* projection) {                                                      \
    return tvk_destruct_Panorama4ProjectorCylindrical(&projection->base);                                       \
  }                                                                                                             \
  tvk_Result tvk_##Name##_init(tvk_##Name* projection, int32_t width, int32_t height, double angleOfView) {     \
    return tvk_Panorama4ProjectorCylindrical_init(&projection->base, width, height, angleOfView);               \
  }                                                                                                             \
  tvk_Result tvk_##Name##_setMvec(tvk_##Name* projection, const tvk_Mvec8Real* motion) {                        \
    return tvk_Panorama4ProjectorCylindrical_setMvec(&projection->base, motion);                                \
  }                                                                                                             \
  tvk_Result tvk_##Name##_transF32(const tvk_##Name* projection, int32_t* srcX, int32_t* srcY, int32_t dstX,    \
                                   int32_t dstY) {                                                              \
    return toSource<Mapping>(projection->base, srcX, srcY, dstX, dstY);                                         \
  }                                                                                                             \
  tvk_Result tvk_##Name##_invTransF32(const tvk_##Name* projection, int32_t* dstX, int32_t* dstY, int32_t srcX, \
                                      int32_t srcY) {                                                           \
    return toPanorama<Mapping>(projection->base, dstX, dstY, srcX, srcY);                                       \
  }                                                                                                             \
  tvk_Result tvk_##Name##_transReal(const tvk_##Name* projection, double* srcX, double* srcY, double dstX,      \
                                    double dstY) {                                                              \
    return inDoubles<toSource<Mapping>>(projection->base, srcX, srcY, dstX, dstY);                              \
  }                                                                                                             \
  tvk_Result tvk_##Name##_invTransReal(const tvk_##Name* projection, double* dstX, double* dstY, double srcX,   \
                                       double srcY) {                                                           \
    return inDoubles<toPanorama<Mapping>>(projection->base, dstX, dstY, srcX, srcY);                            \
  }
// NOLINTEND(bugprone-macro-parentheses)

DEFINE_MAP_PROJECTION(Panorama4ProjectorMercator, Mercator)
DEFINE_MAP_PROJECTION(Panorama4ProjectorMiller, Mercator)
DEFINE_MAP_PROJECTION(Panorama4ProjectorMollweide, Mercator)
DEFINE_MAP_PROJECTION(Panorama4ProjectorEquirectangular, Mercator)
DEFINE_MAP_PROJECTION(Panorama4ProjectorFisheye, Fisheye)
DEFINE_MAP_PROJECTION(Panorama4ProjectorConical, Conical)
