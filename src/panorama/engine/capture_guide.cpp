#include "panorama/engine/capture_guide.h"

#include <algorithm>
#include <iterator>

#include "foundation/math/raw_double.h"
#include "panorama/projection/panorama_util.h"

using namespace tvk;

namespace {

// Steps between targets, as shares of the angle of view along their axis.
constexpr double kWideStep = 0.7;
constexpr double kSpiralStep = 0.3;

constexpr int32_t kDirectionCount = 4;

// Cells count row by row.
constexpr int32_t kGridSide = 3;
constexpr int32_t kCentreCell = 4;
constexpr int32_t kGridSequence[] = {3, 4, 5, 4, 1, 4, 7, 4, 0, 4, 8, 4, 2, 4, 6};
constexpr int32_t kGridSequenceLength = std::size(kGridSequence);

void rebuildTargets(tvk_Panorama4Guide& guide) {
  const FrameCamera camera = {guide.width, guide.height, guide.angleOfView};
  for (int32_t i = 0; i < guide.targetCount; ++i) {
    const Angles& angles = guide.angles[i];
    guide.motions[i] = camera.motionOf(angles);
    std::copy_n(std::array{angles.yaw, angles.pitch, angles.roll}.begin(), 3, guide.motions[i].angles);
    guide.rotations[i] = inverseRotationOf(angles);
  }
}

tvk_Result askHostForLayout(tvk_Panorama4Guide& guide, Angles* targets) {
  if (!guide.host.layout) {
    guide.targetCount = 0;
    return TVK_OK;
  }
  const tvk_Result result = guide.host.layout(guide.host.context, &guide.targetCount, targets, kMaxGuideTargets);
  if (guide.targetCount >= 0 && guide.targetCount <= kMaxGuideTargets) return result;
  guide.targetCount = 0;
  return result | TVK_BAD_ARGUMENT;
}

tvk_Result layOut(tvk_Panorama4Guide& guide) {
  const double diagonal = tvk_RawDouble_sqrt(square<double>(guide.width) + square<double>(guide.height));
  const double share = guide.mode == kGuideSpiral ? kSpiralStep : kWideStep;
  const double yaw = toRadians(share * (guide.width * guide.angleOfView / diagonal));
  const double pitch = toRadians(share * (guide.height * guide.angleOfView / diagonal));
  const auto setLayout = [&](int32_t targetCount, std::initializer_list<Angles> steps) {
    guide.targetCount = targetCount;
    std::copy(steps.begin(), steps.end(), guide.layout);
  };

  switch (guide.mode) {
    case kGuideHorizontal: setLayout(2, {{.yaw = yaw}, {.yaw = -yaw}}); break;
    case kGuideVertical: setLayout(2, {{.pitch = pitch}, {.pitch = -pitch}}); break;
    case kGuideGrid:
      guide.sequence = allocate<int32_t>(guide.env, kGridSequenceLength);
      if (!guide.sequence) {
        guide.targetCount = 0;
        return TVK_OUT_OF_MEMORY;
      }
      std::copy_n(kGridSequence, kGridSequenceLength, guide.sequence);
      [[fallthrough]];
    case kGuideSpiral: setLayout(1, {{.yaw = yaw}, {.pitch = pitch}, {.yaw = -yaw}, {.pitch = -pitch}}); break;
    case kGuideByHost: {
      const tvk_Result result = guide.host.init ? guide.host.init(guide.host.context) : TVK_OK;
      return result | askHostForLayout(guide, guide.layout);
    }
    default: break;
  }
  return TVK_OK;
}

void step(Angles& target, const Angles& by) {
  target = {target.yaw + by.yaw, target.pitch + by.pitch, target.roll + by.roll};
}

// The sides of a square spiral grow by one at every second corner.
void advanceSpiral(tvk_Panorama4Guide& guide) {
  if (++guide.position >= guide.sideLength) {
    guide.position = 0;
    guide.direction = (guide.direction + 1) % kDirectionCount;
    if (guide.direction % 2 == 0) ++guide.sideLength;
  }
  step(guide.angles[0], guide.layout[guide.direction]);
}

void advanceGrid(tvk_Panorama4Guide& guide) {
  if (++guide.position >= kGridSequenceLength) {
    guide.targetCount = 0;
    return;
  }
  const int32_t cell = guide.sequence[guide.position];
  const double columnYaws[] = {guide.layout[0].yaw, 0, guide.layout[2].yaw};
  const double rowPitches[] = {guide.layout[1].pitch, 0, guide.layout[3].pitch};
  guide.angles[0].yaw = columnYaws[cell % kGridSide];
  guide.angles[0].pitch = rowPitches[cell / kGridSide];
}

tvk_Result advance(tvk_Panorama4Guide& guide, int32_t target, int32_t& reached) {
  tvk_Result result = TVK_OK;
  switch (guide.mode) {
    case kGuideHorizontal:
    case kGuideVertical: step(guide.angles[target], guide.layout[target]); break;
    case kGuideSpiral: advanceSpiral(guide); break;
    case kGuideGrid:
      // The centre is only a waypoint: it has been captured already.
      reached = guide.sequence[guide.position] != kCentreCell;
      advanceGrid(guide);
      break;
    case kGuideByHost:
      if (guide.host.reached) result = guide.host.reached(guide.host.context, target);
      result |= askHostForLayout(guide, guide.angles);
      break;
    default: break;
  }
  rebuildTargets(guide);
  return result;
}

int32_t countToGive(const tvk_Panorama4Guide& guide, int32_t capacity) {
  return std::clamp(capacity, 0, guide.targetCount);
}

}  // namespace

tvk_Result tvk_construct_Panorama4Guide(tvk_Panorama4Guide* guide, tvk_Environment* env) {
  *guide = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_Panorama4Guide(tvk_Panorama4Guide* guide) {
  release(guide->env, guide->sequence);
  *guide = {};
  return TVK_OK;
}

tvk_Result tvk_Panorama4Guide_init(tvk_Panorama4Guide* guide, int32_t mode, double reach, int32_t width, int32_t height,
                                   double angleOfView, int32_t solverType, int32_t hostValue0, int32_t hostValue1) {
  release(guide->env, guide->sequence);
  *guide = {.reach = reach,
            .mode = mode,
            .solverType = solverType,
            .targetCount = guide->targetCount,
            .width = width,
            .height = height,
            .hostValues = {hostValue0, hostValue1},
            .angleOfView = angleOfView,
            .sideLength = 1,
            .host = guide->host,
            .env = guide->env};
  const tvk_Result result = layOut(*guide);
  std::copy_n(guide->layout, guide->targetCount, guide->angles);
  rebuildTargets(*guide);
  return result;
}

tvk_Result tvk_Panorama4Guide_update(tvk_Panorama4Guide* guide, int32_t* reached, const tvk_Mvec8Real* motion,
                                     int32_t holdTargets) {
  tvk_Result result = TVK_OK;
  *reached = false;
  for (int32_t target = 0; target < guide->targetCount; ++target) {
    const tvk_Mvec8Real fromTarget = motionBetween(guide->motions[target], *motion);
    result |= tvk_Panorama4Util_calcDistance2(reached, &fromTarget, &kIdentityMotion, guide->reach, guide->solverType,
                                              guide->width, guide->height, guide->angleOfView);
    if (*reached) return holdTargets ? result : result | advance(*guide, target, *reached);
  }
  return result;
}

tvk_Result tvk_Panorama4Guide_getMvec(const tvk_Panorama4Guide* guide, int32_t* count, tvk_Mvec8Real* motions,
                                      int32_t capacity) {
  *count = countToGive(*guide, capacity);
  std::copy_n(guide->motions, *count, motions);
  return TVK_OK;
}

tvk_Result tvk_Panorama4Guide_getRotationMatrix(const tvk_Panorama4Guide* guide, int32_t* count, double (*rotations)[9],
                                                int32_t capacity) {
  *count = countToGive(*guide, capacity);
  for (int32_t i = 0; i < *count; ++i) copyRotation(rotations[i], guide->rotations[i]);
  return TVK_OK;
}
