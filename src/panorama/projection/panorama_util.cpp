/*
 * Compares frames through their motions and bounds the area that a placed image covers. The
 * comparisons carry sample points, or a frame's centre, through a motion as homogeneous rays, and
 * take the depth into account before they count a position. The nearness test asks for the squared
 * distance first and then measures the shift of the centre itself. The bounding helper builds a
 * projector for one call and destroys it again, so nothing here keeps state between calls.
 */
#include "panorama/projection/panorama_util.h"

#include <bit>

#include "alignment/solver_contract.h"
#include "foundation/math/numeric.h"
#include "motion/motion_conversion.h"
#include "panorama/projection/frame_camera.h"
#include "panorama/projection/projector.h"

using namespace tvk;

namespace {

struct Ray {
  double x, y, z;
};

Ray mapRay(const tvk_Mvec8Real& motion, double x, double y) {
  Ray ray;
  tvk_Mvec8Real_trans3DReal(&motion, &ray.x, &ray.y, &ray.z, x, y, 1.0);
  return ray;
}

// Where the centre of frame `a` lies in frame `b`, relative to the centre of that frame.
struct CentreShift {
  double dx, dy;
  double depth;  // the shift means nothing unless this is positive
  tvk_Result result;
};

// The inverse of a's motion takes the centre back to the reference plane, and b's motion takes it
// on into frame b. dx and dy are divided by the depth whatever its value, so a caller must test
// the depth before it uses them.
CentreShift centreShift(const tvk_Mvec8Real& a, const tvk_Mvec8Real& b, int32_t width, int32_t height) {
  tvk_Mvec8Real back = {};
  const tvk_Result result = tvk_Mvec8Real_inv(&back, &a);
  const tvk_Point centre = {width / 2, height / 2};
  const Ray ray = mapRay(product(b, back), centre.x, centre.y);
  return {ray.x / ray.z - centre.x, ray.y / ray.z - centre.y, ray.z, result};
}

}  // namespace

int32_t tvk_Panorama4Util_calcShift(int32_t n) {
  // Zero has no bit set and gives -1, as does 6 with two bits; 256 gives 8.
  const auto bits = static_cast<uint32_t>(n);
  return std::has_single_bit(bits) ? std::countr_zero(bits) : -1;
}

tvk_Result tvk_Panorama4Util_calcRotationMatrix(double rotation[9], double a, double b, double c, int32_t inverse) {
  rotationFromAngles(rotation, inverse, a, b, c);
  return TVK_OK;
}

tvk_Result tvk_Panorama4Util_calcOverlapRatio(double* ratio, const tvk_Mvec8Real* motion, int32_t width,
                                              int32_t height) {
  constexpr int32_t kSamplesOnShortSide = 16;
  // For 640 x 480 the step is 480 / 16 = 30, and the grid has 21 x 16 points, the first at (15,
  // 15). The lower limit of 1 keeps the loops advancing when the short side has fewer than 16
  // pixels.
  const int32_t step = std::max(std::min(width, height) / kSamplesOnShortSide, 1);
  int64_t samples = 0;
  int64_t inside = 0;
  for (int64_t y = step / 2; y < height; y += step) {
    for (int64_t x = step / 2; x < width; x += step) {
      const Ray ray = mapRay(*motion, static_cast<double>(x), static_cast<double>(y));
      const double u = ray.x / width;
      const double v = ray.y / height;
      // 0 < u < z can hold only for a positive z, so this rejects points behind the camera and
      // tests the frame's edges without dividing by z.
      inside += u > 0 && v > 0 && u < ray.z && v < ray.z;
      ++samples;
    }
  }
  *ratio = samples > 0 ? static_cast<double>(inside) / static_cast<double>(samples) : 0.0;
  return TVK_OK;
}

tvk_Result tvk_Panorama4Util_calcDistance(double* distance, const tvk_Mvec8Real* a, const tvk_Mvec8Real* b,
                                          int32_t solverType, int32_t width, int32_t height, double angleOfView) {
  if (solverType == kSolverRotation || solverType == kSolverIntegerRotation) {
    // Elements 2, 5 and 8 form the third column, the optical axis. The squared distance between
    // two unit axes is 2 - 2 cos(angle): about 0.01 at 0.1 radians, 1 at 60 degrees and at most 4.
    const FrameCamera camera = {width, height, angleOfView};
    const Rotation first = camera.rotationOf(*a);
    const Rotation second = camera.rotationOf(*b);
    *distance = square(first[2] - second[2]) + square(first[5] - second[5]) + square(first[8] - second[8]);
    return TVK_OK;
  }
  constexpr double kMinDepth = 1e-16;
  constexpr double kOutOfSight = 1e30;
  const CentreShift shift = centreShift(*a, *b, width, height);
  // At 640 x 480 the diagonal is 800, so a shift of 80 pixels gives 6400 / 640000 = 0.01. A centre
  // without a usable depth gets a huge distance instead, which fails any sensible threshold.
  const double squaredShift = shift.depth > kMinDepth ? square(shift.dx) + square(shift.dy) : kOutOfSight;
  *distance = squaredShift / (square<double>(width) + square<double>(height));
  return shift.result;
}

tvk_Result tvk_Panorama4Util_calcDistance2(int32_t* isNear, const tvk_Mvec8Real* a, const tvk_Mvec8Real* b,
                                           double ratio, int32_t solverType, int32_t width, int32_t height,
                                           double angleOfView) {
  constexpr double kMaxDistance = 0.9;
  constexpr double kMinDepth = 0.1;
  *isNear = false;
  double distance;
  tvk_Panorama4Util_calcDistance(&distance, a, b, solverType, width, height, angleOfView);
  // For the rotation solver types 0.9 is an angle of about 57 degrees between the axes; for the
  // others it is a shift of about 0.95 diagonals. Beyond that the answer stays false.
  if (distance > kMaxDistance) return TVK_OK;

  const CentreShift shift = centreShift(*a, *b, width, height);
  *isNear = shift.depth > kMinDepth && absolute(shift.dx) <= ratio * width && absolute(shift.dy) <= ratio * height;
  return shift.result;
}

tvk_Result tvk_Panorama4Util_calcBoundaryRect(tvk_Rect* boundary, const tvk_Mvec8Real* motion, const tvk_Rect* area,
                                              int32_t projectionType, int32_t width, int32_t height, double angleOfView,
                                              int32_t shrink, tvk_Environment* env) {
  constexpr int32_t kSampleStep = 32;
  // This must come before the divisions by shrink below.
  if (shrink < 1) return TVK_BAD_ARGUMENT;
  tvk_Mvec8Real shrunk = {};
  tvk_Result result = tvk_MotionUtil_similarTransform(&shrunk, motion, nullptr, shrink, true);

  tvk_Panorama4Projector projector;
  tvk_construct_Panorama4Projector(&projector, env);
  result |= tvk_Panorama4Projector_init(&projector, projectionType, width / shrink, height / shrink, angleOfView);
  // The projector has no variant to take the motion until init has succeeded. The boundary is
  // written only if every step before it succeeded.
  if (result == TVK_OK) result = tvk_Panorama4Projector_setMvec(&projector, &shrunk);
  if (result == TVK_OK) result = tvk_Panorama4Projector_getBoundingRect(&projector, boundary, area, kSampleStep);
  // Reached on failure too, so the variant is freed on every path after construction.
  return result | tvk_destruct_Panorama4Projector(&projector);
}
