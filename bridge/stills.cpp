// Still images from the host: camera JPEG data decoded into a buffer of ours, or raw pixels copied into one. The
// still-image thread hands each buffer back through releaseStill once the engine is done with it.
#include "bridge/stills.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bridge/file_name.h"
#include "bridge/jni_access.h"
#include "bridge/mirror.h"

namespace tvk::bridge {
namespace {

// A zeroed still of the capture's still size, with the host's motion bytes; null if there is no memory for it.
Still* newStill(const NativeObject& object, const uint8_t* motion, int64_t motionSize) {
  // A format or size that yields no bytes also ends in null, so callers answer it with the same
  // code as a failed allocation.
  const int64_t bytes = imageBytes(object.format, object.param.stillWidth, object.param.stillHeight);
  if (bytes <= 0) return nullptr;
  auto* still = static_cast<Still*>(std::calloc(1, sizeof(Still)));
  uint8_t* pixels = static_cast<uint8_t*>(std::calloc(1, bytes));
  // Both allocations are tried before either is tested; free ignores null, so one branch covers
  // each way of failing.
  if (!still || !pixels) {
    std::free(still);
    std::free(pixels);
    return nullptr;
  }
  still->image = {object.param.stillWidth, object.param.stillHeight, {}};
  // Plane 0 has to be the start of the allocation, because releaseStill frees the pixels through
  // it.
  pointPlanes(still->image, object.format, pixels);
  // At most kMotionSize bytes are taken. Shorter data leaves zeros behind it: 100 bytes from the
  // host are followed by 156 zero bytes.
  if (motion) std::memcpy(still->motion, motion, std::min<int64_t>(kMotionSize, motionSize));
  return still;
}

// Hands the still to the engine, which then owns it; a still that it refuses is freed here.
tvk_Result attachStill(NativeObject& object, Still* still, jint id) {
  // The still is passed twice: its parts as the image and motion, and its address as the argument
  // that releaseStill gets back. After a successful call it must not be touched here, since the
  // still-image thread may already have freed it.
  const tvk_Result result =
      tarvek_Vistelo_attachStillImage(&object.engine, &still->image, id, still->motion, releaseStill, still);
  // Only a negative code is a refusal. With zero or a positive code the engine keeps the still,
  // and freeing it here would free it twice.
  if (result < 0) releaseStill(still);
  return result;
}

tvk_Result attachJpeg(NativeObject& object, const JpegSource& source, jint id, const uint8_t* motion,
                      int64_t motionSize, bool mirror) {
  tvk_Result result = TVK_OK;
  Still* still = decodeStill(object, source, mirror, result);
  if (!still) return result;
  // decodeStill leaves the motion bytes zero, so they are filled in here, before attachStill gives
  // the still away.
  if (motion) std::memcpy(still->motion, motion, std::min<int64_t>(kMotionSize, motionSize));
  return attachStill(object, still, id);
}

}  // namespace

// Runs on the still-image thread.
void releaseStill(void* argument) {
  auto* still = static_cast<Still*>(argument);
  if (!still) return;
  // The pixels go first, as their address is stored in the still itself.
  std::free(still->image.planes[0]);
  std::free(still);
}

Still* decodeStill(const NativeObject& object, const JpegSource& source, bool mirror, tvk_Result& result) {
  Still* still = newStill(object, nullptr, 0);
  if (!still) {
    result = TVK_OUT_OF_MEMORY;
    return nullptr;
  }
  const tarvek_ImageDataEx target = pitchedImage(still->image, object.format);
  // Zeros would be green in YUV.
  fillBlack(object.format, static_cast<uint8_t*>(target.planes[0]), target.width, target.height);
  // A negative code discards the still. Any other code is left in result beside the returned
  // still, and attachJpeg then reports the engine's answer instead.
  result = decodeJpeg(target, object.param.format, source);
  if (result < 0) {
    releaseStill(still);
    return nullptr;
  }
  // Mirroring follows decoding and covers the whole still, black borders included. Formats that
  // are not semiplanar come back unmirrored even when mirroring is asked for.
  if (mirror && isSemiplanar(object.format)) {
    mirrorSemiplanar(static_cast<uint8_t*>(target.planes[0]), target.pitches[0],
                     static_cast<uint8_t*>(target.planes[1]), target.pitches[1], target.width, target.height);
  }
  return still;
}

}  // namespace tvk::bridge

using namespace tvk::bridge;

extern "C" {

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImage(JNIEnv* env, jclass, jint handle,
                                                                                jbyteArray jpeg, jint id,
                                                                                jbyteArray motion) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  const ByteElements data(env, jpeg, 1, Return::kNothing);
  const ByteElements motionBytes(env, motion, 0, Return::kNothing);
  // Motion is optional: a null reference leaves the still's motion zero, but an array that was
  // given and cannot be read is an error.
  if (!data || (motion && !motionBytes)) return TVK_BAD_ARGUMENT;
  const JpegSource source = {data.bytes(), static_cast<int32_t>(data.length())};
  // The array variant keeps the picture as the camera delivered it; the direct-buffer variant
  // below asks for mirroring.
  return attachJpeg(*object, source, id, motionBytes.bytes(), motionBytes.length(), false);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImageExt(JNIEnv* env, jclass, jint handle,
                                                                                   jobject jpeg, jint id,
                                                                                   jobject motion) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  const DirectBuffer data(env, jpeg, 1), motionBytes(env, motion, 0);
  // JpegSource takes a 32-bit size, so a larger buffer is refused before the cast could cut it
  // short.
  if (!data || data.size > INT32_MAX || (motion && !motionBytes)) return TVK_BAD_ARGUMENT;
  const JpegSource source = {data.bytes, static_cast<int32_t>(data.size)};
  return attachJpeg(*object, source, id, motionBytes.bytes, motionBytes.size, true);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeAttachStillImageRaw(JNIEnv* env, jclass, jint handle,
                                                                                   jobject raw, jint id,
                                                                                   jobject motion) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  const int64_t bytes = imageBytes(object->format, object->param.stillWidth, object->param.stillHeight);
  // The buffer must hold at least one whole still; bytes beyond that are ignored.
  const DirectBuffer pixels(env, raw, bytes), motionBytes(env, motion, 0);
  if (!pixels || (motion && !motionBytes)) return TVK_BAD_ARGUMENT;
  Still* still = newStill(*object, motionBytes.bytes, motionBytes.size);
  if (!still) return TVK_OUT_OF_MEMORY;
  // Copies exactly what newStill allocated, as both counts come from the same format and still
  // size. The pixels are taken unmirrored, and the copy must precede attachStill, which passes
  // ownership on.
  std::memcpy(still->image.planes[0], pixels.bytes, bytes);
  return attachStill(*object, still, id);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeDecodeJpeg(JNIEnv* env, jclass, jstring path,
                                                                          jbyteArray output, jstring formatName,
                                                                          jint width, jint height) {
  const FileName name(env, path);
  const StringChars formatChars(env, formatName);
  if (!name || !formatChars) return TVK_BAD_ARGUMENT;
  const FormatId format = formatIdOf(formatChars.chars());
  if (format == kNoFormat) return TVK_UNSUPPORTED;
  const int64_t bytes = imageBytes(format, width, height);
  // The decoder writes through this view, so it is opened with kChanges for the pixels to reach
  // the host's array. Width and height are the host's and decide how long that array must be.
  ByteElements pixels(env, output, bytes, Return::kChanges);
  if (bytes <= 0 || bytes > INT32_MAX || !pixels) return TVK_BAD_ARGUMENT;
  tarvek_ImageData image = {width, height, {}};
  pointPlanes(image, format, pixels.bytes());
  // No data in memory: the source names a file instead. Unlike decodeStill, nothing here paints
  // the target black first.
  const JpegSource source = {nullptr, 0, name.chars(), name.length()};
  return decodeJpeg(pitchedImage(image, format), formatNameOf(format), source);
}

}  // extern "C"
