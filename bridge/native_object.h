// The native side of one capture, which the host knows by an integer handle.
#pragma once

#include <jni.h>

#include <cstdint>

#include "bridge/formats.h"
#include "tarvek/vistelo.h"

namespace tvk::bridge {

// Freed with free(); every pointer is null when nothing is held.
struct NativeObject {
  tarvek_Vistelo engine;           // its context lives at the start of `workBuffer` between initialise and finish
  tarvek_Vistelo_InitParam param;  // the two images point at buffers of ours
  int32_t workBufferSize;
  void* workBuffer;
  FormatId format;
  uint8_t* exifList;  // see exif_copy.h
  uint32_t exifCapacity;
  bool capturing;  // from start to end, while the still-image thread draws into the output image
};

// Handles are positive; 0 is never one. A handle names one object until it is deleted, and never another after that.
int32_t registerObject(NativeObject* object);
NativeObject* objectOf(int32_t handle);
// Forgets the handle and gives back its object, or null.
NativeObject* unregisterObject(int32_t handle);

// The object behind a handle, with TVK_FAILURE for an unknown handle.
tvk_Result findObject(jint handle, NativeObject** object);
// The same for an object that has been initialised, with TVK_BAD_STATE for one that has not been or was finished.
tvk_Result findEngine(jint handle, NativeObject** object);

// Ends the capture and gives back everything it holds; the object stays usable for another initialise.
tvk_Result finishObject(NativeObject& object);

// Reads the host's parameter object by field name. The format name is the bridge's own string, or null.
tvk_Result readInitParam(JNIEnv* env, jobject source, tarvek_Vistelo_InitParam& param, FormatId& format);

}  // namespace tvk::bridge
