// Re-encoding: the source is decoded again for every strip of the output, so that neither is ever held whole.
#include "jpeg/codec/engine.h"
#include "jpeg/support/conversions.h"
#include "jpeg/support/turned_frame.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// Rows of output that one step decodes and encodes: two rows of MCUs that are 8 high, or one of
// 16.
constexpr int32_t kStripRows = 16;

// Q15 product rounded to nearest, halves up: 101 pixels at scale 16384 (one half) give 51.
constexpr int64_t scaled(int64_t length, int32_t scale) { return (length * scale + kQ15Half) >> kQ15Shift; }
// Whether the turn reverses the frame's x axis, or y axis below, so that distances count from its
// far side.
constexpr bool mirrorsX(int32_t rotation) { return rotation == 1 || rotation == 2; }
constexpr bool mirrorsY(int32_t rotation) { return rotation >= 2; }

// The frame position of source pixel 0 that centres [begin, end). Halves round towards the output's top left.
int64_t centredOrigin(int32_t frame, int32_t side, int32_t begin, int32_t end, int32_t scale, bool mirrored) {
  // A region [0, 200) at a quarter scale is 50 long; in a frame of 101 the margin is 50 - 25 = 25.
  // Unmirrored it starts at 25, mirrored at 101 - 25 - 50 = 26, which leaves the 25 on the side
  // that becomes the output's left or top.
  const int64_t margin = frame / 2 - scaled(end - begin, scale) / 2;
  if (!mirrored) return margin - (int64_t{begin} * scale >> kQ15Shift);
  // A region that reaches the picture's edge uses the rounded length, as drawWindow does for the
  // far edge, so that both agree to the pixel.
  return frame - margin - (end == side ? scaled(side, scale) : int64_t{end} * scale >> kQ15Shift);
}

// Fills `window` with the output's pixels from (left, top) on; black where the picture is not.
tvk_Result drawWindow(Engine& engine, tvk_vyn_Image& window, int32_t left, int32_t top) {
  // `place` holds the picture's origin in the frame of the whole output before turning; the steps
  // below move it into the frame of this window alone.
  const Placement& place = engine.job.placement;
  const int32_t rotation = engine.decodeParam.rotation;
  const tvk_Point size = engine.job.reencodeSize, frame = turnedExtent(window.width, window.height, rotation);
  const tvk_Point before = turnedExtent(left, top, rotation);
  const tvk_Point after = turnedExtent(size.x - left - window.width, size.y - top - window.height, rotation);
  // On a mirrored axis the frame starts at the output's far end, so what lies after the window is
  // taken off. At rotation 2, the top 16 rows of 100 have 84 after them and show frame rows 84 to
  // 99.
  const int64_t x = place.x - (mirrorsX(rotation) ? after.x : before.x);
  const int64_t y = place.y - (mirrorsY(rotation) ? after.y : before.y);
  const tvk_Rect picture = {saturateToInt32(x), saturateToInt32(y),
                            saturateToInt32(x + scaled(engine.decoder.width, place.scale.x)),
                            saturateToInt32(y + scaled(engine.decoder.height, place.scale.y))};
  const tvk_Rect clip = intersection(picture, {0, 0, frame.x, frame.y});
  // Comes before the test for an empty clip, so a window wholly outside the picture is finished
  // without any decoding.
  fillWithBlack(window);
  if (isEmpty(clip)) return TVK_OK;

  // Each window decodes the source from its first byte, headers included, because the previous
  // window left the stream and the decoder further on.
  seek(*engine.input.stream, 0);
  tvk_Result result = tvk_vyn_JpegDec_header(&engine.decoder, engine.input.stream);
  if (result == TVK_OK) result = tvk_vyn_JpegDec_moveToScanHead(&engine.decoder);
  if (result == TVK_OK)
    result = tvk_vyn_JpegDrawer_beginForReencode(&engine.drawer, window.width, window.height, &engine.decoder,
                                                 place.scale.x, place.scale.y, x * kQ15One, y * kQ15One, &clip);
  while (result == TVK_OK && engine.drawer.progress < kDone) result = tvk_vyn_JpegDrawer_run(&engine.drawer, &window);
  return result;
}

// Encodes a few MCUs of the picture, side by side, at each of the trial qualities.
tvk_Result chooseQuality(Engine& engine) {
  tvk_vyn_JpegEnc* encoder = &engine.encoder;
  const tvk_Point size = engine.job.reencodeSize, scale = engine.job.placement.scale;
  // The picture's size in the output, after scaling and turning.
  const tvk_Point whole =
      turnedExtent(saturateToInt32(scaled(engine.decoder.width, scale.x)),
                   saturateToInt32(scaled(engine.decoder.height, scale.y)), engine.decodeParam.rotation);
  // Samples come only from the part of the output that the picture can cover, centred; black
  // borders would make the estimate too small.
  const tvk_Point covered = {std::min(whole.x, size.x), std::min(whole.y, size.y)};
  const tvk_Point mcu = {encoder->mcuWidth, encoder->mcuHeight};
  // At least one MCU each way, even if the picture is smaller than that.
  const Sampling sampling({std::max(covered.x / mcu.x, 1), std::max(covered.y / mcu.y, 1)});

  OwnedImage trial(&engine.env), sample(&engine.env);
  // `trial` is a row of the sampled MCUs, one MCU high; `sample` holds one of them while it is
  // drawn.
  tvk_Result result = tvk_vyn_Image_init(&trial, sampling.count * mcu.x, mcu.y, nullptr, engine.format) |
                      tvk_vyn_Image_init(&sample, mcu.x, mcu.y, nullptr, engine.format);
  const tvk_Rect bounds = boundsOf(sample);
  for (int32_t index = 0; index < sampling.count && result == TVK_OK; ++index) {
    const tvk_Point at = sampling.at(index);
    result =
        drawWindow(engine, sample, (size.x - covered.x) / 2 + at.x * mcu.x, (size.y - covered.y) / 2 + at.y * mcu.y);
    tvk_vyn_Image_partialCopy(&trial, &sample, index * mcu.x, 0, &bounds);
  }
  if (result != TVK_OK) return result;

  TrialSizes sizes;
  for (size_t attempt = 0; attempt < sizes.size(); ++attempt) {
    CountingStream counter;
    // The same pixels are encoded afresh for each quality, into a stream that serves to count
    // bytes.
    beginFrame(engine, engine.format, {trial.width, trial.height}, kTrialQualities[attempt]);
    result |= tvk_vyn_JpegEnc_header(encoder, &counter, nullptr);
    // The header is measured apart, since it occurs once however many MCUs there are.
    const int32_t header = counter.position;
    for (int32_t index = 0; index < sampling.count; ++index)
      tvk_vyn_JpegEnc_writeMCU(encoder, &trial, index * mcu.x, 0);
    tvk_vyn_JpegEnc_end(encoder);
    // With a header of 600 bytes, 1400 bytes in all and 50 MCUs for each sampled one, the estimate
    // is 800 * 50 + 600 = 40600. The ratio is a whole number, rounded down.
    sizes[attempt] = saturateToInt32(int64_t{sampling.total / sampling.count} * (counter.position - header) + header);
  }
  // Replaces the caller's quality; stepReencode begins the real frame with it.
  engine.encodeParam.quality = engine.sizeTable.chooseQuality(sizes, engine.encodeParam.targetSize);
  return result;
}

// Runs once, in the first step. The order counts: the frame is begun and the scale and origin are
// set before chooseQuality, which reads the encoder's MCU size and draws windows.
tvk_Result setUp(Engine& engine) {
  const tvk_vyn_JpegDec& decoder = engine.decoder;
  const int32_t rotation = engine.decodeParam.rotation;
  const tvk_Point size = engine.reencodeSize.x > 0 ? engine.reencodeSize : tvk_Point{decoder.width, decoder.height};
  Placement& place = engine.job.placement;
  engine.job.reencodeSize = size;
  // Re-encoding applies neither sharpening nor a tone curve.
  engine.env.sharpness = engine.env.curveStrength = 0;
  engine.encoder.exifLists[0] = nullptr;

  tvk_Result result = beginFrame(engine, engine.format, size, engine.encodeParam.quality);
  if (result == TVK_OK) result = chooseScale(engine, size, place);
  // One strip is all that is held of the output's pixels.
  if (result == TVK_OK) result = tvk_vyn_Image_init(engine.workImages, size.x, kStripRows, nullptr, engine.format);
  if (result == TVK_OK) result = prepareDrawer(engine, 0);
  if (result == TVK_OK) result = openOutputs(engine);
  if (result != TVK_OK) return result;
  // The output's extent as it is before the turn, the space in which the region is centred.
  const tvk_Point frame = turnedExtent(size.x, size.y, rotation);
  place.x =
      centredOrigin(frame.x, decoder.width, place.region.left, place.region.right, place.scale.x, mirrorsX(rotation));
  place.y =
      centredOrigin(frame.y, decoder.height, place.region.top, place.region.bottom, place.scale.y, mirrorsY(rotation));
  return engine.encodeParam.targetSize > 0 ? chooseQuality(engine) : TVK_OK;
}

}  // namespace

tvk_Result tvk::jpeg::startReencode(Engine& engine) {
  if (const tvk_Result result = openSource(engine, false)) return result;
  if (const tvk_Result result = openOutputs(engine)) return result;
  // The drawer paints the strips in this format and the encoder reads them in it.
  engine.format = kYuv444Yuv;
  engine.job.stage = Stage::kStarted;
  return TVK_OK;
}

// Makes one strip per call and returns TVK_IN_PROGRESS until the last row of MCUs is written or
// the output is lost. The encoder's own MCU position is the only record of how far the frame has
// come.
tvk_Result tvk::jpeg::stepReencode(Engine& engine, bool first) {
  tvk_vyn_JpegEnc& encoder = engine.encoder;
  if (const tvk_Result result = first ? setUp(engine) : TVK_OK) return result;
  // Without a stream the encoder has no frame under way, so one starts here at the current
  // quality.
  if (!encoder.stream) {
    beginFrame(engine, engine.format, engine.job.reencodeSize, engine.encodeParam.quality);
    if (const tvk_Result result = writeFrameHeader(engine)) return result;
  }

  const int32_t top = encoder.mcuY * encoder.mcuHeight;
  // A copy of the image's description over the same pixels, so that the last strip can be shorter
  // while the work image keeps its height. An output of 100 rows ends with a strip of 4, from row
  // 96.
  tvk_vyn_Image strip = engine.workImages[0];
  strip.height = strip.allocatedHeight = std::min(kStripRows, encoder.height - top);
  tvk_Result result = drawWindow(engine, strip, 0, top);
  // writeMCU moves the encoder on, and the loop ends once the next MCU row starts below the strip.
  while (result == TVK_OK && encoder.mcuY * encoder.mcuHeight < top + strip.height) {
    result = tvk_vyn_JpegEnc_writeMCU(&encoder, &strip, encoder.mcuX * encoder.mcuWidth,
                                      encoder.mcuY * encoder.mcuHeight - top);
  }
  if (result != TVK_OK) return result;
  engine.job.progress = encoder.mcuY * kDone / encoder.mcuRows;
  // Without a target size nothing writes the frame again, so an output that has failed fails the job whatever rows
  // follow: they are not encoded.
  const bool isLost = engine.output.stream->failed && engine.encodeParam.targetSize <= 0;
  if (encoder.mcuY < encoder.mcuRows && !isLost) return TVK_IN_PROGRESS;
  engine.job.progress /= 2;  // shows only if the frame is written again
  return finishFrame(engine);
}
