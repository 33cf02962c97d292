/*
 * Maps positions between a source image and a panorama by way of rays: a position becomes a ray,
 * the rotation carries it into the other frame, and there it becomes a position again. init
 * derives the scales from the image size and the angle of view; setMvec reads what init stored and
 * sets the rotation, so it has to come second. Whole mappings compute in doubles, and their Q15
 * forms convert only at the two ends. The Q15 ray and scale functions are the single steps, for
 * projections that put another mapping in between. Source positions count from the image's corner,
 * panorama positions from the optical axis.
 */
#include "panorama/projection/cylindrical.h"

#include <algorithm>
#include <bit>

#include "alignment/q15_math.h"
#include "alignment/q15_motion.h"
#include "foundation/math/raw_double.h"

using namespace tvk;

namespace {

using Cylindrical = tvk_Panorama4ProjectorCylindrical;

constexpr double kStraightAngle = 180.0;  // degrees
// Below this depth a ray counts as lying beside or behind the camera, which also keeps the
// division by depth away from zero.
constexpr double kSmallestDepth = 1e-8;
// Just over a quarter: a unit ray's x of at most 2^30 in Q30, divided by 8193, stays near 131000
// and so fits 32 bits.
constexpr int32_t kSmallestQ15Depth = kQ15One / 4 + 1;
// 32768 pixels are 2^30 in Q15, which leaves room in 32 bits for the rounding that mapMeshNode
// adds.
constexpr double kFarthestQ15Position = 32768.0;  // pixels

// The Q15 conversions between pixels and angles take their 15 bits of scale in two parts, to stay within 32 bits.
constexpr int32_t kEarlyShift = 5;
constexpr int32_t kLateShift = kQ15Shift - kEarlyShift;

int64_t centreX(const Cylindrical* projection) { return int64_t{projection->width} * kQ15Half; }
int64_t centreY(const Cylindrical* projection) { return int64_t{projection->height} * kQ15Half; }

// Divides by the diagonal first, so the intermediate is a fraction of the diagonal. With diag 1000
// and twoTanQ15 32768, 500 pixels are 16384000, then 16384, then 512 after the early shift, and
// 512 * 32768 >> 10 gives 16384, which is 0.5.
int32_t pixelsToAngle(const Cylindrical* projection, int64_t pixels) {
  const int32_t diagonals = (saturateToInt32(pixels) / projection->diag) >> kEarlyShift;
  return saturateToInt32(int64_t{diagonals} * projection->twoTanQ15 >> kLateShift);
}

// Drops the low bits of the divisor and of the quotient.
int64_t angleToPixelsRoughly(const Cylindrical* projection, int32_t angle, int32_t extraShift = 0) {
  // normShift moves bits into the dividend that the last shift then need not add. With diag 1000,
  // normShift 5 and twoTanQ15 32768, the angle 16384 gives 524288000 / 1024 = 512000, and 512000
  // << 5 is 500 pixels in Q15.
  const int64_t dividend = int64_t{angle} * projection->diag << projection->normShift;
  // Saturating here bounds the last shift: at most 25 bits on a 32-bit value stay within 64 bits.
  const int64_t quotient = saturateToInt32(dividend / (projection->twoTanQ15 >> kEarlyShift));
  return quotient << (extraShift + kLateShift - projection->normShift);
}

// Keeps all bits of the divisor. An angle of 32 bits times a diagonal of at most 2^16 stays within
// 2^47, so the 15 bits of scale still fit in 64.
int32_t angleToPixels(const Cylindrical* projection, int32_t angle) {
  return saturateToInt32((int64_t{angle} * projection->diag << kQ15Shift) / projection->twoTanQ15);
}

int32_t truncateSaturating(double value) { return truncateToInt32(std::clamp<double>(value, INT32_MIN, INT32_MAX)); }

// Q30: a ray times three entries of the rotation that lie `stride` apart.
int64_t q15Dot(const int32_t* entries, int32_t stride, int64_t x, int64_t y, int64_t z) {
  // Three products of up to 2^62 can pass the signed range, so the sum is taken unsigned, where
  // wrapping is defined.
  return static_cast<int64_t>(uint64_t(entries[0] * x) + uint64_t(entries[stride] * y) +
                              uint64_t(entries[2 * stride] * z));
}

template <auto kMapReal>
tvk_Result mapInQ15(const Cylindrical* projection, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  tvk_PointReal mapped;
  kMapReal(projection, &mapped.x, &mapped.y, fromQ15(x), fromQ15(y));
  // A NaN fails both comparisons, so rays behind the camera end here too. One test covers both
  // coordinates: either both are kNoMapping or neither is, and the return value is TVK_OK in both
  // cases.
  const bool fits = absolute(mapped.x) <= kFarthestQ15Position && absolute(mapped.y) <= kFarthestQ15Position;
  *outX = fits ? truncateToInt32(mapped.x * kQ15One) : kNoMapping;
  *outY = fits ? truncateToInt32(mapped.y * kQ15One) : kNoMapping;
  return TVK_OK;
}

struct MeshContext {
  const Cylindrical* projection;
  int32_t droppedBits;  // from Q15 to the units of the mesh
};

// Callback for the mesh: takes a node in whole pixels of the panorama and gives its source
// position in mesh units, rounded to the nearest. With 11 dropped bits, 10.3 pixels are 337510,
// and (337510 + 1024) >> 11 is 165 sixteenths, or 10.3125.
tvk_Result mapMeshNode(void* context, int32_t* valid, int32_t* x, int32_t* y, int32_t gridX, int32_t gridY) {
  const auto [projection, droppedBits] = *static_cast<const MeshContext*>(context);
  tvk_Panorama4ProjectorCylindrical_transF32(projection, x, y, gridX << kQ15Shift, gridY << kQ15Shift);
  *valid = *x != kNoMapping;
  // Validity is read before the rounding, which would change kNoMapping beyond recognition.
  // droppedBits has to be at least 1 for this shift.
  const int32_t half = 1 << (droppedBits - 1);
  *x = (*x + half) >> droppedBits;
  *y = (*y + half) >> droppedBits;
  return TVK_OK;
}

}  // namespace

// Leaves sizes, scales and rotation at zero. The Q15 scale functions divide by diag and by
// twoTanQ15, so they may not be called before init has succeeded; init leaves the flags alone.
tvk_Result tvk_construct_Panorama4ProjectorCylindrical(Cylindrical* projection, tvk_Environment* env) {
  *projection = {.flags = kLongitudeAlongX | kRealScales, .env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4ProjectorCylindrical(Cylindrical*) { return TVK_OK; }

tvk_Result tvk_Panorama4ProjectorCylindrical_init(Cylindrical* projection, int32_t width, int32_t height,
                                                  double angleOfView) {
  // Written as a negated range so that a NaN angle is refused as well. Nothing is stored until all
  // checks have passed, so a refused init leaves the earlier state intact.
  if (width < 0 || height < 0 || !(angleOfView > 0.0 && angleOfView < kStraightAngle)) return TVK_BAD_ARGUMENT;
  const int64_t squaredDiagonal = square<int64_t>(width) + square<int64_t>(height);
  // Half the angle of view in Q15 radians: 60 degrees give a third of a right angle, 17157, or
  // about 0.5236.
  const int32_t halfAngle = truncateToInt32(kQ15HalfPi * angleOfView / kStraightAngle);
  const int32_t twoTan = saturateToInt32(int64_t{2} * tvk_mi_lsm_tan(halfAngle));
  // Each bound protects a later step: the squared diagonal has to fit the 32-bit square root and
  // must not give a zero divisor, and twoTan without its low 5 bits is the divisor in
  // angleToPixelsRoughly.
  if (squaredDiagonal == 0 || squaredDiagonal > UINT32_MAX || twoTan >> kEarlyShift == 0) return TVK_BAD_ARGUMENT;

  const uint32_t diagonal = tvk_mi_lsm_sqrt(static_cast<uint32_t>(squaredDiagonal));
  projection->width = width;
  projection->height = height;
  projection->aovDeg = angleOfView;
  projection->twoTanQ15 = twoTan;
  projection->diag = static_cast<int32_t>(diagonal);
  // The upper clamp keeps the final shift in angleToPixelsRoughly from going negative for tiny
  // images, the lower one serves diagonals of 16 bits. A diagonal of 1000 has 10 bits and gets 5.
  projection->normShift = std::clamp(kQ15Shift - static_cast<int32_t>(std::bit_width(diagonal)), 0, kLateShift);
  // The largest angle whose product with the shifted diagonal stays under 2^31. For a diagonal of
  // 1000 that is 2^31 / 32000 = 67108, about 2.05 radians.
  projection->fastLimit = static_cast<int32_t>((1u << 31) / (diagonal << projection->normShift));

  const double planeDiagonal = 2 * tvk_RawDouble_tan(toRadians(angleOfView) / 2);
  const double pixelDiagonal = tvk_RawDouble_sqrt(static_cast<double>(squaredDiagonal));
  // Panorama and source share one scale: a radian takes as many pixels as a unit of the image
  // plane, so the picture keeps its size around the optical axis.
  projection->srcRadPerPixel = projection->dstRadPerPixel = planeDiagonal / pixelDiagonal;
  projection->srcPixelPerRad = projection->dstPixelPerRad = pixelDiagonal / planeDiagonal;
  return TVK_OK;
}

// Needs the size and angle of view from init, and has to be called again after another init.
tvk_Result tvk_Panorama4ProjectorCylindrical_setMvec(Cylindrical* projection, const tvk_Mvec8Real* motion) {
  double rotation[9];
  tvk_Mvec8Real_estimateRotationMatrix(rotation, motion, projection->width, projection->height, projection->aovDeg);
  for (int32_t entry = 0; entry < 9; ++entry) {
    // Stores the transpose, which for a rotation is the inverse: entry 1 comes from rotation[3].
    // The Q15 copy is rounded from the same entries, so both kinds of arithmetic turn rays alike.
    projection->rot[entry] = rotation[3 * (entry % 3) + entry / 3];
    projection->rotQ15[entry] = roundToInt32(projection->rot[entry] * kQ15One);
  }
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_transReal(const Cylindrical* projection, double* srcX, double* srcY,
                                                       double dstX, double dstY) {
  const double u = dstX * projection->dstRadPerPixel, v = dstY * projection->dstRadPerPixel;
  const double sinU = tvk_RawDouble_sin(u), cosU = tvk_RawDouble_cos(u);
  const double sinV = tvk_RawDouble_sin(v), cosV = tvk_RawDouble_cos(v);
  // The flag picks the axis that carries the longitude. Without it, u is a latitude towards x and
  // v the longitude, so x is sinU alone and cosU shortens the other two components.
  const bool alongX = projection->flags & kLongitudeAlongX;

  int32_t invalid;
  tvk_PointReal plane;
  // The invalid flag can be ignored, because a ray behind the camera arrives as NaN and stays NaN
  // through the scaling.
  tvk_Panorama4ProjectorCylindrical_transReal_3D2D(
      projection, &invalid, &plane.x, &plane.y, alongX ? cosV * sinU : sinU, alongX ? sinV : cosU * sinV, cosU * cosV);
  *srcX = projection->srcPixelPerRad * plane.x + projection->width * 0.5;
  *srcY = projection->srcPixelPerRad * plane.y + projection->height * 0.5;
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_invTransReal(const Cylindrical* projection, double* dstX, double* dstY,
                                                          double srcX, double srcY) {
  const double planeX = (srcX - projection->width * 0.5) * projection->srcRadPerPixel;
  const double planeY = (srcY - projection->height * 0.5) * projection->srcRadPerPixel;
  double x, y, z;
  tvk_Panorama4ProjectorCylindrical_invTransReal_2D3D(projection, &x, &y, &z, planeX, planeY);

  // Rounding can push a component of a unit ray just past 1, where the arcsine would be NaN. The
  // longitude needs no such care: atan2 takes both components and covers the full circle,
  // including rays behind the reference camera.
  const auto latitude = [](double sine) { return tvk_RawDouble_asin(std::clamp(sine, -1.0, 1.0)); };
  const bool alongX = projection->flags & kLongitudeAlongX;
  *dstX = (alongX ? tvk_RawDouble_atan2(x, z) : latitude(x)) * projection->dstPixelPerRad;
  *dstY = (alongX ? latitude(y) : tvk_RawDouble_atan2(y, z)) * projection->dstPixelPerRad;
  return TVK_OK;
}

// Goes through the doubles and thus uses neither rotQ15 nor the Q15 scales.
tvk_Result tvk_Panorama4ProjectorCylindrical_transF32(const Cylindrical* projection, int32_t* srcX, int32_t* srcY,
                                                      int32_t dstX, int32_t dstY) {
  return mapInQ15<tvk_Panorama4ProjectorCylindrical_transReal>(projection, srcX, srcY, dstX, dstY);
}

tvk_Result tvk_Panorama4ProjectorCylindrical_invTransF32(const Cylindrical* projection, int32_t* dstX, int32_t* dstY,
                                                         int32_t srcX, int32_t srcY) {
  return mapInQ15<tvk_Panorama4ProjectorCylindrical_invTransReal>(projection, dstX, dstY, srcX, srcY);
}

tvk_Result tvk_Panorama4ProjectorCylindrical_setTransWarpMesh(const Cylindrical* projection,
                                                              tvk_Panorama4WarpMesh* mesh, int32_t meshShift) {
  // meshShift is the number of fractional bits that the mesh keeps. At 14 one bit is dropped; 15
  // would leave mapMeshNode nothing to round.
  if (meshShift < 0 || meshShift >= kQ15Shift) return TVK_BAD_ARGUMENT;
  MeshContext context = {projection, kQ15Shift - meshShift};
  return tvk_Panorama4WarpMesh_set(mesh, &context, mapMeshNode);
}

tvk_Result tvk_Panorama4ProjectorCylindrical_transReal_3D2D(const Cylindrical* projection, int32_t* invalid, double* x,
                                                            double* y, double rayX, double rayY, double rayZ) {
  const auto inCamera = [&](int32_t axis) {
    // Walks down a column of rot, so it applies the transpose and turns a panorama ray into the
    // camera's frame. The inverse function walks along the rows.
    return projection->rot[axis] * rayX + projection->rot[3 + axis] * rayY + projection->rot[6 + axis] * rayZ;
  };
  const double depth = inCamera(2);
  *invalid = false;
  *x = depth < kSmallestDepth ? kNaN : inCamera(0) / depth;
  *y = depth < kSmallestDepth ? kNaN : inCamera(1) / depth;
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_invTransReal_2D3D(const Cylindrical* projection, double* rayX,
                                                               double* rayY, double* rayZ, double x, double y) {
  // The 1 under the root is the plane's z, so the length is at least 1 and the divisions need no
  // check.
  const double length = tvk_RawDouble_sqrt(x * x + 1 + y * y);
  const double unitX = x / length, unitY = y / length, unitZ = 1 / length;
  const auto inPanorama = [&](const double* row) { return row[0] * unitX + row[1] * unitY + row[2] * unitZ; };
  *rayX = inPanorama(projection->rot);
  *rayY = inPanorama(projection->rot + 3);
  *rayZ = inPanorama(projection->rot + 6);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_transF32_3D2D(const Cylindrical* projection, int32_t* invalid, int32_t* x,
                                                           int32_t* y, int32_t rayX, int32_t rayY, int32_t rayZ) {
  const auto inCamera = [&](int32_t axis) { return q15Dot(projection->rotQ15 + axis, 3, rayX, rayY, rayZ); };
  // Only the depth drops to Q15. The numerators stay in Q30, so the quotients come out in Q15:
  // without rotation, the ray (19661, 0, 26214) gives 19661 * 32768 / 26214 = 24576, or 0.75.
  const int64_t depth = inCamera(2) >> kQ15Shift;
  *invalid = depth < kSmallestQ15Depth;
  *x = *invalid ? kNoMapping : saturateToInt32(inCamera(0) / depth);
  *y = *invalid ? kNoMapping : saturateToInt32(inCamera(1) / depth);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_invTransF32_2D3D(const Cylindrical* projection, int32_t* rayX,
                                                              int32_t* rayY, int32_t* rayZ, int32_t x, int32_t y) {
  // Two squares of up to 2^62 each add up past the signed range, hence the unsigned sum. For x =
  // 24576 and y = 0 the length is 40960, and the unit ray is (19660, 0, 26214).
  const int64_t length = wideSqrt(uint64_t(square<int64_t>(x)) + uint64_t(square<int64_t>(y)) + square(kQ15One));
  const auto unit = [length](int64_t component) { return component * kQ15One / length; };
  const int64_t unitX = unit(x), unitY = unit(y), unitZ = unit(kQ15One);
  const auto inPanorama = [&](const int32_t* row) {
    return saturateToInt32(q15Dot(row, 1, unitX, unitY, unitZ) >> kQ15Shift);
  };
  *rayX = inPanorama(projection->rotQ15);
  *rayY = inPanorama(projection->rotQ15 + 3);
  *rayZ = inPanorama(projection->rotQ15 + 6);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_dstCoord2Rad(const Cylindrical* projection, int32_t* u, int32_t* v,
                                                          int32_t x, int32_t y) {
  *u = pixelsToAngle(projection, x);
  *v = pixelsToAngle(projection, y);
  return TVK_OK;
}

// The centre is subtracted in 64 bits, and pixelsToAngle saturates the difference before it
// divides.
tvk_Result tvk_Panorama4ProjectorCylindrical_srcCoord2Rad(const Cylindrical* projection, int32_t* u, int32_t* v,
                                                          int32_t x, int32_t y) {
  *u = pixelsToAngle(projection, x - centreX(projection));
  *v = pixelsToAngle(projection, y - centreY(projection));
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_rad2DstCoord(const Cylindrical* projection, int32_t* x, int32_t* y,
                                                          int32_t u, int32_t v) {
  // One test decides for both coordinates. The quick path is coarser: for 0.5 with diag 1000 and
  // twoTanQ15 37837 it gives 433.16 pixels, the full division 433.02, so results can step slightly
  // at the limit.
  if (std::max(u, v) < projection->fastLimit && std::min(u, v) > -projection->fastLimit) {
    return tvk_Panorama4ProjectorCylindrical_rad2DstCoord2(projection, x, y, u, v, 0);
  }
  *x = angleToPixels(projection, u);
  *y = angleToPixels(projection, v);
  return TVK_OK;
}

// The missing fractional bits are made up in the last shift. With extraShift 2, diag 1000 and
// twoTanQ15 32768, 0.5 is 4096, the quotient 128000, and 128000 << 7 is again 500 pixels.
tvk_Result tvk_Panorama4ProjectorCylindrical_rad2DstCoord2(const Cylindrical* projection, int32_t* x, int32_t* y,
                                                           int32_t u, int32_t v, int32_t extraShift) {
  *x = saturateToInt32(angleToPixelsRoughly(projection, u, extraShift));
  *y = saturateToInt32(angleToPixelsRoughly(projection, v, extraShift));
  return TVK_OK;
}

// Takes the coarse conversion whatever the size of u and v, as its intermediates are 64 bits wide.
// The centre is added before saturating, so an intermediate beyond 32 bits can still end in range.
tvk_Result tvk_Panorama4ProjectorCylindrical_rad2SrcCoord(const Cylindrical* projection, int32_t* x, int32_t* y,
                                                          int32_t u, int32_t v) {
  *x = saturateToInt32(angleToPixelsRoughly(projection, u) + centreX(projection));
  *y = saturateToInt32(angleToPixelsRoughly(projection, v) + centreY(projection));
  return TVK_OK;
}

// The scales are plain factors, so Q15 pixels come out as Q15 angles without a shift.
tvk_Result tvk_Panorama4ProjectorCylindrical_dstCoord2RadReal(const Cylindrical* projection, int32_t* u, int32_t* v,
                                                              int32_t x, int32_t y) {
  *u = truncateSaturating(x * projection->dstRadPerPixel);
  *v = truncateSaturating(y * projection->dstRadPerPixel);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_srcCoord2RadReal(const Cylindrical* projection, int32_t* u, int32_t* v,
                                                              int32_t x, int32_t y) {
  *u = truncateSaturating(double(x - centreX(projection)) * projection->srcRadPerPixel);
  *v = truncateSaturating(double(y - centreY(projection)) * projection->srcRadPerPixel);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ProjectorCylindrical_rad2DstCoordReal(const Cylindrical* projection, int32_t* x, int32_t* y,
                                                              int32_t u, int32_t v) {
  *x = truncateSaturating(u * projection->dstPixelPerRad);
  *y = truncateSaturating(v * projection->dstPixelPerRad);
  return TVK_OK;
}

// The sum is truncated once, after the centre is added, so the fraction of the scaled part is not
// lost beforehand.
tvk_Result tvk_Panorama4ProjectorCylindrical_rad2SrcCoordReal(const Cylindrical* projection, int32_t* x, int32_t* y,
                                                              int32_t u, int32_t v) {
  *x = truncateSaturating(double(centreX(projection)) + u * projection->srcPixelPerRad);
  *y = truncateSaturating(double(centreY(projection)) + v * projection->srcPixelPerRad);
  return TVK_OK;
}
