/*
 * Turns readings of the device's rotation into image motions. A reading goes through deliver into
 * the parameter block, which holds the current rotation of each slot, while the struct keeps two
 * earlier ones to compare it with. The mark calls move those forward, and output forms the motion
 * from the earlier rotation to the current one.
 */
#include "panorama/engine/sensor_history.h"

#include <algorithm>

namespace tvk {

tvk_Result storeSensorRotation(tvk_Panorama4EngineParam& param, const double rotation[9], int32_t slot) {
  if (!isSensorSlot(slot) || !rotation) return TVK_BAD_ARGUMENT;
  param.sensorRotations[slot] = toRotation(rotation);
  param.sensorValid[slot] = true;
  return TVK_OK;
}

// Overwriting the whole struct also clears `seeded`, so the next reading of each slot sets both of
// its earlier rotations anew.
void SensorHistory::reset(tvk_Panorama4EngineParam& param) {
  *this = {.angleOfView = param.angleOfView};
  std::fill_n(param.sensorValid, kSensorSlotCount, false);
}

tvk_Result SensorHistory::deliver(tvk_Panorama4EngineParam& param, const double rotation[9], int32_t slot) {
  if (const tvk_Result result = storeSensorRotation(param, rotation, slot)) return result;
  if (!seeded[slot]) previousFrame[slot] = firstFrame[slot] = param.sensorRotations[slot];
  seeded[slot] = true;
  return TVK_OK;
}

void SensorHistory::markFirstFrame(const tvk_Panorama4EngineParam& param) {
  std::copy_n(param.sensorRotations, kSensorSlotCount, firstFrame);
  markPreviousFrame(param);
}

void SensorHistory::markPreviousFrame(const tvk_Panorama4EngineParam& param) {
  std::copy_n(param.sensorRotations, kSensorSlotCount, previousFrame);
}

tvk_Mvec8Real SensorHistory::motion(const tvk_Panorama4EngineParam& param, int32_t slot, SensorOrigin origin) const {
  // output writes its result only after its checks, so a refused request leaves the identity here.
  tvk_Mvec8Real result = kIdentityMotion;
  output(param, result, slot, origin);
  return result;
}

tvk_Result SensorHistory::output(const tvk_Panorama4EngineParam& param, tvk_Mvec8Real& out, int32_t slot,
                                 int32_t origin) const {
  if (!isSensorSlot(slot)) return TVK_BAD_ARGUMENT;
  if (!param.sensorValid[slot]) return TVK_UNSUPPORTED;
  if (origin != kSinceFirstFrame && origin != kSincePreviousFrame) return TVK_BAD_ARGUMENT;

  const Rotation& earlier = origin == kSinceFirstFrame ? firstFrame[slot] : previousFrame[slot];
  const FrameCamera camera = {param.width, param.height, angleOfView};
  // The transpose of a rotation is its inverse, so two equal readings multiply to the identity,
  // which is no turn at all.
  out = camera.motionOf(product(transposed(param.sensorRotations[slot]), earlier));
  return camera.fillAngles(out);
}

}  // namespace tvk
