/*
 * Lays out the targets of a guide sphere, keeps their statuses and picks the one a frame is aimed
 * at. init builds targets for an upright device, start fits them to the posture at the first
 * frame, and after that a frame goes through chooseTarget, meetsTarget and, if it is to be kept,
 * capture. Statuses and level rotations sit in the parameter block, while rotations into the first
 * frame and motions belong to the sphere. These four arrays share one index, and are built and
 * freed together.
 */
#include "panorama/engine/guide_sphere.h"

#include <algorithm>

#include "foundation/math/raw_double.h"

namespace tvk {
namespace {

// This sensor tells how the device is held. Its world has z up, where the level world has y down.
constexpr int32_t kPostureSlot = 1;
// Read in rows, it sends the sensor's up, (0, 0, 1), to (0, -1, 0), which is up where y points
// down.
constexpr Rotation kLevelFromSensorWorld = {1, 0, 0, 0, 0, -1, 0, 1, 0};

// Squared distances between optical axes.
constexpr double kOnTarget = 0.003;
constexpr double kWithinSight = 0.5;
constexpr double kMayOverlap = 0.6;

// Overlaps of a target with a frame.
constexpr double kSeenInFirstFrame = 0.2;
constexpr double kCoveredByFirstFrame = 0.75;
constexpr double kDenseNeighbour = 0.3;

// For costOfAiming: straight above or below a target this is about 0.32 radians, and sideways
// along the horizon about 0.44.
constexpr double kAlignedCost = 5.0 / 3.0;
constexpr double kOutOfSightCost = 100.0;

// Replaces the targets by those of the current rings, for a device with this roll.
tvk_Result buildTargets(GuideSphere& sphere, double roll) {
  // Also sets the target count to 0, from which the loop below numbers the targets.
  sphere.memClear();
  int32_t count = 0;
  for (const GuideRing& ring : sphere.rings()) count += ring.targetCount;
  if (count == 0) return TVK_OK;

  tvk_Panorama4EngineParam& param = *sphere.param;
  param.guideStatuses = allocate<int32_t>(sphere.env, count);
  param.guideRotations = allocate<Rotation>(sphere.env, count);
  sphere.rotations = allocate<Rotation>(sphere.env, count);
  sphere.motions = allocate<tvk_Mvec8Real>(sphere.env, count);
  if (!param.guideStatuses || !param.guideRotations || !sphere.rotations || !sphere.motions) {
    sphere.memClear();
    return TVK_OUT_OF_MEMORY;
  }

  for (const GuideRing& ring : sphere.rings()) {
    for (int32_t i = 0; i < ring.targetCount; ++i) {
      const int32_t target = param.guideTargetCount++;
      param.guideStatuses[target] = kTargetUnseen;
      // A ring of 12 has a target every 30 degrees, the first at yaw 0. All share the roll, so
      // that they match how the device is held.
      param.guideRotations[target] =
          inverseRotationOf({i * kTwoPi / ring.targetCount, toRadians(ring.elevation), roll});
    }
  }
  return TVK_OK;
}

// `firstFrame` rotates the level world into the first frame.
void placeTargets(GuideSphere& sphere, const Rotation& firstFrame) {
  const tvk_Panorama4EngineParam& param = *sphere.param;
  for (int32_t target = 0; target < param.guideTargetCount; ++target) {
    sphere.rotations[target] = product(firstFrame, param.guideRotations[target]);
    sphere.motions[target] = inverse(cameraOf(param).motionOf(sphere.rotations[target]));
  }
}

// Statuses compare as numbers and only rise here. The old value is logged before the change, so if
// the log cannot grow, the status stays as it was and undo misses nothing.
tvk_Result raiseStatus(GuideSphere& sphere, int32_t target, GuideTargetStatus status) {
  int32_t& current = sphere.param->guideStatuses[target];
  if (current >= status) return TVK_OK;
  if (sphere.undoLog) {
    const GuideStatusChange change = {target, current};
    if (const tvk_Result result = tvk_ArrayList_add(sphere.undoLog, &change)) return result;
  }
  current = status;
  return TVK_OK;
}

// Raises each unseen target by its overlap with the view.
tvk_Result revealTargets(GuideSphere& sphere, const tvk_Mvec8Real& view, double seenAbove, double capturedAbove) {
  const FrameCamera camera = cameraOf(*sphere.param);
  tvk_Result result = TVK_OK;
  for (int32_t target = 0; target < sphere.param->guideTargetCount; ++target) {
    if (sphere.param->guideStatuses[target] != kTargetUnseen) continue;
    const tvk_Mvec8Real toTarget = motionBetween(view, sphere.motions[target]);
    // The distance test spares far targets the overlap computation. Their 0.0 never passes the
    // strict comparison below, even in the sparse mode, where the threshold is 0.
    const double overlap = camera.axisDistance(toTarget) < kMayOverlap ? camera.overlap(toTarget) : 0.0;
    if (overlap > seenAbove)
      result |= raiseStatus(sphere, target, overlap > capturedAbove ? kTargetCaptured : kTargetSeen);
  }
  return result;
}

// The reference lacks the first frame's heading, so yaw counts from there, but pitch is the true
// elevation. Frame and target angles must both come from here to be comparable.
Angles levelAngles(const GuideSphere& sphere, const tvk_Mvec8Real& motion) {
  const FrameCamera camera = cameraOf(*sphere.param);
  return camera.anglesOf(product(motion, camera.motionOf(sphere.reference)));
}

// Favours the frame's own ring; yaw counts for less toward the poles.
double costOfAiming(const Angles& frame, Angles target) {
  constexpr double kScale = 3;
  constexpr double kPitchWeight = 3;
  // Takes the short way round: from yaw 3.0 to -3.0 the difference of -6.0 becomes about 0.28.
  if (target.yaw - frame.yaw > kPi) target.yaw -= kTwoPi;
  if (target.yaw - frame.yaw < -kPi) target.yaw += kTwoPi;
  const double fromPole = absolute(absolute(target.pitch) - kHalfPi);
  return kScale * tvk_RawDouble_sqrt(fromPole * square(target.yaw - frame.yaw) +
                                     kPitchWeight * square(target.pitch - frame.pitch));
}

}  // namespace

tvk_Result GuideSphere::init(const GuideSphereStyle& ringStyle, tvk_Panorama4EngineParam& block, tvk_ArrayList* log,
                             tvk_Environment* environment) {
  // Must come before the assignment, which overwrites the pointers to the old arrays and the block
  // and environment needed to free them.
  memClear();
  *this = {.reference = kNoRotation, .style = &ringStyle, .param = &block, .undoLog = log, .env = environment};
  // If this fails the count is 0, so placing the targets does nothing.
  const tvk_Result result = buildTargets(*this, 0);
  placeTargets(*this, kNoRotation);
  return result;
}

void GuideSphere::memClear() {
  if (!param) return;
  param->guideTargetCount = 0;
  release(env, param->guideStatuses);
  release(env, param->guideRotations);
  release(env, rotations);
  release(env, motions);
}

std::span<const GuideRing> GuideSphere::rings() const {
  if (!param) return {};
  switch (param->guideSphereMode) {
    case kGuideSphereDense: return sideways ? style->dense.sideways : style->dense.upright;
    case kGuideSphereSparse: return sideways ? style->sparse.sideways : style->sparse.upright;
    default: return {};
  }
}

tvk_Result GuideSphere::start(const tvk_Mvec8Real& firstFrame) {
  const FrameCamera camera = cameraOf(*param);
  const Rotation orientation = hasSensor(*param, kPostureSlot)
                                   ? transposed(product(kLevelFromSensorWorld, param->sensorRotations[kPostureSlot]))
                                   : kNoRotation;
  const Angles held = camera.anglesOf(camera.motionOf(orientation));
  // Leaves out the yaw, and so keeps only the tilt and roll of the device.
  reference = transposed(inverseRotationOf({0, held.pitch, held.roll}));

  // The targets take the quarter turn that is nearest to the device's roll.
  const double roll = absolute(held.roll);
  // A roll of 1.2 is 0.37 from a quarter turn, so the device is sideways; 3.0 is 1.43 from it and
  // counts as upside down. This must be set before buildTargets, which picks the rings by it.
  sideways = absolute(roll - kHalfPi) < kQuarterPi;
  // For a roll near 0 the targets that init built are kept.
  if (sideways || roll > kHalfPi) {
    const double targetRoll = !sideways ? kPi : held.roll > 0 ? kHalfPi : -kHalfPi;
    if (const tvk_Result result = buildTargets(*this, targetRoll)) return result;
  }
  // With the full orientation the rings start at the sensor's heading 0; with the reference they
  // start at the first frame's. New targets have no motions until this has run.
  placeTargets(*this, style->followsCompass ? orientation : reference);
  return revealTargets(*this, firstFrame, kSeenInFirstFrame, kCoveredByFirstFrame);
}

int32_t GuideSphere::chooseTarget(const tvk_Mvec8Real& frame) {
  const FrameCamera camera = cameraOf(*param);
  const Angles aim = levelAngles(*this, frame);
  int32_t best = kNoTarget;
  double bestCost = 0;
  for (int32_t target = 0; target < param->guideTargetCount; ++target) {
    int32_t& status = param->guideStatuses[target];
    if (status != kTargetSeen && status != kTargetAligned) continue;
    // Clears the mark of the previous call, so that no more than one target leaves here aligned.
    status = kTargetSeen;
    const bool inSight = camera.axisDistance(motionBetween(frame, motions[target])) < kWithinSight;
    // A target out of sight can still be chosen if none is in sight, but its cost keeps it from
    // being aligned. On equal costs the lower index stays.
    const double cost = inSight ? costOfAiming(aim, levelAngles(*this, motions[target])) : kOutOfSightCost;
    if (best == kNoTarget || cost < bestCost) {
      best = target;
      bestCost = cost;
    }
  }
  if (best != kNoTarget && bestCost < kAlignedCost) param->guideStatuses[best] = kTargetAligned;
  return best;
}

bool GuideSphere::meetsTarget(int32_t target, const tvk_Mvec8Real& frame) {
  if (target == kNoTarget) return false;
  const FrameCamera camera = cameraOf(*param);
  const tvk_Mvec8Real toTarget = motionBetween(frame, motions[target]);
  // Written as a negation so that a distance that is not a number fails too.
  if (!(camera.axisDistance(toTarget) < kOnTarget)) return false;

  const double roll = camera.anglesOf(toTarget).roll;
  if (absolute(roll) < style->rollTolerance(absolute(levelAngles(*this, motions[target]).pitch))) return true;
  param->status |= roll > 0 ? kStatusTargetRollPositive : kStatusTargetRollNegative;
  return false;
}

tvk_Result GuideSphere::capture(int32_t target, const tvk_Mvec8Real& frame) {
  constexpr double kNever = 1.0;
  // Without a target, a requested capture makes the frame's own neighbours available.
  const bool aimed = target != kNoTarget;
  const tvk_Result result = aimed ? raiseStatus(*this, target, kTargetCaptured) : TVK_OK;
  // With kOfTarget the neighbours do not depend on how exactly the frame was aimed.
  const tvk_Mvec8Real& view = aimed && style->neighbours == GuideNeighbours::kOfTarget ? motions[target] : frame;
  // An overlap of 0.25 makes a neighbour available in the sparse mode, but not in the dense one.
  const double neighbour = param->guideSphereMode == kGuideSphereSparse ? 0.0 : kDenseNeighbour;
  return result | revealTargets(*this, view, neighbour, kNever);
}

void GuideSphere::undo(int32_t logLength) {
  if (!undoLog) return;
  // Going backwards matters for a target raised twice: from unseen to seen to captured, it must
  // end as unseen.
  while (undoLog->count > logLength) {
    const GuideStatusChange change = elements<GuideStatusChange>(*undoLog).back();
    param->guideStatuses[change.target] = change.statusBefore;
    tvk_ArrayList_erase(undoLog, undoLog->count - 1);
  }
}

// `out` needs room for `capacity` matrices; further aligned targets are dropped.
int32_t GuideSphere::copyAlignedTargets(double (*out)[9], int32_t capacity) const {
  if (!param || param->guideSphereMode == kGuideSphereOff) return 0;
  int32_t count = 0;
  for (int32_t target = 0; target < param->guideTargetCount && count < capacity; ++target) {
    if (param->guideStatuses[target] == kTargetAligned) copyRotation(out[count++], rotations[target]);
  }
  return count;
}

}  // namespace tvk
