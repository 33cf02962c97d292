// One preview frame: mirrored, tracked, and the engine's preview image shown in the host's bitmap.
#include <algorithm>
#include <cstring>

#include "bridge/bitmap_conversion.h"
#include "bridge/jni_access.h"
#include "bridge/mirror.h"
#include "bridge/native_object.h"
#include "bridge/platform.h"

namespace tvk::bridge {
namespace {

constexpr int32_t kMotionSize = 256;

void resize(tarvek_ImageData& image, FormatId format, int32_t width, int32_t height) {
  if (image.width == width && image.height == height) return;
  if (imageBytes(format, width, height) > imageBytes(format, image.width, image.height)) return;
  image.width = width;
  image.height = height;
  pointPlanes(image, format, static_cast<uint8_t*>(image.planes[0]));
}

// When a sweep in any direction turns out vertical, the engine turns both of its images on their side in place; the
// descriptors follow, so that the bitmap and the saved file read the pixels as the engine lays them out.
void followImageSizes(NativeObject& object) {
  int32_t previewWidth, previewHeight, outputWidth, outputHeight;
  if (tarvek_Vistelo_getImageSize(&object.engine, &previewWidth, &previewHeight, &outputWidth, &outputHeight)) return;
  resize(object.param.previewImage, object.format, previewWidth, previewHeight);
  resize(object.param.outputImage, object.format, outputWidth, outputHeight);
}

// Nothing is drawn into a bitmap that is not RGBA 8888 or that cannot be locked.
void refreshBitmap(JNIEnv* env, jobject bitmap, const NativeObject& object) {
  AndroidBitmapInfo info;
  if (!bitmap || AndroidBitmap_getInfo(env, bitmap, &info) != kBitmapSucceeded) return;
  if (info.format != kBitmapRgba8888 || info.width > INT32_MAX || info.height > INT32_MAX || info.stride > INT32_MAX)
    return;
  void* pixels = nullptr;
  if (AndroidBitmap_lockPixels(env, bitmap, &pixels) != kBitmapSucceeded) return;
  const BitmapPixels target = {static_cast<uint8_t*>(pixels), static_cast<int32_t>(info.width),
                               static_cast<int32_t>(info.height), static_cast<int32_t>(info.stride)};
  convertPreview(object.param.previewImage, object.format, target);
  AndroidBitmap_unlockPixels(env, bitmap);
}

}  // namespace
}  // namespace tvk::bridge

using namespace tvk::bridge;

extern "C" JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeAttachPreview(
    JNIEnv* env, jclass, jint handle, jbyteArray frameBytes, jint frameUse, jintArray imageId, jbyteArray motion,
    jintArray status, jobject bitmap) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  const tarvek_Vistelo_InitParam& param = object->param;
  ByteElements frame(env, frameBytes, imageBytes(object->format, param.previewWidth, param.previewHeight),
                     Return::kNothing);
  IntElements id(env, imageId, 1, Return::kChanges), state(env, status, 1, Return::kChanges);
  ByteElements motionBytes(env, motion, 0, Return::kChanges);  // optional: the engine leaves it as it is
  if (!frame || !id || !state || (motion && !motionBytes)) return TVK_BAD_ARGUMENT;

  tvk_Result result = TVK_UNSUPPORTED;
  if (object->format != kNoFormat) {
    tarvek_ImageData image = {param.previewWidth, param.previewHeight, {}};
    pointPlanes(image, object->format, frame.bytes());
    if (isSemiplanar(object->format)) {
      mirrorSemiplanar(frame.bytes(), image.width, static_cast<uint8_t*>(image.planes[1]), (image.width + 1) & ~1,
                       image.width, image.height);
    }
    uint8_t motionBuffer[kMotionSize] = {};
    result = tarvek_Vistelo_attachPreview(&object->engine, &image, frameUse, &id[0], motionBuffer, &state[0]);
    if (motionBytes.length() > 0)
      std::memcpy(motionBytes.data(), motionBuffer, std::min<int64_t>(kMotionSize, motionBytes.length()));
    followImageSizes(*object);
    refreshBitmap(env, bitmap, *object);
  }
  return result;
}
