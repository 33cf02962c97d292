// The key-image tracker's key images, and the pairs between them that feed its solver.
#pragma once

#include <cstdint>
#include <span>

#include "panorama/engine/key_image_tracker.h"
#include "panorama/engine/variant_common.h"

namespace tvk {

inline std::span<const tvk_Mvec8Real> keyMotions(const tvk_Panorama4EngineV1& tracker) {
  return elements<tvk_Mvec8Real>(tracker.keyMotions);
}

inline tvk_Mvec8Real currentMotion(const tvk_Panorama4EngineV1& tracker) {
  return placedOnKey(tracker.fromReference, tracker.referenceMotion);
}

inline FrameCamera cameraOf(const tvk_Panorama4EngineV1& tracker) {
  return cameraOf(*tracker.param, tracker.previewTracker);
}

// From a successful init to the end.
inline bool isTracking(const tvk_Panorama4EngineV1& tracker) {
  return tracker.previewTracker.levelCount > 0 && tracker.keySolver.variant;
}

// Makes the current frame a key image, and the reference. After a failure the keys are as before.
tvk_Result addKeyImage(tvk_Panorama4EngineV1& tracker, const tvk_Image& image);
// The current frame keeps its place, now measured from another key image.
tvk_Result changeRefImage(tvk_Panorama4EngineV1& tracker, int32_t key);
// Gives the preview tracker the reference key image as its base, unless it has it.
tvk_Result loadReference(tvk_Panorama4EngineV1& tracker);

// Tells the key solver that `pair.motion` holds between two of its images. After a failure nothing has changed.
tvk_Result addPairConstraint(tvk_Panorama4EngineV1& tracker, const ImagePair& pair);

}  // namespace tvk
