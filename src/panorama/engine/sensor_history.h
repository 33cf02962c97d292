// The earlier readings of the device's rotation sensors, against which the current ones become motions.
#pragma once

#include <cstdint>

#include "panorama/engine/engine.h"

namespace tvk {

// Writes a reading into the parameter block. TVK_BAD_ARGUMENT for a slot that does not exist.
tvk_Result storeSensorRotation(tvk_Panorama4EngineParam& param, const double rotation[9], int32_t slot);

struct SensorHistory {
  double angleOfView;  // as at init, whatever is estimated later
  Rotation previousFrame[kSensorSlotCount];
  Rotation firstFrame[kSensorSlotCount];
  bool seeded[kSensorSlotCount];

  // Forgets every reading, also in the parameter block.
  void reset(tvk_Panorama4EngineParam& param);
  // A slot's first reading also stands for the frames before it, so a sensor that starts late starts from rest.
  tvk_Result deliver(tvk_Panorama4EngineParam& param, const double rotation[9], int32_t slot);

  void markFirstFrame(const tvk_Panorama4EngineParam& param);
  void markPreviousFrame(const tvk_Panorama4EngineParam& param);

  // With its angles. The slot must have a reading.
  tvk_Mvec8Real motion(const tvk_Panorama4EngineParam& param, int32_t slot, SensorOrigin origin) const;
  // The same for arguments that come from outside.
  tvk_Result output(const tvk_Panorama4EngineParam& param, tvk_Mvec8Real& out, int32_t slot, int32_t origin) const;
};

}  // namespace tvk
