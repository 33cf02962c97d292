// Capture targets in rings of equal elevation all round the camera. A capture marks its target and makes the neighbours
// available, so that the panorama grows outward from the first frame. Both trackers use it, each with its own rings.
//
// The targets' count, statuses and rotations in the level world live in the parameter block.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/containers/array_list.h"
#include "panorama/engine/engine_param.h"

namespace tvk {

struct GuideRing {
  int32_t elevation;  // degrees
  int32_t targetCount;
};

// Whose neighbours a capture makes available: those of the frame as taken, or those of the target it was aimed at.
enum class GuideNeighbours { kOfFrame, kOfTarget };

struct GuideSphereStyle {
  struct Rings {
    std::span<const GuideRing> upright;  // also upside down
    std::span<const GuideRing> sideways;
  };
  Rings dense;
  Rings sparse;
  // The roll that a frame may have against a target of this elevation; radians.
  double (*rollTolerance)(double elevation);
  // Whether the rings start at the sensor's heading 0, and not at the first frame.
  bool followsCompass;
  GuideNeighbours neighbours;
};

// The rings of the key-image tracker, which follow the compass, and those of the sensor-driven tracker.
extern const GuideSphereStyle kKeyImageGuideStyle;
extern const GuideSphereStyle kSensorGuideStyle;

struct GuideStatusChange {
  int32_t target;
  int32_t statusBefore;
};

inline constexpr int32_t kNoTarget = -1;

// All zero is a sphere without targets.
struct GuideSphere {
  Rotation* rotations;     // from each target into the first frame; owned
  tvk_Mvec8Real* motions;  // of a frame taken at each target; owned
  int32_t sideways;
  Rotation reference;  // from the level world into the first frame, without the turn about the vertical
  const GuideSphereStyle* style;
  tvk_Panorama4EngineParam* param;
  tvk_ArrayList* undoLog;  // of GuideStatusChange; may be null
  tvk_Environment* env;

  // Builds the targets of the block's mode for an upright device.
  tvk_Result init(const GuideSphereStyle& ringStyle, tvk_Panorama4EngineParam& block, tvk_ArrayList* log,
                  tvk_Environment* environment);
  void memClear();

  std::span<const GuideRing> rings() const;

  // Fits the targets to the way the device is held, and marks what the first frame covers.
  tvk_Result start(const tvk_Mvec8Real& firstFrame);

  // The available target nearest to the frame, or kNoTarget. It is marked as aligned if it is near enough.
  int32_t chooseTarget(const tvk_Mvec8Real& frame);
  // Whether the frame is good for the target. If only its roll is wrong, the status word says which way.
  bool meetsTarget(int32_t target, const tvk_Mvec8Real& frame);
  // Marks the target, if any, as captured, and its neighbours as seen.
  tvk_Result capture(int32_t target, const tvk_Mvec8Real& frame);
  // Takes back the logged changes, the newest first, until `logLength` are left.
  void undo(int32_t logLength);
  int32_t logLength() const { return undoLog ? undoLog->count : 0; }

  int32_t copyAlignedTargets(double (*out)[9], int32_t capacity) const;
};

}  // namespace tvk
