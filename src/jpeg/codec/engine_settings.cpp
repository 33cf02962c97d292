// The setters and getters of a job's formats, sources, destinations and parameters.
#include "jpeg/codec/engine.h"
#include "jpeg/support/runtime.h"
#include "jpeg/support/turned_frame.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// Records what a job is to read, where it writes and with which parameters; the work itself is
// left to start and the steps after it. The setters for files, memory and images go through
// settablePort, which decides from the job's kind and stage whether a port may be set. Sources are
// fixed at start, while destinations and most parameters can change until processing begins. The
// target rectangle and the division belong to the job and go with it, whereas the format, the two
// parameter sets and the re-encode size lie in the engine itself.
constexpr int32_t kHighestLevel = 255;

enum class Role { kInput, kOutput, kMapInput, kMapOutput };

// Null if the job has no such port of that kind, or it is too late to set it.
Port* settablePort(Engine& engine, Role role, bool isImage) {
  // Without a chosen function there is no kind and so no port to set. Once processing has begun,
  // every role is refused.
  const JobKind kind = kindOf(engine);
  if (kind == JobKind::kNone || !isBeforeProcess(engine)) return nullptr;
  switch (role) {
    // Encoding reads an image and every other kind a stream, so the two comparisons must agree. An
    // image for a decode, or a file for an encode, gets null.
    case Role::kInput: return isBeforeStart(engine) && isImage == (kind == JobKind::kEncode) ? &engine.input : nullptr;
    case Role::kOutput:
      // Decoding writes an image, encoding and re-encoding a stream; a transcode takes either.
      // There is no check for start here, so a destination can still be given between start and
      // the first step.
      return isImage == (kind == JobKind::kDecode) || kind == JobKind::kTranscode ? &engine.output : nullptr;
    case Role::kMapInput:
      // The input map is opened together with the input, so it must be known before start.
      return isBeforeStart(engine) &&
                     isOneOf(engine, {TARVEK_JPEG_DECODE_MAP, TARVEK_JPEG_DECODE_EXIF_MAP, TARVEK_JPEG_REENCODE_MAP})
                 ? &engine.mapInput
                 : nullptr;
    // What remains is the output map. Neither map role checks isImage, because the image setters
    // pass only kInput and kOutput.
    default:
      return isOneOf(engine, {TARVEK_JPEG_ENCODE_MAP, TARVEK_JPEG_ENCODE_EXIF_MAP, TARVEK_JPEG_REENCODE_MAP})
                 ? &engine.mapOutput
                 : nullptr;
  }
}

constexpr bool isMap(Role role) { return role == Role::kMapInput || role == Role::kMapOutput; }

tvk_Result setFile(Engine* engine, Role role, const char* name, int32_t nameLength) {
  // Only a map needs a length of at least 1; for the main files 0 passes.
  if (!engine || !name || (isMap(role) && nameLength < 1)) return TVK_BAD_ARGUMENT;
  // The name must end with a zero: nameLength is only compared, while measuring and copying run up
  // to the terminator. That terminator needs room too, so the longest name is one less than
  // TARVEK_JPEG_NAME_SIZE.
  if (nameLength > TARVEK_JPEG_NAME_SIZE || tvk_vyn_custom_strlen(name) >= TARVEK_JPEG_NAME_SIZE) return TVK_FAILURE;
  Port* port = settablePort(*engine, role, false);
  if (!port) return TVK_BAD_STATE;
  tvk_vyn_custom_strcpy(port->name, name);
  port->kind = Port::kFile;
  // Set even if the port was a file before, since the kind alone would not show that another one
  // has taken its place.
  port->changed = true;
  return TVK_OK;
}

tvk_Result setData(Engine* engine, Role role, const void* data, int32_t size) {
  // Null with size 0 is accepted for the main input and output but not for a map. Null with a
  // larger size is refused everywhere.
  if (!engine || size < (isMap(role) ? 1 : 0) || (!data && size > 0)) return TVK_BAD_ARGUMENT;
  Port* port = settablePort(*engine, role, false);
  if (!port) return TVK_BAD_STATE;
  // Only the address is kept, so the memory must stay valid for as long as the job uses it. The
  // const is dropped because one Port type serves sources and destinations alike.
  port->data = static_cast<uint8_t*>(const_cast<void*>(data));
  port->size = size;
  port->kind = Port::kMemory;
  port->changed = true;
  return TVK_OK;
}

// Serves both descriptor types, each with its own attach function. The format is read here, so
// setImageFormat has to come first; a later change does not reach an image that is already
// attached.
template <typename Descriptor>
tvk_Result setImage(Engine* engine, Role role, const Descriptor* image,
                    tvk_Result (*attach)(tvk_vyn_Image*, const Descriptor*, int32_t)) {
  if (!engine || !image) return TVK_BAD_ARGUMENT;
  Port* port = settablePort(*engine, role, true);
  if (!port) return TVK_BAD_STATE;
  // Checks as many planes as the format has; pointers beyond that number may be null.
  if (std::count(image->planes, image->planes + traitsOf(engine->format).planeCount, nullptr)) return TVK_BAD_ARGUMENT;
  const tvk_Result result =
      attach(role == Role::kInput ? &engine->inputImage : &engine->outputImage, image, engine->format);
  // The port becomes an image only if attaching worked; otherwise it keeps its former kind.
  if (result == TVK_OK) port->kind = Port::kImage;
  return result;
}

// The member pointer lets the output and its map share this code. The size is the stream's
// position after the last write, so it counts only once the job has finished; a port without a
// stream gives TVK_BAD_STATE.
tvk_Result getWrittenSize(const Engine* engine, OutputPort Engine::*port, int32_t* size) {
  if (!engine || !size) return TVK_BAD_ARGUMENT;
  if (engine->job.stage != Stage::kFinished || !(engine->*port).stream) return TVK_BAD_STATE;
  *size = tell(*(engine->*port).stream);
  return TVK_OK;
}

bool scalesSource(const Engine& engine) {
  return kindOf(engine) == JobKind::kDecode || kindOf(engine) == JobKind::kReencode;
}

// A value out of range is passed over without an error, and the earlier setting stays. With a
// highest level of 255, a dither of 300 changes nothing.
void storeIfUpTo(int32_t& setting, int32_t value, int32_t highest) {
  if (value >= 0 && value <= highest) setting = value;
}

// Takes one of two values and nothing between them: with JPEG's block side of 8, an MCU width of 8
// or 16 is stored and 12 is ignored.
void storeIfEither(int32_t& setting, int32_t value, int32_t first, int32_t second) {
  if (value == first || value == second) setting = value;
}

}  // namespace

tvk_Result tarvek_JpegEngine_setImageFormat(tarvek_JpegEngine* handle, const char* name) {
  Engine* engine = engineOf(handle);
  if (!engine || !name) return TVK_BAD_ARGUMENT;
  if (!isBeforeStart(*engine)) return TVK_BAD_STATE;
  const int32_t format = tvk_vyn_IF_getImageFormat(name);
  // The comparison relies on the order of the format constants: a new one placed before kYuv444Yuv
  // is accepted at once. kInt32 is let in by name.
  if (format > kYuv444Yuv && format != kInt32) return TVK_UNSUPPORTED;
  engine->format = format;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getImageFormat(tarvek_JpegEngine* handle, char* buffer, int32_t bufferSize) {
  Engine* engine = engineOf(handle);
  if (!engine || (!buffer && bufferSize > 0)) return TVK_BAD_ARGUMENT;
  const char* name = tvk_vyn_IF_getImageFormatStr(engine->format);
  // copy_n returns the place after the last character, where the terminator goes. A name of ten
  // characters in a buffer of 4 gives three and a zero, and the cut is not reported. A size of 0
  // writes nothing and still succeeds.
  if (bufferSize > 0) *std::copy_n(name, std::min(tvk_vyn_custom_strlen(name), bufferSize - 1), buffer) = 0;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_setInputImage(tarvek_JpegEngine* handle, const tarvek_ImageData* image) {
  return setImage(engineOf(handle), Role::kInput, image, tvk_vyn_IF_initImage);
}

tvk_Result tarvek_JpegEngine_setInputImageEx(tarvek_JpegEngine* handle, const tarvek_ImageDataEx* image) {
  return setImage(engineOf(handle), Role::kInput, image, tvk_vyn_IF_initImageEx);
}

tvk_Result tarvek_JpegEngine_setOutputImage(tarvek_JpegEngine* handle, const tarvek_ImageData* image) {
  return setImage(engineOf(handle), Role::kOutput, image, tvk_vyn_IF_initImage);
}

tvk_Result tarvek_JpegEngine_setOutputImageEx(tarvek_JpegEngine* handle, const tarvek_ImageDataEx* image) {
  return setImage(engineOf(handle), Role::kOutput, image, tvk_vyn_IF_initImageEx);
}

tvk_Result tarvek_JpegEngine_setInputFile(tarvek_JpegEngine* handle, const char* name, int32_t nameLength) {
  return setFile(engineOf(handle), Role::kInput, name, nameLength);
}

tvk_Result tarvek_JpegEngine_setInputData(tarvek_JpegEngine* handle, const void* data, int32_t size) {
  return setData(engineOf(handle), Role::kInput, data, size);
}

tvk_Result tarvek_JpegEngine_setOutputFile(tarvek_JpegEngine* handle, const char* name, int32_t nameLength) {
  return setFile(engineOf(handle), Role::kOutput, name, nameLength);
}

tvk_Result tarvek_JpegEngine_setOutputData(tarvek_JpegEngine* handle, void* data, int32_t size) {
  return setData(engineOf(handle), Role::kOutput, data, size);
}

tvk_Result tarvek_JpegEngine_setInputMapFile(tarvek_JpegEngine* handle, const char* name, int32_t nameLength) {
  return setFile(engineOf(handle), Role::kMapInput, name, nameLength);
}

tvk_Result tarvek_JpegEngine_setInputMapData(tarvek_JpegEngine* handle, const void* data, int32_t size) {
  return setData(engineOf(handle), Role::kMapInput, data, size);
}

tvk_Result tarvek_JpegEngine_setOutputMapFile(tarvek_JpegEngine* handle, const char* name, int32_t nameLength) {
  return setFile(engineOf(handle), Role::kMapOutput, name, nameLength);
}

tvk_Result tarvek_JpegEngine_setOutputMapData(tarvek_JpegEngine* handle, void* data, int32_t size) {
  return setData(engineOf(handle), Role::kMapOutput, data, size);
}

tvk_Result tarvek_JpegEngine_setTargetRect(tarvek_JpegEngine* handle, const tarvek_Rect* rect) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  // scalesSource looks only at the kind of job, so the function that decodes headers has to be
  // ruled out by itself.
  if (!isBeforeProcess(*engine) || !scalesSource(*engine) || engine->job.function == TARVEK_JPEG_DECODE_HEADERS)
    return TVK_BAD_STATE;
  // Null goes back to the rectangle of zeros with which a job begins.
  engine->job.targetRect = rect ? *rect : tvk_Rect{};
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_setDecodeParam(tarvek_JpegEngine* handle, const tarvek_JpegEngine_DecodeParam* param) {
  Engine* engine = engineOf(handle);
  if (!engine || !param) return TVK_BAD_ARGUMENT;
  if (!isBeforeProcess(*engine)) return TVK_BAD_STATE;
  // Each field is judged by itself, so one bad value does not hold back the others, and the call
  // still returns TVK_OK. getDecodeParam shows what was really taken over.
  storeIfUpTo(engine->decodeParam.scaling, param->scaling, TARVEK_JPEG_SCALE_FILL);
  storeIfUpTo(engine->decodeParam.rotation, param->rotation, kRotationCount - 1);
  storeIfUpTo(engine->decodeParam.interpolation, param->interpolation, TARVEK_JPEG_BILINEAR);
  storeIfUpTo(engine->decodeParam.dither, param->dither, kHighestLevel);
  storeIfUpTo(engine->decodeParam.sharpness, param->sharpness, kHighestLevel);
  storeIfUpTo(engine->decodeParam.curve, param->curve, kHighestLevel);
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_setEncodeParam(tarvek_JpegEngine* handle, const tarvek_JpegEngine_EncodeParam* param) {
  Engine* engine = engineOf(handle);
  if (!engine || !param) return TVK_BAD_ARGUMENT;
  if (!isBeforeProcess(*engine)) return TVK_BAD_STATE;
  storeIfEither(engine->encodeParam.mcuWidth, param->mcuWidth, kBlockSide, 2 * kBlockSide);
  storeIfEither(engine->encodeParam.mcuHeight, param->mcuHeight, kBlockSide, 2 * kBlockSide);
  storeIfEither(engine->encodeParam.components, param->components, 1, kMaxComponents);
  // Unlike the fields above, these two are pulled into range and never ignored: a quality of 0
  // becomes 1, and a negative target size becomes 0.
  engine->encodeParam.quality = std::clamp(param->quality, 1, kBestQuality);
  engine->encodeParam.targetSize = std::max(param->targetSize, 0);
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getDecodeParam(tarvek_JpegEngine* handle, tarvek_JpegEngine_DecodeParam* param) {
  Engine* engine = engineOf(handle);
  if (!engine || !param) return TVK_BAD_ARGUMENT;
  *param = engine->decodeParam;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getEncodeParam(tarvek_JpegEngine* handle, tarvek_JpegEngine_EncodeParam* param) {
  Engine* engine = engineOf(handle);
  if (!engine || !param) return TVK_BAD_ARGUMENT;
  *param = engine->encodeParam;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_setDivisionNum(tarvek_JpegEngine* handle, int32_t division) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  if (!isBeforeProcess(*engine)) return TVK_BAD_STATE;
  // The upper limit keeps the step at 1 or more, as the largest divisor is then kDone itself. A
  // division of 3 gives kDone / 4, which is four steps; 0 gives a single step for the whole job.
  engine->job.division = std::clamp(division, 0, kDone - 1);
  engine->job.progressStep = kDone / (engine->job.division + 1);
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getDivisionNum(tarvek_JpegEngine* handle, int32_t* division) {
  Engine* engine = engineOf(handle);
  if (!engine || !division) return TVK_BAD_ARGUMENT;
  *division = engine->job.division;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_setReencodeOutputSize(tarvek_JpegEngine* handle, int32_t width, int32_t height) {
  Engine* engine = engineOf(handle);
  if (!engine || width < 1 || height < 1) return TVK_BAD_ARGUMENT;
  if (!isBeforeProcess(*engine) || kindOf(*engine) != JobKind::kReencode) return TVK_BAD_STATE;
  // Both sides are at least 1 here, so this call cannot bring back the zeros that stand for the
  // source's size.
  engine->reencodeSize = {width, height};
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getImageSize(tarvek_JpegEngine* handle, int32_t* width, int32_t* height) {
  Engine* engine = engineOf(handle);
  if (!engine || !width || !height) return TVK_BAD_ARGUMENT;
  // The decoder knows the size only after start has read the source's headers. It is the size of
  // the source, before any scaling or rotation.
  if (isBeforeStart(*engine) || !scalesSource(*engine)) return TVK_BAD_STATE;
  *width = engine->decoder.width;
  *height = engine->decoder.height;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_getOutputSize(tarvek_JpegEngine* handle, int32_t* size) {
  return getWrittenSize(engineOf(handle), &Engine::output, size);
}

// The map is a port with its own stream, so its bytes are not part of what getOutputSize reports.
tvk_Result tarvek_JpegEngine_getOutputMapSize(tarvek_JpegEngine* handle, int32_t* size) {
  return getWrittenSize(engineOf(handle), &Engine::mapOutput, size);
}
