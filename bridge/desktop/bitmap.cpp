// The bitmap calls off Android, over tarvek.vistelo.desktop.Bitmap: its int fields "width", "height" and "stride"
// (bytes) and its direct buffer "pixels", which holds the RGBA 8888 rows.
#include "bridge/platform.h"

using namespace tvk::bridge;

namespace {

struct BitmapFields {
  jint width;
  jint height;
  jint stride;
  jobject pixels;
};

bool readFields(JNIEnv* env, jobject bitmap, BitmapFields& fields) {
  if (!bitmap) return false;
  const jclass type = env->GetObjectClass(bitmap);
  const jfieldID width = env->GetFieldID(type, "width", "I");
  const jfieldID height = width ? env->GetFieldID(type, "height", "I") : nullptr;
  const jfieldID stride = height ? env->GetFieldID(type, "stride", "I") : nullptr;
  const jfieldID pixels = stride ? env->GetFieldID(type, "pixels", "Ljava/nio/ByteBuffer;") : nullptr;
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (!pixels) return false;
  fields = {env->GetIntField(bitmap, width), env->GetIntField(bitmap, height), env->GetIntField(bitmap, stride),
            env->GetObjectField(bitmap, pixels)};
  return fields.width >= 0 && fields.height >= 0 && fields.stride >= 0;
}

}  // namespace

extern "C" {

int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  BitmapFields fields;
  if (!info || !readFields(env, bitmap, fields)) return kBitmapBadParameter;
  *info = {static_cast<uint32_t>(fields.width), static_cast<uint32_t>(fields.height),
           static_cast<uint32_t>(fields.stride), kBitmapRgba8888, 0};
  return kBitmapSucceeded;
}

// Refuses a buffer that is smaller than the rows it is said to hold.
int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
  BitmapFields fields;
  if (!pixels || !readFields(env, bitmap, fields) || !fields.pixels) return kBitmapBadParameter;
  void* address = env->GetDirectBufferAddress(fields.pixels);
  if (!address || env->GetDirectBufferCapacity(fields.pixels) < jlong{fields.stride} * fields.height)
    return kBitmapBadParameter;
  *pixels = address;
  return kBitmapSucceeded;
}

int AndroidBitmap_unlockPixels(JNIEnv*, jobject) { return kBitmapSucceeded; }

}  // extern "C"
