#include "front/context.h"

using namespace tvk;

namespace {

bool isQ15Share(int32_t value) { return value >= 0 && value <= kQ15One; }

}  // namespace

tvk_Result tarvek_Vistelo_setMotionlessThreshold(tarvek_Vistelo* handle, int32_t value) {
  if (!contextOf(handle) || !isQ15Share(value)) return TVK_BAD_ARGUMENT;
  handle->context->controller.motionlessThreshold = value;
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_setUseThreshold(tarvek_Vistelo* handle, int32_t index) {
  if (!contextOf(handle) || !isUseThreshold(index)) return TVK_BAD_ARGUMENT;
  handle->context->useThreshold = index;
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_setUseSensorThreshold(tarvek_Vistelo* handle, int32_t value) {
  if (!contextOf(handle) || !isQ15Share(value)) return TVK_BAD_ARGUMENT;
  handle->context->sensorThreshold = value;
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_getUseSensorThreshold(tarvek_Vistelo* handle, int32_t* value) {
  if (!contextOf(handle) || !value) return TVK_BAD_ARGUMENT;
  *value = handle->context->sensorThreshold;
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_setUseSensorAssist(tarvek_Vistelo* handle, int32_t index, int32_t on) {
  if (!contextOf(handle) || index != 0) return TVK_BAD_ARGUMENT;
  setOption(handle->context->controller.engine.param, kSensorAssist, on & 1);
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_getUseSensorAssist(tarvek_Vistelo* handle, int32_t index, int32_t* on) {
  if (!contextOf(handle) || index != 0 || !on) return TVK_BAD_ARGUMENT;
  *on = (handle->context->controller.engine.param.options & kSensorAssist) != 0;
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_setAngleMatrix(tarvek_Vistelo* handle, const double rotation[9], int32_t slot) {
  CaptureContext* context = contextOf(handle);
  if (!context || !rotation || slot < 0 || slot > 1) return TVK_BAD_ARGUMENT;
  tvk_Panorama4EngineParam& param = context->controller.engine.param;
  int32_t* received = context->sensorMatrixReceived;
  if (!received[slot] && !received[0] && param.options & kSensorAssist) param.assistSlot = slot;
  received[slot] = true;
  tvk_Panorama4_setSensorRotationMatrix(&context->controller, rotation, slot);
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_setBrightnessCorrection(tarvek_Vistelo* handle, int32_t on) {
  if (!contextOf(handle) || on < 0 || on > 1) return TVK_BAD_ARGUMENT;
  const LockGuard guard(handle->context->lock);
  handle->context->brightnessCorrection = on;
  return TVK_OK;
}

tvk_Result tarvek_Vistelo_getBrightnessCorrection(tarvek_Vistelo* handle, int32_t* on) {
  if (!contextOf(handle) || !on) return TVK_BAD_ARGUMENT;
  *on = handle->context->brightnessCorrection;
  return TVK_OK;
}
