// The natives of tarvek.vistelo.TarvekVistelo that run the capture itself. Each one finds its object by handle, checks
// what the host passed and forwards to the panorama interface. None throws a Java exception.
#include <cstdlib>
#include <cstring>

#include "bridge/jni_access.h"
#include "bridge/native_object.h"
#include "bridge/platform.h"

namespace tvk::bridge {
namespace {

// Left, top, right, bottom, in the order in which copyRect writes them.
constexpr int32_t kRectSize = 4;
constexpr int32_t kGuidanceSize = 7;  // x, y, the number of targets, and two targets as pairs
constexpr int32_t kTargetsAt = 3;
constexpr int32_t kSizeLength = 2;  // width, height
constexpr int32_t kMatrixSize = 9;
constexpr const char kLogTag[] = "QZ";

// Ties a Java field name to the int member that receives it, so that one loop in readInitParam
// serves a whole table. A row whose field the host's class lacks fails the whole read.
struct IntField {
  const char* name;
  int32_t tarvek_Vistelo_InitParam::*member;
};

// The host's field names, in the order in which they are read.
constexpr IntField kIntFields[] = {
    {"direction", &tarvek_Vistelo_InitParam::direction},
    {"preview_width", &tarvek_Vistelo_InitParam::previewWidth},
    {"preview_height", &tarvek_Vistelo_InitParam::previewHeight},
    {"still_width", &tarvek_Vistelo_InitParam::stillWidth},
    {"still_height", &tarvek_Vistelo_InitParam::stillHeight},
    {"preview_shrink_ratio", &tarvek_Vistelo_InitParam::previewShrinkRatio},
};
constexpr IntField kLaterIntFields[] = {
    {"output_rotation", &tarvek_Vistelo_InitParam::outputRotation},
    {"draw_cur_image", &tarvek_Vistelo_InitParam::drawCurrentImage},
    {"use_threshold", &tarvek_Vistelo_InitParam::useThreshold},
};
constexpr const char kAngleField[] = "angle_of_view_degree";
constexpr const char kFormatField[] = "format";

// Names one dimension of one image by two member pointers: `image` picks the descriptor inside the
// parameters, `member` its width or height. The same table serves readInitParam for reading and
// writeImageSizes for writing back.
struct SizeField {
  const char* name;
  int32_t tarvek_ImageData::*member;
  tarvek_ImageData tarvek_Vistelo_InitParam::*image;
};
constexpr SizeField kSizeFields[] = {
    {"preview_img_width", &tarvek_ImageData::width, &tarvek_Vistelo_InitParam::previewImage},
    {"preview_img_height", &tarvek_ImageData::height, &tarvek_Vistelo_InitParam::previewImage},
    {"dst_img_width", &tarvek_ImageData::width, &tarvek_Vistelo_InitParam::outputImage},
    {"dst_img_height", &tarvek_ImageData::height, &tarvek_Vistelo_InitParam::outputImage},
};

// A field's id, or null with the lookup's exception cleared.
jfieldID fieldOf(JNIEnv* env, jclass type, const char* name, const char* signature) {
  const jfieldID field = env->GetFieldID(type, name, signature);
  // GetFieldID throws for an unknown name or another type, and most JNI calls are not allowed
  // while an exception is pending, so it must go before the next lookup.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return field;
}

bool readInt(JNIEnv* env, jobject source, jclass type, const char* name, int32_t& value) {
  const jfieldID field = fieldOf(env, type, name, "I");
  if (field) value = env->GetIntField(source, field);
  return field;
}

// Stops at the first missing field, with the earlier ones already written. nativeCalcImageSize has
// read the same fields through readInitParam before, so there they exist.
tvk_Result writeImageSizes(JNIEnv* env, jobject target, const tarvek_Vistelo_InitParam& param) {
  const jclass type = env->GetObjectClass(target);
  for (const SizeField& size : kSizeFields) {
    const jfieldID field = fieldOf(env, type, size.name, "I");
    if (!field) return TVK_BAD_ARGUMENT;
    // The row for dst_img_width reaches param.outputImage first, then its width.
    env->SetIntField(target, field, param.*size.image.*size.member);
  }
  return TVK_OK;
}

// An image buffer of the format, black, with the descriptor's planes pointed into it.
tvk_Result allocateImage(tarvek_ImageData& image, FormatId format) {
  const int64_t bytes = imageBytes(format, image.width, image.height);
  // The size follows from the width and height already in the descriptor, which come from the
  // host, so zero, negative and results of 2 GiB or more are refused before the allocation. A
  // failure leaves the planes as they were.
  if (bytes <= 0 || bytes > INT32_MAX) return TVK_BAD_ARGUMENT;
  auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
  if (!pixels) return TVK_OUT_OF_MEMORY;
  fillBlack(format, pixels, image.width, image.height);
  // From here the descriptor owns the block: finishObject frees it through planes[0], which must
  // therefore stay its first byte.
  pointPlanes(image, format, pixels);
  return TVK_OK;
}

// Keeps a descriptor in step with the size the engine reports, as long as the buffer holds it.
tvk_Result adjustImageSize(tarvek_ImageData& image, FormatId format, int32_t width, int32_t height) {
  // The descriptor's present size stands for the room in the buffer. A new size is taken only if
  // it needs no more bytes than that, so that the planes stay inside the block; otherwise the
  // descriptor is left as it was.
  if (imageBytes(format, image.width, image.height) < imageBytes(format, width, height)) {
    __android_log_print(kLogInfo, kLogTag, "adjust_image_data_size sizeError");
    return TVK_OUT_OF_MEMORY;
  }
  image.width = width;
  image.height = height;
  // The block stays the same, but where the later planes start depends on the size, so they are
  // placed anew.
  pointPlanes(image, format, static_cast<uint8_t*>(image.planes[0]));
  return TVK_OK;
}

// For the getters that the interface keeps for hosts that call them: they take the array and write nothing.
tvk_Result touchArray(JNIEnv* env, jint handle, jintArray values) {
  HeldObject object;
  // findObject is enough, as the engine is not used: these getters answer before an initialise
  // too.
  if (const tvk_Result result = findObject(handle, &object)) return result;
  const IntElements elements(env, values, 1, Return::kNothing);
  return elements ? TVK_OK : TVK_BAD_ARGUMENT;
}

tvk_Result copyRect(JNIEnv* env, jint handle, jintArray target,
                    tvk_Result (*get)(tarvek_Vistelo* handle, tarvek_Rect* rect)) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  // Locals end in reverse order, so the array is released before the hold on the capture. The
  // other natives declare theirs in the same order.
  IntElements rect(env, target, kRectSize, Return::kChanges);
  if (!rect) return TVK_BAD_ARGUMENT;
  // Starts at zero and is copied out even when `get` fails, so the host then finds zeros wherever
  // nothing was filled in.
  tarvek_Rect area = {};
  const tvk_Result result = get(&object->engine, &area);
  rect[0] = area.left;
  rect[1] = area.top;
  rect[2] = area.right;
  rect[3] = area.bottom;
  return result;
}

// Holds the capture, then calls one setter with the host's values. Arguments is deduced both from
// the setter's signature and from the values, and the two must agree exactly: a jint matches an
// int32_t parameter, a jlong would not compile there.
template <typename... Arguments>
tvk_Result forward(jint handle, tvk_Result (*call)(tarvek_Vistelo* handle, Arguments...), Arguments... arguments) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  return call(&object->engine, arguments...);
}

}  // namespace

// A failure leaves `param` filled up to the missing field, so the caller must drop it, as
// nativeInitialize does. The image planes are not touched: they stay null in a cleared struct.
tvk_Result readInitParam(JNIEnv* env, jobject source, tarvek_Vistelo_InitParam& param, FormatId& format) {
  if (!source) return TVK_BAD_ARGUMENT;
  const jclass type = env->GetObjectClass(source);
  for (const IntField& field : kIntFields) {
    if (!readInt(env, source, type, field.name, param.*field.member)) return TVK_BAD_ARGUMENT;
  }
  for (const SizeField& size : kSizeFields) {
    if (!readInt(env, source, type, size.name, param.*size.image.*size.member)) return TVK_BAD_ARGUMENT;
  }
  const jfieldID angle = fieldOf(env, type, kAngleField, "D");
  if (!angle) return TVK_BAD_ARGUMENT;
  param.angleOfView = env->GetDoubleField(source, angle);
  for (const IntField& field : kLaterIntFields) {
    if (!readInt(env, source, type, field.name, param.*field.member)) return TVK_BAD_ARGUMENT;
  }
  const jfieldID name = fieldOf(env, type, kFormatField, "Ljava/lang/String;");
  if (!name) return TVK_BAD_ARGUMENT;
  // A null string is not an error here: formatIdOf then gets a null pointer. The result is TVK_OK
  // whatever format comes back, so a caller that needs a known one must compare with kNoFormat, as
  // nativeInitialize does.
  const auto string = static_cast<jstring>(env->GetObjectField(source, name));
  const StringChars chars(env, string);
  format = formatIdOf(chars.chars());
  // Not the host's characters, which StringChars gives back when this function returns, while the
  // parameters live on.
  param.format = formatNameOf(format);
  return TVK_OK;
}

// Works in any state, also on an object that was never initialised or only partly: each pointer is
// cleared once its block is freed, and free() accepts null, so a second call finds nothing left to
// do.
tvk_Result finishObject(NativeObject& object) {
  // The engine goes first, since its context lies inside workBuffer and its parameters point at
  // the images freed below. The memory is given back whatever finalize returns.
  const tvk_Result result = object.engine.context ? tarvek_Vistelo_finalize(&object.engine) : TVK_OK;
  object.engine.context = nullptr;
  std::free(object.param.outputImage.planes[0]);
  std::free(object.param.previewImage.planes[0]);
  object.param = {};
  std::free(object.exifList);
  object.exifList = nullptr;
  object.exifCapacity = 0;
  std::free(object.workBuffer);
  object.workBuffer = nullptr;
  object.workBufferSize = 0;
  object.format = kNoFormat;
  object.capturing = false;
  return result;
}

}  // namespace tvk::bridge

using namespace tvk::bridge;

extern "C" {

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_createNativeObject(JNIEnv*, jclass) {
  // The zeroes matter: the first nativeInitialize calls finishObject on this object, which must
  // find null pointers and a null context.
  auto* object = static_cast<NativeObject*>(std::calloc(1, sizeof(NativeObject)));
  if (!object) return 0;
  const int32_t handle = registerObject(object);
  // An object without a handle is still ours to free. The host gets 0 whether memory or a slot was
  // lacking.
  if (!handle) std::free(object);
  return handle;
}

JNIEXPORT void JNICALL Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(JNIEnv*, jclass, jint handle) {
  deleteObject(handle);
}

JNIEXPORT jstring JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetVersion(JNIEnv* env, jclass) {
  const jstring version = env->NewStringUTF(tarvek_Vistelo_getVersion());
  if (env->ExceptionCheck()) env->ExceptionClear();
  return version;
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeCalcImageSize(JNIEnv* env, jclass, jobject parameters,
                                                                             jdouble sweepAngle) {
  // Needs no handle: it works on local parameters, whose image planes stay null.
  tarvek_Vistelo_InitParam param = {};
  FormatId format;
  if (const tvk_Result result = readInitParam(env, parameters, param, format)) return result;
  const int32_t size = tarvek_Vistelo_getBufferSizeForCalc();
  void* scratch = std::malloc(size);
  if (!scratch) return TVK_OUT_OF_MEMORY;
  const tvk_Result result = tarvek_Vistelo_calcImageSize(&param, sweepAngle, scratch, size);
  std::free(scratch);
  // The sizes are written back even when the calculation failed; the value is zero only when both
  // steps gave zero.
  return result | writeImageSizes(env, parameters, param);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeInitialize(JNIEnv* env, jclass, jint handle,
                                                                          jobject parameters, jintArray bufferSize) {
  HeldObject object;
  if (const tvk_Result result = findObject(handle, &object)) return result;
  // A missing or empty array is refused before finishObject below, so the earlier capture is then
  // still intact.
  IntElements size(env, bufferSize, 1, Return::kChanges);
  if (!size) return TVK_BAD_ARGUMENT;
  // Another initialise would leave the running engine's threads behind.
  finishObject(*object);

  NativeObject& o = *object;
  // The earlier capture is gone by now, so bad parameters leave the object without an engine. No
  // memory is held yet, so dropping the half-read values is enough.
  if (const tvk_Result result = readInitParam(env, parameters, o.param, o.format)) {
    o.param = {};
    return result;
  }
  if (o.format == kNoFormat) {
    size[0] = 0;
    return TVK_UNSUPPORTED;
  }
  // Each step runs only if those before it gave zero. finishObject has cleared the planes, the
  // work buffer and its size, so whichever step fails, the clean-up at the end finds either a
  // block or null.
  tvk_Result result = allocateImage(o.param.outputImage, o.format);
  if (!result) result = allocateImage(o.param.previewImage, o.format);
  if (!result) {
    o.workBufferSize = tarvek_Vistelo_getBufferSize(&o.param);
    // A negative size is an error code and becomes the result as it is.
    if (o.workBufferSize < 0) result = o.workBufferSize;
  }
  if (!result) {
    o.workBuffer = std::calloc(1, o.workBufferSize);
    result = o.workBuffer ? tarvek_Vistelo_initialize(&o.engine, o.workBuffer, o.workBufferSize, &o.param)
                          : TVK_OUT_OF_MEMORY;
  }
  // Must come before finishObject, which sets workBufferSize to 0. The host thus learns the size
  // even when the work buffer could not be allocated or the engine refused to initialise; it gets
  // 0 when an image allocation failed, and the negative code when there was one.
  size[0] = o.workBufferSize;
  if (result) finishObject(o);
  return result;
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeFinish(JNIEnv*, jclass, jint handle) {
  HeldObject object;
  // Not findEngine: finishing a capture that was not initialised, or is finished already, gives
  // TVK_OK.
  if (const tvk_Result result = findObject(handle, &object)) return result;
  return finishObject(*object);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeStart(JNIEnv*, jclass, jint handle) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  const tvk_Result result = tarvek_Vistelo_start(&object->engine);
  // A positive result counts as started too; a negative one leaves the flag as it was.
  if (result >= 0) object->capturing = true;
  return result;
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeEnd(JNIEnv*, jclass, jint handle) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  object->capturing = false;  // the still-image thread has stopped when end returns, whatever it reports
  return tarvek_Vistelo_end(&object->engine);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetBoundingRect(JNIEnv* env, jclass, jint handle,
                                                                               jintArray rect) {
  return copyRect(env, handle, rect, tarvek_Vistelo_getBoundingRect);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetClippingRect(JNIEnv* env, jclass, jint handle,
                                                                               jintArray rect) {
  return copyRect(env, handle, rect, tarvek_Vistelo_getClippingRect);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetGuidancePos(JNIEnv* env, jclass, jint handle,
                                                                              jintArray guidance) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  IntElements values(env, guidance, kGuidanceSize, Return::kChanges);
  if (!values) return TVK_BAD_ARGUMENT;
  // Zeroed, so that a pair which the engine does not write reaches the host as zeros. If it writes
  // one pair, the host's ints 3 and 4 hold that pair, and 5 and 6 are 0.
  int32_t targets[kGuidanceSize - kTargetsAt] = {};
  const tvk_Result result =
      tarvek_Vistelo_getGuidancePos2(&object->engine, &values[0], &values[1], &values[2], targets);
  std::memcpy(&values[kTargetsAt], targets, sizeof targets);
  return result;
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetCurrentDirection(JNIEnv* env, jclass, jint handle,
                                                                                   jintArray direction) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  IntElements value(env, direction, 1, Return::kChanges);
  if (!value) return TVK_BAD_ARGUMENT;
  return tarvek_Vistelo_getCurrentDirection(&object->engine, &value[0]);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetImageSize(JNIEnv* env, jclass, jint handle,
                                                                            jintArray previewSize,
                                                                            jintArray outputSize) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  IntElements preview(env, previewSize, kSizeLength, Return::kChanges);
  IntElements output(env, outputSize, kSizeLength, Return::kChanges);
  if (!preview || !output) return TVK_BAD_ARGUMENT;
  tvk_Result result = tarvek_Vistelo_getImageSize(&object->engine, &preview[0], &preview[1], &output[0], &output[1]);
  if (result) return result;
  tarvek_Vistelo_InitParam& param = object->param;
  // Both descriptors are adjusted even if the first is refused. Each call returns zero or
  // TVK_OUT_OF_MEMORY, so the combined bits are again one of these two. The host's arrays keep the
  // engine's sizes either way.
  result |= adjustImageSize(param.previewImage, object->format, preview[0], preview[1]);
  result |= adjustImageSize(param.outputImage, object->format, output[0], output[1]);
  return result;
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeSetMotionlessThreshold(JNIEnv*, jclass, jint handle,
                                                                                      jint value) {
  return forward(handle, tarvek_Vistelo_setMotionlessThreshold, value);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeSetUseThreshold(JNIEnv*, jclass, jint handle,
                                                                               jint value) {
  return forward(handle, tarvek_Vistelo_setUseThreshold, value);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeSetUseSensorThreshold(JNIEnv*, jclass, jint handle,
                                                                                     jint value) {
  return forward(handle, tarvek_Vistelo_setUseSensorThreshold, value);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeSetUseSensorAssist(JNIEnv*, jclass, jint handle,
                                                                                  jint index, jint on) {
  // Both values are ints, so the compiler would not notice them in the wrong order.
  return forward(handle, tarvek_Vistelo_setUseSensorAssist, index, on);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_setBrightnessCorrection(JNIEnv*, jclass, jint handle,
                                                                                 jint on) {
  return forward(handle, tarvek_Vistelo_setBrightnessCorrection, on);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeSetAngleMatrix(JNIEnv* env, jclass, jint handle,
                                                                              jdoubleArray matrix, jint slot) {
  HeldObject object;
  if (const tvk_Result result = findEngine(handle, &object)) return result;
  const DoubleElements values(env, matrix, kMatrixSize, Return::kNothing);
  if (!values) return TVK_BAD_ARGUMENT;
  // The engine gets the first nine doubles, 72 bytes, in a copy on the stack, so nothing that it
  // does to them reaches the host's array.
  double rotation[kMatrixSize];
  std::memcpy(rotation, values.data(), sizeof rotation);
  return tarvek_Vistelo_setAngleMatrix(&object->engine, rotation, slot);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetMotionlessThreshold(JNIEnv* env, jclass, jint handle,
                                                                                      jintArray value) {
  return touchArray(env, handle, value);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetUseThreshold(JNIEnv* env, jclass, jint handle,
                                                                               jintArray value) {
  return touchArray(env, handle, value);
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetUsedHeapSize(JNIEnv* env, jclass, jint handle,
                                                                               jintArray value) {
  return touchArray(env, handle, value);
}

// The unnamed jint belongs to the Java signature and is not used.
JNIEXPORT jint JNICALL Java_tarvek_vistelo_TarvekVistelo_nativeGetUseSensorAssist(JNIEnv* env, jclass, jint handle,
                                                                                  jint, jintArray value) {
  return touchArray(env, handle, value);
}

}  // extern "C"
