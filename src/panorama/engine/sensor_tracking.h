// What the sensor-driven tracker does with each frame.
#pragma once

#include "panorama/engine/sensor_tracker.h"
#include "panorama/engine/variant_common.h"

namespace tvk {

// With its angles.
inline tvk_Mvec8Real previewMotion(const tvk_Panorama4EngineV2& variant) { return normalized(variant.previewMotion); }

// Leaves the frame result and the status word in the parameter block.
tvk_Result trackFrame(tvk_Panorama4EngineV2& variant, const tvk_Image& image);

}  // namespace tvk
