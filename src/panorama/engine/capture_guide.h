// Shows the user where to point next: up to four targets that move on, by the rule of a mode, as they are reached.
#pragma once

#include <cstdint>

#include "foundation/memory/environment.h"
#include "panorama/projection/frame_camera.h"

namespace tvk {

inline constexpr int32_t kMaxGuideTargets = 4;

enum GuideMode : int32_t {
  kNoGuide = -1,
  kGuideHorizontal = 0,  // a target on either side
  kGuideVertical = 1,
  kGuideSpiral = 2,
  kGuideGrid = 3,  // three by three, by way of the centre
  kGuideByHost = 4,
};

}  // namespace tvk

// The owner fills this in before init. Without `layout` there are no targets; the other two are optional.
struct tvk_Panorama4GuideHost {
  void* context;
  tvk_Result (*init)(void* context);
  // Writes the number of targets and their angles, at init and whenever a target was reached.
  tvk_Result (*layout)(void* context, int32_t* count, tvk::Angles* targets, int32_t capacity);
  tvk_Result (*reached)(void* context, int32_t target);
};

struct tvk_Panorama4Guide {
  tvk_Mvec8Real motions[tvk::kMaxGuideTargets];
  tvk::Rotation rotations[tvk::kMaxGuideTargets];
  tvk::Angles angles[tvk::kMaxGuideTargets];
  tvk::Angles layout[tvk::kMaxGuideTargets];  // as at init; the steps by which targets move on
  double reach;                               // a share of the frame's sides
  int32_t mode;                               // tvk::GuideMode
  int32_t solverType;
  int32_t targetCount;
  int32_t width;
  int32_t height;
  int32_t hostValues[2];
  double angleOfView;
  int32_t position;  // along the spiral's current side, or in the grid's sequence
  int32_t sideLength;
  int32_t direction;
  int32_t* sequence;  // grid cells; owned
  tvk_Panorama4GuideHost host;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_Panorama4Guide(tvk_Panorama4Guide* guide, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4Guide(tvk_Panorama4Guide* guide);
tvk_Result tvk_Panorama4Guide_init(tvk_Panorama4Guide* guide, int32_t mode, double reach, int32_t width, int32_t height,
                                   double angleOfView, int32_t solverType, int32_t hostValue0, int32_t hostValue1);

// Tells whether the frame with this motion is at a target, and unless `holdTargets` is set moves that target on.
tvk_Result tvk_Panorama4Guide_update(tvk_Panorama4Guide* guide, int32_t* reached, const tvk_Mvec8Real* motion,
                                     int32_t holdTargets);

tvk_Result tvk_Panorama4Guide_getMvec(const tvk_Panorama4Guide* guide, int32_t* count, tvk_Mvec8Real* motions,
                                      int32_t capacity);
tvk_Result tvk_Panorama4Guide_getRotationMatrix(const tvk_Panorama4Guide* guide, int32_t* count, double (*rotations)[9],
                                                int32_t capacity);
}
