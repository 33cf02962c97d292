// The life of a handle and of its jobs.
#include "jpeg/codec/engine.h"

#include "jpeg/support/runtime.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// Gives back what a job has opened or allocated.
tvk_Result releaseJob(Engine& engine) {
  // Runs after a failed start, on stop and on finalize, so it has to cope with a job that got only
  // part of the way.
  tvk_vyn_JpegDrawer_end(&engine.drawer);
  tvk_vyn_JpegDec_end(&engine.decoder);
  // The output is closed below, so the encoder must not keep pointing at it.
  engine.encoder.stream = nullptr;
  // Otherwise the next job would encode with the quantisers that this one left behind.
  engine.encoder.tablesPreset = false;
  engine.decoder.coefficientMode = 0;
  for (tvk_vyn_Image& image : engine.workImages) releaseImage(image);
  engine.input.close();
  engine.mapInput.close();
  // The single | closes both outputs even if the first fails. Only their results are returned, as
  // a failed close can mean lost output.
  return engine.output.close() | engine.mapOutput.close();
}

// Does one slice of the job; `first` is true on the first call after the start. A transcode goes
// before the failure check because it deals with a failed start itself, while the other kinds just
// return that failure.
tvk_Result step(Engine& engine, bool first) {
  if (kindOf(engine) == JobKind::kTranscode) return stepTranscode(engine);
  if (engine.job.failure != TVK_OK) return engine.job.failure;
  switch (kindOf(engine)) {
    case JobKind::kDecode: return stepDecode(engine, first);
    case JobKind::kEncode: return stepEncode(engine, first);
    default: return stepReencode(engine, first);
  }
}

}  // namespace

// Matches whole values, so a combination of function bits is kNone even though getBufferSize
// accepts one.
JobKind tvk::jpeg::kindOf(uint32_t function) {
  switch (function) {
    case TARVEK_JPEG_DECODE:
    case TARVEK_JPEG_DECODE_MAP:
    case TARVEK_JPEG_DECODE_EXIF:
    case TARVEK_JPEG_DECODE_EXIF_MAP:
    case TARVEK_JPEG_DECODE_HEADERS: return JobKind::kDecode;
    case TARVEK_JPEG_ENCODE:
    case TARVEK_JPEG_ENCODE_MAP:
    case TARVEK_JPEG_ENCODE_EXIF:
    case TARVEK_JPEG_ENCODE_EXIF_MAP:
    case TARVEK_JPEG_ENCODE_THUMBNAIL: return JobKind::kEncode;
    case TARVEK_JPEG_REENCODE:
    case TARVEK_JPEG_REENCODE_MAP: return JobKind::kReencode;
    case TARVEK_JPEG_TRANSCODE: return JobKind::kTranscode;
    default: return JobKind::kNone;
  }
}

void tvk::jpeg::planSteps(Job& job, int32_t units) {
  // There is never more than one step per unit, nor less than one step, which avoids a division by
  // zero. A division of 3 with 10 units gives 4 steps of up to 3 units.
  const int32_t steps = std::max(std::min(job.division + 1, units), 1);
  job.unitsPerStep = ceilDiv(units, steps);
  // The division may leave a remainder, so the steps need not add up to kDone; process sets the
  // final value itself.
  job.progressStep = kDone / steps;
}

const char* tarvek_JpegEngine_getVersion() { return "Tarvek Jpeg Engine Ver2.0.1.ZOR-ANDROID3 2012/10/05"; }

// Works from the arguments alone and needs no handle. UINT32_MAX stands for a format that is not
// accepted, so callers must test for it before allocating.
uint32_t tarvek_JpegEngine_getBufferSize(const char* formatName, int32_t width, int32_t height, int32_t outputWidth,
                                         int32_t outputHeight, uint32_t function) {
  constexpr uint32_t kPlainCodec = 262144, kExifCodec = 634880, kDecodeRows = 44, kReencodeRows = 16;
  constexpr uint32_t kCoefficientBytes = 12, kMapGroupBlocks = 16, kMapGroupBytes = 28, kMapHeadBytes = 80;
  const int32_t format = tvk_vyn_IF_getImageFormat(formatName);
  if (format > kYuv444Yuv && format != kInt32) return UINT32_MAX;
  const uint32_t pixelBytes = format == kRgb565 ? 3 : std::max(traitsOf(format).pixelBytes(), 2);

  // The cost of one codec, or 0 if the function does not need it. The EXIF variant is tested first
  // and wins if both kinds of bits are set.
  const auto codec = [function](uint32_t plainBits, uint32_t exifBits) {
    return function & exifBits                                                         ? kExifCodec
           : function & (plainBits | TARVEK_JPEG_REENCODE_MAP | TARVEK_JPEG_TRANSCODE) ? kPlainCodec
                                                                                       : 0;
  };
  uint32_t decoding =
      codec(TARVEK_JPEG_DECODE | TARVEK_JPEG_DECODE_MAP, TARVEK_JPEG_DECODE_EXIF | TARVEK_JPEG_DECODE_EXIF_MAP);
  // For a plain decode 640 wide at 3 bytes a pixel this adds 640 x 44 x 3 = 84480 to 262144.
  if (decoding) decoding += width * kDecodeRows * pixelBytes;
  const uint32_t encoding =
      codec(TARVEK_JPEG_ENCODE | TARVEK_JPEG_ENCODE_MAP, TARVEK_JPEG_ENCODE_EXIF | TARVEK_JPEG_ENCODE_EXIF_MAP);

  // A decode and an encode do not run together, so the larger is enough. Re-encoding runs both, so
  // the next statement replaces this with their sum and rows of output.
  uint32_t size = std::max(decoding, encoding);
  if (function & (TARVEK_JPEG_REENCODE | TARVEK_JPEG_REENCODE_MAP))
    size = decoding + encoding + kReencodeRows * outputWidth * pixelBytes;
  if (function == TARVEK_JPEG_TRANSCODE) size += kCoefficientBytes * width * height;
  if (function & (TARVEK_JPEG_DECODE_MAP | TARVEK_JPEG_ENCODE_MAP | TARVEK_JPEG_REENCODE_MAP |
                  TARVEK_JPEG_DECODE_EXIF_MAP | TARVEK_JPEG_ENCODE_EXIF_MAP)) {
    // An output of 640 x 480 has 80 x 60 = 4800 blocks, so 300 groups, and adds 300 x 28 + 80 =
    // 8480 bytes.
    size += wrappingMul(outputWidth / kBlockSide, outputHeight / kBlockSide) / kMapGroupBlocks * kMapGroupBytes +
            kMapHeadBytes;
  }
  return size;
}

// The buffer and its size are not used: the engine comes from the heap and belongs to the handle
// until finalize. `callbacks` may be null.
tvk_Result tarvek_JpegEngine_initialize(tarvek_JpegEngine* handle, void*, uint32_t,
                                        const tarvek_JpegEngine_Callback* callbacks) {
  if (!handle) return TVK_BAD_ARGUMENT;
  Engine* engine = allocateZeroedArray<Engine>(1);
  if (!engine) return TVK_OUT_OF_MEMORY;
  tvk_vyn_Environment* env = &engine->env;
  tvk_vyn_construct_Environment(env);
  if (callbacks) tvk_vyn_IF_setCallback(env, callbacks);
  engine->job = {};
  engine->format = kRgb888;
  engine->decodeParam = {.scaling = TARVEK_JPEG_SCALE_FILL};
  engine->encodeParam = {kBlockSide, kBlockSide, kMaxComponents, kBestQuality, 0};

  // With | both constructors run even if one fails, and the code goes on to construct the rest.
  // The finalize below can then destruct every member without knowing which one failed.
  tvk_Result result =
      tvk_vyn_construct_JpegDec(&engine->decoder, env) | tvk_vyn_construct_JpegEnc(&engine->encoder, env);
  tvk_vyn_construct_JpegMap(&engine->inputMap, env);
  tvk_vyn_construct_JpegMap(&engine->outputMap, env);
  tvk_vyn_construct_JpegDrawer(&engine->drawer, env);
  tvk_vyn_construct_Image(&engine->inputImage, env);
  tvk_vyn_construct_Image(&engine->outputImage, env);
  for (tvk_vyn_Image& image : engine->workImages) tvk_vyn_construct_Image(&image, env);
  for (int32_t ifd = 0; ifd < TARVEK_EXIF_IFD_COUNT; ++ifd) {
    tvk_vyn_construct_Exif(&engine->exif[ifd], env);
    result |= tvk_vyn_Exif_init(&engine->exif[ifd], ifd, kIfdCapacity);
    // Decoder and encoder share the same lists, so the tags that one reads are there for the other
    // to write.
    engine->decoder.exifLists[ifd] = engine->encoder.exifLists[ifd] = &engine->exif[ifd];
  }
  if (result == TVK_OK) {
    *handle = engine;
  } else {
    // Gets the address of the local pointer, so the caller's handle stays untouched on failure.
    tarvek_JpegEngine_finalize(&engine);
  }
  return result;
}

tvk_Result tarvek_JpegEngine_finalize(tarvek_JpegEngine* handle) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  // Comes before the destructors, since it still uses the drawer, the decoder and the encoder. It
  // also releases workImages. Its result is dropped here, so a caller who needs to know that the
  // output was closed properly has to call stop first.
  releaseJob(*engine);
  tvk_vyn_destruct_JpegDec(&engine->decoder);
  tvk_vyn_destruct_JpegEnc(&engine->encoder);
  tvk_vyn_destruct_JpegMap(&engine->inputMap);
  tvk_vyn_destruct_JpegMap(&engine->outputMap);
  tvk_vyn_destruct_JpegDrawer(&engine->drawer);
  for (tvk_vyn_Exif& list : engine->exif) tvk_vyn_destruct_Exif(&list);
  releaseImage(engine->inputImage);
  releaseImage(engine->outputImage);
  // The other members were constructed with this environment, so it goes last.
  tvk_vyn_destruct_Environment(&engine->env);
  free(engine);
  *handle = nullptr;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_setFunction(tarvek_JpegEngine* handle, uint32_t function) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  if (!isBeforeStart(*engine)) return TVK_BAD_STATE;
  // Tested before the job is touched, so a refused function leaves an earlier choice in force.
  if (kindOf(function) == JobKind::kNone) return TVK_UNSUPPORTED;
  engine->job.function = function;
  engine->job.stage = Stage::kChosen;
  return TVK_OK;
}

tvk_Result tarvek_JpegEngine_start(tarvek_JpegEngine* handle) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  Job& job = engine->job;
  const JobKind kind = kindOf(*engine);
  // An encode needs an image as input and the other kinds must not have one. The output is not
  // looked at until process.
  const bool inputFits =
      engine->input.kind != Port::kNone && (engine->input.kind == Port::kImage) == (kind == JobKind::kEncode);
  if (job.stage != Stage::kChosen || !inputFits) return TVK_BAD_STATE;

  // Each kind of job decides whether a failure still counts as a start.
  switch (kind) {
    case JobKind::kEncode: job.failure = startEncode(*engine); break;
    case JobKind::kReencode: job.failure = startReencode(*engine); break;
    case JobKind::kTranscode: job.failure = startTranscode(*engine); break;
    // A decode counts as started even if the source cannot be opened. The failure is kept in the
    // job, and step returns it again.
    default: job.failure = openSource(*engine, readsExif(*engine)); job.stage = Stage::kStarted;
  }
  // The stage has not moved, so this start did not count. Releasing what it opened lets the caller
  // call start again.
  if (job.stage == Stage::kChosen) releaseJob(*engine);
  return job.failure;
}

tvk_Result tarvek_JpegEngine_process(tarvek_JpegEngine* handle, int32_t* progress) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  Job& job = engine->job;
  const bool first = job.stage == Stage::kStarted;
  // The mirror of the test in start: a decode must write to an image, the other kinds must not.
  const bool outputFits = engine->output.kind != Port::kNone &&
                          (engine->output.kind == Port::kImage) == (kindOf(*engine) == JobKind::kDecode);
  // Reading headers is complete after start, so there is nothing to process.
  if ((!first && job.stage != Stage::kRunning) || !outputFits || job.function == TARVEK_JPEG_DECODE_HEADERS)
    return TVK_BAD_STATE;

  // Set before the step, so that the next call is not taken for the first one whatever this one
  // returns.
  job.stage = Stage::kRunning;
  const tvk_Result result = step(*engine, first);
  // A failed transcode stays in kRunning like a job in progress, so process may be called again.
  // The clamp keeps its progress off both 0 and kDone.
  if (result == TVK_IN_PROGRESS || job.phase == TranscodePhase::kFailed) {
    job.progress = std::clamp(job.progress, 1, kDone - 1);
  } else {
    // Errors of other kinds end the job too: progress jumps to kDone and a further call gets
    // TVK_BAD_STATE.
    job.progress = kDone;
    job.stage = Stage::kFinished;
  }
  if (progress) *progress = job.progress;
  return result;
}

tvk_Result tarvek_JpegEngine_stop(tarvek_JpegEngine* handle) {
  Engine* engine = engineOf(handle);
  if (!engine) return TVK_BAD_ARGUMENT;
  if (isBeforeStart(*engine)) return TVK_BAD_STATE;
  // The caller learns here whether closing the outputs failed. The clean-up below goes on either
  // way.
  const tvk_Result result = releaseJob(*engine);
  // The ports, the tags and the function are forgotten and must be set again for the next job. The
  // format and the parameters of the engine stay.
  engine->input.kind = engine->mapInput.kind = engine->output.kind = engine->mapOutput.kind = Port::kNone;
  for (tvk_vyn_Exif& list : engine->exif) tvk_vyn_Exif_clear(&list);
  engine->job = {};
  return result;
}
