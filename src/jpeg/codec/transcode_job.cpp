// Turning a JPEG without loss: its quantised coefficients are read, turned, and written with the same tables.
#include "jpeg/codec/engine.h"
#include "jpeg/support/turned_frame.h"

namespace {

using namespace tvk;
using namespace tvk::jpeg;

// Progress stands at 1024 once prepared, at 1024 + 15360 = 16384 once all is read, and at 1024 + 2
// * 15360 = 31744 once all is written.
constexpr int32_t kPrepareProgress = 1024;
constexpr int32_t kPhaseProgress = 15360;

// The encoder has MCUs of at most 2 x 2 luma blocks and one block of each chroma, and one table of bytes for each kind.
tvk_Result checkEncodable(const tvk_vyn_JpegDec& decoder) {
  for (int32_t index = 0; index < decoder.componentCount; ++index) {
    const FrameComponent& component = decoder.components[index];
    if (std::max(component.blocksAcross, component.blocksDown) > (index == 0 ? 2 : 1)) return TVK_UNSUPPORTED;
    const int32_t* own = decoder.quantisers[component.quantiserTableId];
    // The first component is held against its own table and later ones against the second
    // component's, because chroma is written with one table. A third component with different
    // values could not be kept without loss.
    const int32_t* written = decoder.quantisers[decoder.components[std::min(index, 1)].quantiserTableId];
    for (int32_t i = 0; i < kBlockSize; ++i) {
      if (own[i] < 1) return TVK_BAD_DATA;
      if (own[i] > kLargestQuantiser || own[i] != written[i]) return TVK_UNSUPPORTED;
    }
  }
  return TVK_OK;
}

// The rotation is the one at start, for which the coefficient images are made.
tvk_Result prepare(Engine& engine) {
  tvk_vyn_JpegDec& decoder = engine.decoder;
  const int32_t rotation = engine.decodeParam.rotation;
  if (const tvk_Result result = checkEncodable(decoder)) return result;
  if (const tvk_Result result = relinkWithoutThumbnail(engine.exif)) return result;
  engine.encoder.exifLists[0] = engine.exif[0].count > 0 ? engine.exif : nullptr;

  for (int32_t index = 0; index < decoder.componentCount; ++index) {
    const FrameComponent& component = decoder.components[index];
    // Integer division counts whole MCUs and drops a partial one: 100 pixels with MCUs 16 wide and
    // 2 blocks across give 6 * 2 = 12 blocks.
    const tvk_Point blocks = turnedExtent(decoder.width / decoder.mcuWidth * component.blocksAcross,
                                          decoder.height / decoder.mcuHeight * component.blocksDown, rotation);
    // One row of this image holds one row of blocks, 64 coefficients for each block, so 12 blocks
    // make a width of 768. beginWriting divides by the block side to get back to 96 pixels.
    if (const tvk_Result result =
            tvk_vyn_Image_init(&engine.workImages[index], blocks.x * kBlockSize, blocks.y, nullptr, kInt32))
      return result;
    for (int32_t i = 0; index < kTableKinds && i < kBlockSize; ++i) {
      // Mirrors the index about the diagonal: entry 10, in row 1 and column 2, comes from 2 * 8 +
      // 1 = 17. A turn that swaps the axes swaps the frequencies too, and each must keep its own
      // divisor.
      const int32_t transposed = i % kBlockSide * kBlockSide + i / kBlockSide;
      engine.encoder.quantisers[index][i] =
          decoder.quantisers[component.quantiserTableId][swapsAxes(rotation) ? transposed : i];
    }
  }
  engine.encoder.tablesPreset = true;
  const tvk_Point mcu = turnedExtent(decoder.mcuWidth, decoder.mcuHeight, rotation);
  engine.encodeParam.mcuWidth = mcu.x;
  engine.encodeParam.mcuHeight = mcu.y;
  engine.encodeParam.components = decoder.componentCount;
  return tvk_vyn_JpegDec_begin(&decoder, kNoFormat, 0, rotation);
}

// Runs in the first write step, when all rows have been read. The encoder's size comes from the
// luma coefficient image, whose extent is already turned.
tvk_Result beginWriting(Engine& engine) {
  const tvk_vyn_JpegDec& decoder = engine.decoder;
  const tvk_vyn_Image& luma = engine.workImages[0];
  const tvk_Point mcu = turnedExtent(decoder.mcuWidth, decoder.mcuHeight, decoder.rotation);
  if (const tvk_Result result = engine.output.open(&engine.env)) return result;
  engine.encoder.exifByteOrder = engine.job.exifByteOrder;
  tvk_vyn_JpegEnc_begin(&engine.encoder, kInt32, luma.width / kBlockSide, luma.height * kBlockSide, mcu.x, mcu.y,
                        decoder.componentCount, kBestQuality, 0);
  // Replans the job: reading counted MCU rows, but from here on a unit is one MCU.
  planSteps(engine.job, engine.encoder.mcuColumns * engine.encoder.mcuRows);
  return tvk_vyn_JpegEnc_header(&engine.encoder, engine.output.stream, nullptr);
}

tvk_Result readStep(Engine& engine) {
  Job& job = engine.job;
  tvk_vyn_JpegDec& decoder = engine.decoder;
  // Refuses a source whose luma came out without a single block, before any row is read.
  if (isEmpty(boundsOf(engine.workImages[0]))) return TVK_BAD_DATA;
  for (int32_t row = 0; row < job.unitsPerStep && decoder.mcuY < decoder.mcuRows; ++row) {
    if (const tvk_Result result = tvk_vyn_JpegDec_readDCTCoeffMCUScanline(&decoder, engine.workImages, 0, 0))
      return result;
  }
  // With 5 of 10 rows read this is 1024 + 5 * 15360 / 10 = 8704.
  job.progress = kPrepareProgress + decoder.mcuY * kPhaseProgress / decoder.mcuRows;
  if (decoder.mcuY == decoder.mcuRows) job.phase = TranscodePhase::kWrite;
  return TVK_OK;
}

tvk_Result writeStep(Engine& engine) {
  Job& job = engine.job;
  tvk_vyn_JpegEnc& encoder = engine.encoder;
  if (const tvk_Result result = encoder.stream ? TVK_OK : beginWriting(engine)) return result;
  for (int32_t mcu = 0; mcu < job.unitsPerStep && encoder.mcuY < encoder.mcuRows; ++mcu) {
    if (const tvk_Result result =
            tvk_vyn_JpegEnc_writeMCUDCTCoeff(&encoder, engine.workImages, encoder.mcuX, encoder.mcuY))
      return result;
  }
  if (encoder.mcuY < encoder.mcuRows) {
    // Each step adds its share, also one that ends inside an MCU row.
    const int32_t steps = (encoder.mcuY * encoder.mcuColumns + encoder.mcuX) / job.unitsPerStep;
    // The cap keeps progress from passing 31744, the value set at the end.
    const int32_t share = std::min(1 + steps * job.progressStep, kDone);
    job.progress = kPrepareProgress + kPhaseProgress + share * kPhaseProgress / kDone;
    return TVK_OK;
  }
  job.progress = kPrepareProgress + 2 * kPhaseProgress;
  // Set before finishFrame, so that stepTranscode can still turn the phase into kFailed if that
  // call fails.
  job.phase = TranscodePhase::kComplete;
  return finishFrame(engine);
}

}  // namespace

tvk_Result tvk::jpeg::startTranscode(Engine& engine) {
  engine.decoder.coefficientMode = 1;
  if (const tvk_Result result = openSource(engine, true)) {
    for (tvk_vyn_Exif& list : engine.exif) tvk_vyn_Exif_clear(&list);
    return result;
  }
  engine.format = kInt32;
  // Set before prepare, so a job that fails there counts as started, with its phase at kFailed.
  engine.job.stage = Stage::kStarted;
  const tvk_Result result = prepare(engine);
  if (result != TVK_OK) engine.job.phase = TranscodePhase::kFailed;
  return result;
}

// The call in which a phase fails still reports progress; the failure shows from the next one on.
tvk_Result tvk::jpeg::stepTranscode(Engine& engine) {
  Job& job = engine.job;
  switch (job.phase) {
    case TranscodePhase::kPrepare:
      planSteps(job, engine.decoder.mcuRows);
      job.progress = kPrepareProgress;
      job.phase = TranscodePhase::kRead;
      break;
    case TranscodePhase::kRead: job.failure = readStep(engine); break;
    case TranscodePhase::kWrite: job.failure = writeStep(engine); break;
    case TranscodePhase::kComplete: return TVK_OK;
    case TranscodePhase::kFailed:
      // A failed output stream outranks the stored failure.
      return engine.output.stream && engine.output.stream->failed ? TVK_BAD_DATA : job.failure;
  }
  if (job.failure != TVK_OK) job.phase = TranscodePhase::kFailed;
  return TVK_IN_PROGRESS;
}
