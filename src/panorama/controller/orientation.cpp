/*
 * Finds the rotation that centres the output on the stored frames, and measures with it how much
 * they cover. The base motion comes from one of three ways of averaging the frames' angles, chosen
 * by projection type, and both coverage measures compute it first and then walk the frames again
 * with it applied. One of them adds up arcs of yaw, the other tests a grid of directions against
 * each frame. The rotation getters stand apart and read the refined, tracked or guide motions
 * directly. Result codes are joined with a bitwise or, so one failing frame does not end a walk.
 */
#include "panorama/controller/orientation.h"

#include <algorithm>
#include <span>

#include "alignment/q15_math.h"
#include "foundation/math/raw_double.h"
#include "foundation/memory/scope_exit.h"
#include "foundation/memory/scratch.h"
#include "panorama/controller/stored_frames.h"
#include "panorama/projection/cylindrical.h"
#include "panorama/projection/projector.h"

using namespace tvk;

namespace {

// Visits the output motion of each stored frame, multiplied by `base`.
template <typename Visit>
tvk_Result forEachFrameMotion(tvk_Panorama4& controller, const tvk_Mvec8Real& base, Visit visit) {
  tvk_Result result = TVK_OK;
  for (int32_t index = 0; index < storedFrameCount(controller); ++index) {
    tvk_Mvec8Real motion;
    // The walk goes on after a failure, so a visitor that fills an array by index fills every
    // slot.
    result |= outputMotion(controller, index, motion);
    visit(product(motion, base), index);
  }
  return result;
}

// On a grid of ten degrees, the rotation whose third column agrees best with those of the frames.
tvk_Result aimByAxes(tvk_Panorama4& controller, const tvk_Mvec8Real& initial, Angles& aim) {
  constexpr int32_t kStep = 10;
  const FrameCamera camera = cameraOf(controller);
  // The dot product with a sum is the sum of the dot products, so each of the 37 by 19 candidates
  // is scored once instead of once for each frame.
  double sum[3] = {};
  const tvk_Result result = forEachFrameMotion(controller, initial, [&](const tvk_Mvec8Real& motion, int32_t) {
    const Rotation rotation = camera.rotationOf(motion);
    for (int32_t row = 0; row < 3; ++row) sum[row] += rotation[3 * row + 2];
  });

  // Only a score above zero wins. If the frames' axes cancel out, the aim stays as the caller set
  // it.
  double bestScore = 0;
  for (int32_t yaw = 0; yaw <= 360; yaw += kStep) {
    for (int32_t pitch = -90; pitch <= 90; pitch += kStep) {
      const Angles candidate = {toRadians(yaw), toRadians(pitch), 0};
      const Rotation rotation = camera.rotationOf(camera.motionOf(candidate));
      const double score = rotation[2] * sum[0] + rotation[5] * sum[1] + rotation[8] * sum[2];
      if (score > bestScore) {
        bestScore = score;
        aim = candidate;
      }
    }
  }
  return result;
}

// In steps of five degrees, the yaw with the least sum of squared turns to the given ones.
double centralYaw(std::span<const double> yaws) {
  // A plain mean fails where the circle closes: 350 and 10 degrees would give 180. Here 0 costs
  // 10² + 10² = 200, less than 5 with 15² + 5² = 250, so 0 wins.
  constexpr int32_t kStep = 5;
  double best = 0;
  double bestCost = tvk_RawDouble_const_POSITIVE_INFINITY;
  for (int32_t degrees = 0; degrees < 360; degrees += kStep) {
    double cost = 0;
    for (const double yaw : yaws) {
      const double turn = toRadians(degrees) - yaw;
      // The shortest way round. One turn either way is enough for yaws from -180 to 180 degrees,
      // as the difference then runs from -180 to 535.
      cost += square(std::min({absolute(turn), absolute(turn + kTwoPi), absolute(turn - kTwoPi)}));
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = toRadians(degrees);
    }
  }
  return best;
}

// Yaw needs the search on the circle, which reads all the yaws for each candidate, so they are
// collected first; pitch and roll take a plain mean. The count must not be zero, which the early
// return in tvk_Panorama4_calcBaseMvec ensures.
tvk_Result aimByMeans(tvk_Panorama4& controller, const tvk_Mvec8Real& initial, Angles& aim) {
  const int32_t count = storedFrameCount(controller);
  Scratch<double> yaws(controller.env, count);
  if (!yaws) return TVK_OUT_OF_MEMORY;
  Angles sum = {};
  const tvk_Result result = forEachFrameMotion(controller, initial, [&](const tvk_Mvec8Real& motion, int32_t index) {
    const Angles angles = cameraOf(controller).anglesOf(motion);
    yaws[index] = angles.yaw;
    sum.pitch += angles.pitch;
    sum.roll += angles.roll;
  });
  aim = {centralYaw(yaws.span()), controller.options & kLevelPitch ? sum.pitch / count : 0,
         controller.options & kLevelRoll ? sum.roll / count : 0};
  return result;
}

// The middle between the extremes, whatever the number of frames on either side: yaws of 0, 0, 0
// and 40 degrees give 20, where a mean would give 10.
tvk_Result aimByRanges(tvk_Panorama4& controller, const tvk_Mvec8Real& initial, Angles& aim) {
  // The limits start the wrong way round, so that the first frame sets both.
  Angles low = {kPi, kPi};
  Angles high = {-kPi, -kPi};
  const tvk_Result result = forEachFrameMotion(controller, initial, [&](const tvk_Mvec8Real& motion, int32_t) {
    const Angles angles = cameraOf(controller).anglesOf(motion);
    low = {std::min(low.yaw, angles.yaw), std::min(low.pitch, angles.pitch)};
    high = {std::max(high.yaw, angles.yaw), std::max(high.pitch, angles.pitch)};
  });
  aim = {(low.yaw + high.yaw) * 0.5, (low.pitch + high.pitch) * 0.5, 0};
  return result;
}

tvk_Result aimAtFrames(tvk_Panorama4& controller, const tvk_Mvec8Real& initial, Angles& aim) {
  switch (controller.projectionType) {
    case kProjectionFisheye: return aimByAxes(controller, initial, aim);
    case kProjectionMercator:
    case kProjectionCylindrical: return aimByMeans(controller, initial, aim);
    default: return aimByRanges(controller, initial, aim);
  }
}

// The length of the circle that arcs of one width cover, given their centres. Sorts them.
double coveredAngle(std::span<double> centres, double arc) {
  if (centres.empty()) return 0;
  std::sort(centres.begin(), centres.end());
  double covered = 0;
  // Starting from the last centre, one turn back, also counts the gap across the point where the
  // circle closes.
  double previous = centres.back() - kTwoPi;
  for (const double centre : centres) {
    // Each frame adds its arc, or just the gap to its predecessor if they overlap. Centres at 0,
    // 30 and 180 degrees with arcs of 50 add 50, 30 and 50, which makes 130.
    covered += std::min(centre - previous, arc);
    previous = centre;
  }
  return covered;
}

struct Direction {
  int32_t x, y, z;  // Q15
  bool seen;
};

// Together 2048 cells, which divide Q15 one evenly: each is worth 16.
constexpr int32_t kGridColumns = 64;
constexpr int32_t kGridRows = 32;

void layOutDirections(Direction* grid, const tvk_Panorama4AngleWindow& window) {
  const auto angleAt = [](int32_t index, int32_t count, double first, double last) {
    // Dividing by one less than the count puts the last index exactly on the window's end. The
    // steps are even in angle, not in area, so on the whole sphere the cells crowd at the poles
    // and weigh more there.
    return q15SinCos(truncateToInt32(index * (last - first) / (count - 1) + first));
  };
  for (int32_t row = 0; row < kGridRows; ++row) {
    const Q15SinCos pitch = angleAt(row, kGridRows, window.minPitch, window.maxPitch);
    for (int32_t column = 0; column < kGridColumns; ++column) {
      const Q15SinCos yaw = angleAt(column, kGridColumns, window.minYaw, window.maxYaw);
      *grid++ = {pitch.cos * yaw.sin >> kQ15Shift, pitch.sin, pitch.cos * yaw.cos >> kQ15Shift, false};
    }
  }
}

// Marks the directions inside the frame whose motion the projection holds.
void markSeen(std::span<Direction> grid, const tvk_Panorama4ProjectorCylindrical& projection) {
  // The frame's opposite corners as angles. They do not depend on the direction, so they are
  // worked out once, before the loop.
  tvk_Point first, last;
  tvk_Panorama4ProjectorCylindrical_srcCoord2Rad(&projection, &first.x, &first.y, 0, 0);
  tvk_Panorama4ProjectorCylindrical_srcCoord2Rad(&projection, &last.x, &last.y, wrappingMul(projection.width, kQ15One),
                                                 wrappingMul(projection.height, kQ15One));
  for (Direction& direction : grid) {
    int32_t invalid = true;
    tvk_Point point;
    tvk_Panorama4ProjectorCylindrical_transF32_3D2D(&projection, &invalid, &point.x, &point.y, direction.x, direction.y,
                                                    direction.z);
    // Validity is tested before the point is read, and the or keeps what earlier frames have seen.
    direction.seen |= !invalid && point.x >= first.x && point.x <= last.x && point.y >= first.y && point.y <= last.y;
  }
}

}  // namespace

tvk_Result tvk_Panorama4_calcBaseMvec(tvk_Panorama4* controller, tvk_Mvec8Real* base) {
  const tvk_Mvec8Real initial = controller->options & kApplyInitialMotion ? controller->initialMotion : kIdentityMotion;
  // Without frames there is nothing to average, and the means would divide by zero.
  if (!(controller->options & kCentreOnFrames) || storedFrameCount(*controller) == 0) {
    *base = initial;
    return TVK_OK;
  }
  Angles aim = {};
  const tvk_Result result = aimAtFrames(*controller, initial, aim);
  // The inverse turns the aim back to the centre. When memory runs out the base is left unwritten,
  // so callers must check for that code before they use it; after other failures it is usable.
  if (result != TVK_OUT_OF_MEMORY) *base = product(initial, cameraOf(*controller).inverseMotionOf(aim));
  return result;
}

tvk_Result tvk_Panorama4_getRotationMatrix(tvk_Panorama4* controller, double rotation[9], int32_t id,
                                           int32_t relative) {
  const int32_t index = indexOfId(controller->ids, id);
  // A negative id means the current frame, so its failed lookup is no error and the index goes
  // unused.
  if (id >= 0 && index == kNotStored) return TVK_NOT_FOUND;

  tvk_Result result = TVK_OK;
  Angles angles;
  // Refined motions come first and ignore `relative`. They are read with the controller's camera,
  // the tracked ones below with the engine's.
  if (id >= 0 && controller->refinedMotions) {
    angles = cameraOf(*controller).anglesOf(controller->refinedMotions[index]);
  } else {
    tvk_Mvec8Real motion = kIdentityMotion;
    result = tvk_Panorama4Engine_outputMvec(&controller->engine, &motion);
    if (id >= 0) {
      tvk_Mvec8Real stored;
      result |= trackedMotion(*controller, index, stored);
      motion = relative ? motionBetween(stored, motion) : stored;
    }
    angles = cameraOf(controller->engine.param).anglesOf(motion);
  }
  copyRotation(rotation, inverseRotationOf(angles));
  return result;
}

tvk_Result tvk_Panorama4_getGuideRotationMatrix(tvk_Panorama4* controller, int32_t* count, double (*rotations)[9],
                                                int32_t capacity) {
  tvk_Result result = tvk_Panorama4Guide_getRotationMatrix(&controller->guide, count, rotations, capacity);
  if (controller->engine.param.guideSphereMode == kGuideSphereOff) return result;
  int32_t sphereCount = 0;
  // The sphere's matrices go behind the guide's, in the room that is left: with a capacity of 10
  // and 4 targets they start at index 4 and may fill 6.
  result |= tvk_Panorama4Engine_getGuideRotationMatrix(&controller->engine, &sphereCount, rotations + *count,
                                                       capacity - *count);
  *count += sphereCount;
  return result;
}

tvk_Result tvk_Panorama4_roundTheWorld(tvk_Panorama4* controller, int32_t* coverage) {
  Scratch<double> yaws(controller->env, storedFrameCount(*controller));
  if (!yaws) return TVK_OUT_OF_MEMORY;
  tvk_Mvec8Real base;
  tvk_Result result = tvk_Panorama4_calcBaseMvec(controller, &base);
  if (result == TVK_OUT_OF_MEMORY) return result;

  const FrameCamera camera = cameraOf(*controller);
  result |= forEachFrameMotion(*controller, base, [&](const tvk_Mvec8Real& motion, int32_t index) {
    const double yaw = camera.anglesOf(motion).yaw;
    // A NaN would break the ordering that the sort in coveredAngle relies on.
    yaws[index] = isFinite(yaw) ? yaw : 0;
  });

  // A frame counts with its shorter side, whichever way it is held.
  const double diagonal = tvk_RawDouble_sqrt(square<double>(camera.width) + square<double>(camera.height));
  // The angle of view is spread over the diagonal: a frame of 4000 by 3000 has a diagonal of 5000,
  // so 60 degrees leave 36 for the short side.
  const double shortSideAngle = toRadians(std::min(camera.width, camera.height) * camera.angleOfView / diagonal);
  // The width of a flat frame at distance one, taken as an arc: 36 degrees give 0.65 instead of
  // 0.63 radians. One such frame alone covers about 3389 of 32768.
  const double arc = 2 * absolute(tvk_RawDouble_tan(shortSideAngle / 2));
  *coverage = roundToInt32(coveredAngle(yaws.span(), arc) * kQ15One / kTwoPi);
  return result;
}

tvk_Result tvk_Panorama4_getFillRatio(tvk_Panorama4* controller, int32_t* ratio,
                                      const tvk_Panorama4AngleWindow* window) {
  constexpr int32_t kHalfTurn = truncateToInt32(kPi * kQ15One);
  constexpr tvk_Panorama4AngleWindow kWholeSphere = {-kHalfTurn, -kHalfTurn / 2, kHalfTurn, kHalfTurn / 2};
  Scratch<Direction> grid(controller->env, kGridColumns * kGridRows);
  if (!grid) return TVK_OUT_OF_MEMORY;
  layOutDirections(grid.data(), window ? *window : kWholeSphere);

  tvk_Panorama4ProjectorCylindrical projection;
  tvk_construct_Panorama4ProjectorCylindrical(&projection, controller->env);
  // Declared right after the construction, so that every return below destroys the projection.
  const ScopeExit cleanUp([&] { tvk_destruct_Panorama4ProjectorCylindrical(&projection); });
  const FrameCamera camera = cameraOf(*controller);
  tvk_Mvec8Real base;
  tvk_Result result =
      tvk_Panorama4ProjectorCylindrical_init(&projection, camera.width, camera.height, camera.angleOfView);
  result |= tvk_Panorama4_calcBaseMvec(controller, &base);
  // Unlike a frame's failure later on, any failure up to here ends the call with the ratio
  // unwritten.
  if (result != TVK_OK) return result;

  result = forEachFrameMotion(*controller, base, [&](const tvk_Mvec8Real& motion, int32_t) {
    // The one projection is reused for all frames, so it must take each frame's motion before the
    // grid is tested.
    tvk_Panorama4ProjectorCylindrical_setMvec(&projection, &motion);
    markSeen(grid.span(), projection);
  });
  const auto seen = std::count_if(grid.begin(), grid.end(), [](const Direction& direction) { return direction.seen; });
  *ratio = static_cast<int32_t>(seen) * (kQ15One / (kGridColumns * kGridRows));
  return result;
}
