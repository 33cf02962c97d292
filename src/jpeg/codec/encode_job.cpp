// Encoding the caller's image: its thumbnail first, and again at a lower quality if a size is exceeded.
#include "jpeg/codec/engine.h"
#include "jpeg/support/conversions.h"
#include "jpeg/support/runtime.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// Taken off the thumbnail's quality after each attempt that is too long, down to 1: from 80, the
// next attempts run at 54, 28, 2 and 1.
constexpr int32_t kThumbnailQualityStep = 26;

bool isThumbnailOnly(const Engine& engine) { return engine.job.function == TARVEK_JPEG_ENCODE_THUMBNAIL; }
tvk_Point sizeOf(const tvk_vyn_Image& image) { return {image.width, image.height}; }

tvk_Result checkInput(const Engine& engine) {
  const tvk_vyn_Image& image = engine.inputImage;
  if (isEmpty(boundsOf(image)) || std::max(image.width, image.height) > kLargestSide) return TVK_BAD_ARGUMENT;
  if (image.format != engine.format) return TVK_BAD_STATE;
  return fetchKernelFor(engine.format) ? TVK_OK : TVK_UNSUPPORTED;
}

tvk_Result fetchMakerNote(Engine& engine) {
  const tarvek_JpegEngine_Callback& host = engine.env.callbacks;
  if (!host.getMakerNote) return TVK_BAD_STATE;
  uint8_t* buffer = allocateZeroedArray<uint8_t>(kMaxSegmentLength);
  if (!buffer) return TVK_OUT_OF_MEMORY;
  int32_t offset = 0, size = kMaxSegmentLength;
  tvk_vyn_Exif_getMakerNoteOffset(engine.exif, &offset);
  host.getMakerNote(host.context, offset, buffer, &size);
  const tvk_Result result = tvk_vyn_Exif_setReEntry(engine.exif, TARVEK_EXIF_IFD_EXIF, TARVEK_EXIF_UNDEFINED,
                                                    TARVEK_EXIF_TAG_MAKER_NOTE, buffer, size);
  free(buffer);
  return result;
}

tvk_Result scaleInto(tvk_vyn_Image& dst, const tvk_vyn_Image& src, int32_t scale, tvk_Point originQ15) {
  const tvk_Rect bounds = boundsOf(dst);
  if (scale > kQ15One) {
    tvk_vyn_ImageSizeExpander expander;
    tvk_vyn_construct_ImageSizeExpander(&expander, dst.env);
    tvk_vyn_ImageSizeExpander_init(&expander, src.format, TARVEK_JPEG_NEAREST, 0);
    expander.validWidth = src.width;
    expander.validHeight = src.height;
    return tvk_vyn_ImageSizeExpander_expand(&expander, &dst, &src, &bounds, scale, originQ15.x, originQ15.y, 0);
  }
  constexpr int32_t kLead = 4095;  // keeps rounding from pushing the picture into the next pixel
  // A reduced picture starts a little before its origin, but not before 0: a border of 8 pixels is
  // 262144 and becomes 258049, while an origin of 0 stays 0.
  const int32_t lead = scale < kQ15One ? kLead : 0;
  tvk_vyn_ImageSizeReducer reducer;
  tvk_vyn_construct_ImageSizeReducer(&reducer, dst.env);
  reducer.validWidth = src.width;
  reducer.validHeight = src.height;
  tvk_Result result = tvk_vyn_ImageSizeReducer_init(&reducer, src.format, dst.width, 0);
  if (result == TVK_OK)
    result = tvk_vyn_ImageSizeReducer_reduce(&reducer, &dst, &src, &bounds, scale, std::max(originQ15.x - lead, 0),
                                             std::max(originQ15.y - lead, 0), 0);
  tvk_vyn_destruct_ImageSizeReducer(&reducer);
  return result;
}

// A thumbnailBox whose x is 0 asks for the full DCF size with the picture centred on black.
// Another box is a limit, and the thumbnail takes the picture's proportions within it. The result
// stays in workImages[0], where openFrame and writeStep read it.
tvk_Result makeThumbnail(Engine& engine) {
  const tvk_vyn_Image& source = engine.inputImage;
  tvk_vyn_Image& thumbnail = engine.workImages[0];
  const bool isBordered = engine.job.thumbnailBox.x == 0;
  tvk_Point size = isBordered ? kDcfThumbnailSize : engine.job.thumbnailBox, origin = {};
  const auto fit = [](int32_t box, int32_t side) { return (box * kQ15One + side / 2) / side; };
  // The smaller ratio wins, so that both sides fit. A 1600 by 1000 source in a 160 by 120 box
  // gives 3277 and 3932; at 3277 the picture is 160 by 100. The floor can make it larger than the
  // box.
  const int32_t scale = std::max(std::min(fit(size.x, source.width), fit(size.y, source.height)), kSmallestReducerStep);
  if (isBordered) {
    const auto border = [=](int32_t box, int32_t side) { return (box - (side * scale >> kQ15Shift)) / 2 * kQ15One; };
    origin = {border(size.x, source.width), border(size.y, source.height)};
  } else {
    const auto scaled = [=](int32_t box, int32_t side) {
      // The lower limit keeps a flat picture from vanishing: 5 rows at scale 2621 come to 13105,
      // which rounds to 0. The upper one matters when the scale was raised to its floor.
      return std::clamp((side * scale + kQ15Half) >> kQ15Shift, 1, box);
    };
    size = {scaled(size.x, source.width), scaled(size.y, source.height)};
  }
  if (const tvk_Result result = tvk_vyn_Image_init(&thumbnail, size.x, size.y, nullptr, engine.format)) return result;
  if (size == sizeOf(source)) return tvk_vyn_Image_copy(&thumbnail, &source);
  fillWithBlack(thumbnail);
  return scaleInto(thumbnail, source, scale, origin);
}

// Writes the header of the thumbnail or of the main image.
tvk_Result openFrame(Engine& engine, bool ofThumbnail, int32_t quality, tvk_vyn_OStream* stream, tvk_vyn_JpegMap* map) {
  tvk_vyn_JpegEnc* encoder = &engine.encoder;
  encoder->exifLists[0] = writesExif(engine) ? engine.exif : nullptr;
  if (!ofThumbnail) {
    beginFrame(engine, engine.format, sizeOf(engine.inputImage), quality);
    // Has to follow beginFrame, which clears the flag. The thumbnail's header has already put the
    // start marker and the Exif into the output, so the main header must leave them out.
    encoder->headerWritten = engine.job.thumbnail != ThumbnailState::kNone;
    return tvk_vyn_JpegEnc_header(encoder, stream, map);
  }
  // The thumbnail has its own quality; the quality argument applies to the main image alone.
  beginFrame(engine, engine.format, sizeOf(engine.workImages[0]), engine.job.thumbnailQuality);
  return isThumbnailOnly(engine) ? tvk_vyn_JpegEnc_headerWithThumb2(encoder, stream, nullptr)
                                 : tvk_vyn_JpegEnc_headerWithThumb(encoder, stream, nullptr);
}

// Codes a sample of the MCUs into a counting stream, scales up what follows the header, and adds
// the sum to size. A 600-byte header and 12800 bytes from 128 of 4800 MCUs add 600 + 12800 * 4800
// / 128 = 480600. DC differences run from sample to sample, not between neighbours, so the figure
// is approximate.
tvk_Result addEstimate(Engine& engine, bool ofThumbnail, int32_t quality, int32_t& size) {
  tvk_vyn_JpegEnc* encoder = &engine.encoder;
  CountingStream counter;
  // The whole header is produced, so the host's getAppSegment may be called again for each
  // estimate of the main image.
  tvk_Result result = openFrame(engine, ofThumbnail, quality, &counter, nullptr);
  const int32_t header = counter.position;
  const Sampling sampling({encoder->mcuColumns, encoder->mcuRows});
  for (int32_t index = 0; index < sampling.count; ++index) {
    const tvk_Point mcu = sampling.at(index);
    result |= tvk_vyn_JpegEnc_writeMCU(encoder, ofThumbnail ? engine.workImages : &engine.inputImage,
                                       mcu.x * encoder->mcuWidth, mcu.y * encoder->mcuHeight);
  }
  // Flushes the last bits into the count, and detaches the encoder from the local counter. The
  // cleared stream also tells writeStep that no frame is open.
  tvk_vyn_JpegEnc_end(encoder);
  size = saturateToInt32(int64_t{size} + header + int64_t{counter.position - header} * sampling.total / sampling.count);
  return result;
}

// A thumbnail that is asked for has been made.
tvk_Result estimate(Engine& engine, int32_t quality, int32_t& size) {
  size = 0;
  const tvk_Result result =
      engine.job.thumbnail != ThumbnailState::kNone ? addEstimate(engine, true, quality, size) : TVK_OK;
  return result | addEstimate(engine, false, quality, size);
}

tvk_Result chooseQuality(Engine& engine) {
  if (engine.encodeParam.targetSize == 0 || isThumbnailOnly(engine)) return TVK_OK;
  TrialSizes sizes;
  for (size_t trial = 0; trial < sizes.size(); ++trial) {
    if (const tvk_Result result = estimate(engine, kTrialQualities[trial], sizes[trial])) return result;
  }
  engine.encodeParam.quality = engine.sizeTable.chooseQuality(sizes, engine.encodeParam.targetSize);
  return TVK_OK;
}

tvk_Result setUp(Engine& engine) {
  Job& job = engine.job;
  if (const tvk_Result result = checkInput(engine)) return result;
  if (const tvk_Result result = openOutputs(engine)) return result;
  if (job.thumbnail == ThumbnailState::kPending) {
    tvk_Result result = makeThumbnail(engine);
    // The sizes must be in the Exif before a header is written, and chooseQuality may already
    // write one to count it.
    if (result == TVK_OK && writesExif(engine)) {
      result = tvk_vyn_Exif_setReEntry(engine.exif, TARVEK_EXIF_IFD_THUMBNAIL, TARVEK_EXIF_LONG, kImageWidthTag,
                                       &engine.workImages[0].width, 1);
      result |= tvk_vyn_Exif_setReEntry(engine.exif, TARVEK_EXIF_IFD_THUMBNAIL, TARVEK_EXIF_LONG, kImageHeightTag,
                                        &engine.workImages[0].height, 1);
    }
    if (result != TVK_OK) return result;
  }
  return chooseQuality(engine);
}

// One step of the frame that is due, which is opened if need be.
tvk_Result writeStep(Engine& engine, bool ofThumbnail) {
  Job& job = engine.job;
  tvk_vyn_JpegEnc* encoder = &engine.encoder;
  // Ending a frame clears the stream, so null means that the frame due is new or is being
  // repeated.
  if (!encoder->stream) {
    tvk_vyn_JpegMap* map = engine.mapOutput.stream ? &engine.outputMap : nullptr;
    if (const tvk_Result result = openFrame(engine, ofThumbnail, engine.encodeParam.quality, engine.output.stream, map))
      return result;
    planSteps(job, encoder->mcuColumns * encoder->mcuRows);
    // More than one frame may have to be coded, so a step of this one counts for half.
    if (job.thumbnail != ThumbnailState::kNone || engine.encodeParam.targetSize > 0) job.progressStep /= 2;
  }
  const tvk_vyn_Image* image = ofThumbnail ? engine.workImages : &engine.inputImage;
  for (int32_t mcu = 0; mcu < job.unitsPerStep && encoder->mcuY < encoder->mcuRows; ++mcu) {
    if (const tvk_Result result = tvk_vyn_JpegEnc_writeMCU(encoder, image, encoder->mcuX * encoder->mcuWidth,
                                                           encoder->mcuY * encoder->mcuHeight))
      return result;
  }
  job.progress += job.progressStep;
  return encoder->mcuY < encoder->mcuRows ? TVK_IN_PROGRESS : TVK_OK;
}

// TVK_IN_PROGRESS means either that MCUs are left or that the whole thumbnail is to be written
// again at a lower quality, because its Exif segment would be too long.
tvk_Result stepThumbnail(Engine& engine) {
  constexpr int32_t kMarkerBytes = 4;  // SOI and the segment's own
  Job& job = engine.job;
  if (const tvk_Result result = writeStep(engine, true)) return result;
  tvk_vyn_JpegEnc_end(&engine.encoder);
  const int32_t size = tell(*engine.output.stream);
  if (size <= kMaxSegmentLength) {
    job.thumbnail = ThumbnailState::kWritten;
    // The length of the segment around the thumbnail is known only now: with 40000 bytes written,
    // the Exif is told 39996.
    if (writesExif(engine))
      tvk_vyn_Exif_updateSize(engine.exif, engine.output.stream, size - kMarkerBytes, job.exifByteOrder);
    return TVK_OK;
  }
  if (job.thumbnailQuality == 1) return TVK_BAD_DATA;
  job.thumbnailQuality = std::max(job.thumbnailQuality - kThumbnailQualityStep, 1);
  // The state stays pending, so the next step opens the thumbnail again. A smaller one leaves the
  // main image more of the target, hence the new choice of quality.
  const tvk_Result result = engine.output.open(&engine.env) | chooseQuality(engine);
  return result == TVK_OK ? TVK_IN_PROGRESS : result;
}

}  // namespace

namespace tvk::jpeg {

// Reports each write as complete but keeps just its length. self points at this very object, so a
// CountingStream must not be copied or moved.
CountingStream::CountingStream() : tvk_vyn_OStream{.self = this} {
  tell = [](void* counter) { return static_cast<CountingStream*>(counter)->position; };
  write = [](void* counter, const void*, int32_t count) {
    int32_t& length = static_cast<CountingStream*>(counter)->position;
    length = saturateToInt32(int64_t{length} + count);
    return count;
  };
}

// Lays the samples on a square lattice. One MCU in 11 is taken, but at least 5 and at most 128,
// and never more than there are: 300 MCUs give 27 samples, 30 give 5, and 3 give 3.
Sampling::Sampling(tvk_Point mcuGrid) : grid(mcuGrid), total(grid.x * grid.y) {
  constexpr int32_t kOneIn = 11, kFewest = 5, kMost = 128;
  count = std::min(std::clamp(total / kOneIn, kFewest, kMost), total);
  // The pitch is the square root of the MCUs per sample, in sixteenths of an MCU: 4800 MCUs and
  // 128 samples give isqrt(9600) = 97, about 6 MCUs.
  stepQ4 = tvk_vyn_isqrt(static_cast<int32_t>((int64_t{total} << 8) / count));
}

tvk_Point Sampling::at(int32_t index) const {
  const int32_t perRow = grid.x * 16 / stepQ4 + 1;
  const auto place = [this](int32_t sample, int32_t size) {
    // Half a pitch centres each sample in its cell, and the limit keeps it on the grid. On 80 by
    // 60 MCUs at pitch 97 a row has 14 samples; the last would fall on column 81 and is held to
    // 79.
    return std::min(sample * stepQ4 / 16 + stepQ4 / 32, size - 1);
  };
  return {place(index % perRow, grid.x), place(index / perRow, grid.y)};
}

tvk_Result openOutputs(Engine& engine) {
  return engine.output.openIfChanged(&engine.env) | engine.mapOutput.openIfChanged(&engine.env);
}

tvk_Result beginFrame(Engine& engine, int32_t format, tvk_Point size, int32_t quality) {
  const tarvek_JpegEngine_EncodeParam& param = engine.encodeParam;
  engine.encoder.exifByteOrder = engine.job.exifByteOrder;
  return tvk_vyn_JpegEnc_begin(&engine.encoder, format, size.x, size.y, param.mcuWidth, param.mcuHeight,
                               param.components, quality, engine.job.appSegmentCount);
}

tvk_Result writeFrameHeader(Engine& engine) {
  return tvk_vyn_JpegEnc_header(&engine.encoder, engine.output.stream,
                                engine.mapOutput.stream ? &engine.outputMap : nullptr);
}

// TVK_IN_PROGRESS means that the size passed the target and the output is open again for another
// attempt, at the quality now in encodeParam. A transcode is not repeated and quality 1 cannot
// drop, so those end in TVK_BAD_DATA, with the output finished all the same.
tvk_Result finishFrame(Engine& engine) {
  tarvek_JpegEngine_EncodeParam& param = engine.encodeParam;
  tvk_vyn_JpegEnc_end(&engine.encoder);
  const int32_t size = tell(*engine.output.stream);
  const bool isTooLarge = param.targetSize > 0 && size > param.targetSize;
  if (isTooLarge && param.quality > 1 && kindOf(engine) != JobKind::kTranscode) {
    param.quality = engine.sizeTable.lowerQuality(param.quality, size, param.targetSize);
    const tvk_Result result = engine.output.open(&engine.env);
    return result == TVK_OK ? TVK_IN_PROGRESS : result;
  }
  tvk_Result result = engine.output.finish() | (isTooLarge ? TVK_BAD_DATA : TVK_OK);
  if (tvk_vyn_OStream* mapStream = engine.mapOutput.stream) {
    result |= tvk_vyn_JpegMap_write(&engine.outputMap, mapStream);
    engine.mapOutput.finish();
    // Looked at after finish, so that a failure during it counts too.
    if (mapStream->failed) result |= TVK_BAD_DATA;
  }
  return result;
}

tvk_Result startEncode(Engine& engine) {
  Job& job = engine.job;
  if (const tvk_Result result = job.hasMakerNote ? fetchMakerNote(engine) : TVK_OK) return result;
  job.stage = Stage::kStarted;
  // A box with a width turns the black border off, so a thumbnail that is itself the output keeps
  // the picture's shape.
  if (isThumbnailOnly(engine)) job.thumbnailBox = kDcfThumbnailSize;
  // An embedded thumbnail lives inside the Exif, so without Exif there is none.
  if (!writesExif(engine)) job.thumbnail = isThumbnailOnly(engine) ? ThumbnailState::kPending : ThumbnailState::kNone;
  return openOutputs(engine);
}

tvk_Result stepEncode(Engine& engine, bool first) {
  Job& job = engine.job;
  if (const tvk_Result result = first ? setUp(engine) : TVK_OK) return result;
  if (job.thumbnail == ThumbnailState::kPending) {
    // TVK_IN_PROGRESS returns here as well as errors. Once the thumbnail is complete, the same
    // call goes on to the main image.
    if (const tvk_Result result = stepThumbnail(engine)) return result;
    if (isThumbnailOnly(engine)) return engine.output.finish();
  }
  if (const tvk_Result result = writeStep(engine, false)) return result;
  const tvk_Result result = finishFrame(engine);
  // The new attempt needs the thumbnail in the output again. Its pixels are still in
  // workImages[0], so setUp need not be repeated.
  if (result == TVK_IN_PROGRESS && job.thumbnail == ThumbnailState::kWritten) job.thumbnail = ThumbnailState::kPending;
  return result;
}

}  // namespace tvk::jpeg

// Estimates at the quality that is set, without regard to targetSize. A thumbnail that is wanted
// is made anew in the work image that the encode also uses.
tvk_Result tarvek_JpegEngine_getExpectedOutputSize(tarvek_JpegEngine* handle, int32_t* size) {
  Engine* engine = engineOf(handle);
  if (!engine || !size) return TVK_BAD_ARGUMENT;
  // These have the encoder or the work images in use.
  if (engine->job.stage == Stage::kRunning || (!isBeforeStart(*engine) && kindOf(*engine) != JobKind::kEncode))
    return TVK_BAD_STATE;
  tvk_Result result = checkInput(*engine);
  if (result == TVK_OK && engine->job.thumbnail != ThumbnailState::kNone) result = makeThumbnail(*engine);
  return result == TVK_OK ? estimate(*engine, engine->encodeParam.quality, *size) : result;
}
