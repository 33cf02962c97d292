/*
 * Drives the engine through one decode or one encode as a chain of steps that each return a
 * tvk_Result: function and image format first, parameters next, processing last. Both jobs keep a
 * FileJob on the stack whose address the callbacks carry as their context, so it is declared
 * before the engine job and destroyed after it. The encode alone writes a file and so ends with
 * finishWriting.
 */
#include "bridge/jpeg_jobs.h"

#include "bridge/engine_job.h"
#include "bridge/exif_copy.h"

namespace tvk::bridge {
namespace {

constexpr tarvek_JpegEngine_EncodeParam kEncodeParam = {16, 16, 3, 242, 0};  // 4:2:0, of the engine's finest quality
constexpr uint16_t kOrientationTag = 274;

}  // namespace

tvk_Result decodeJpeg(const tarvek_ImageDataEx& target, const char* format, const JpegSource& source) {
  FileJob files = {};
  const tarvek_JpegEngine_Callback callbacks = fileCallbacks(files);
  EngineJob job(&callbacks);
  job.then([](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setFunction(engine, TARVEK_JPEG_DECODE); })
      .then([&](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setImageFormat(engine, format); })
      .then([](tarvek_JpegEngine* engine) {
        tarvek_JpegEngine_DecodeParam param;
        // The engine's present parameters are read first, so that scaling and rotation alone
        // change; a failed read is returned without setting anything.
        const tvk_Result result = tarvek_JpegEngine_getDecodeParam(engine, &param);
        param.scaling = TARVEK_JPEG_SCALE_NONE;
        param.rotation = 0;
        return result ? result : tarvek_JpegEngine_setDecodeParam(engine, &param);
      })
      .then([&](tarvek_JpegEngine* engine) {
        // A path wins when bytes are given too.
        return source.path ? tarvek_JpegEngine_setInputFile(engine, source.path, source.pathLength)
                           : tarvek_JpegEngine_setInputData(engine, source.data, source.size);
      })
      .start()
      .then([&](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setOutputImageEx(engine, &target); })
      .processAll();
  return job.finish();
}

tvk_Result encodeJpegFile(const tarvek_ImageDataEx& image, const char* format, const char* path, int32_t pathLength,
                          const EncodeExtras& extras, int32_t* outputSize) {
  FileJob files = {.segments = extras.segments};
  const tarvek_JpegEngine_Callback callbacks = fileCallbacks(files);
  EngineJob job(&callbacks);
  job.then([](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setFunction(engine, TARVEK_JPEG_ENCODE_EXIF); })
      .then([&](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setImageFormat(engine, format); })
      .then([](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setEncodeParam(engine, &kEncodeParam); })
      .then([&](tarvek_JpegEngine* engine) {
        return extras.exifList ? replayExifList(engine, extras.exifList, image.width, image.height) : TVK_OK;
      })
      .then([&](tarvek_JpegEngine* engine) {
        return extras.thumbnail ? tarvek_JpegEngine_setDcfThumbnail(engine) : TVK_OK;
      })
      .then([&](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setInputImageEx(engine, &image); })
      .then([&](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_setOutputFile(engine, path, pathLength); })
      .then([&](tarvek_JpegEngine* engine) {
        // Just the count goes in here; for a count of 2, getAppSegment then answers for the
        // indexes 0 and 1.
        return extras.segments ? tarvek_JpegEngine_setAppSegment(engine, extras.segments->count) : TVK_OK;
      })
      .then([&](tarvek_JpegEngine* engine) {
        // Set after the EXIF list is replayed, so that this value is the last one given for the
        // tag.
        return tarvek_JpegEngine_setExifTagUint16(engine, TARVEK_EXIF_IFD_PRIMARY, kOrientationTag, &extras.orientation,
                                                  1);
      })
      .start()
      .processAll()
      .then([&](tarvek_JpegEngine* engine) { return tarvek_JpegEngine_getOutputSize(engine, outputSize); });
  // finish() runs before finishWriting, which renames or removes the file by its result.
  // outputSize is filled before that rename, so it counts only if this returns success.
  return finishWriting(files, job.finish());
}

}  // namespace tvk::bridge
