// The decoder's life: its pools, and the set-up of one decode's output.
#include "jpeg/codec/decoder.h"

#include "jpeg/codec/markers.h"
#include "jpeg/support/runtime.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

// In 8-bit YCbCr, 128 stands for no colour, so chroma planes that no component writes come out
// grey.
constexpr uint8_t kNeutralChroma = 128;

struct ScaledTransform {
  tvk_vyn_JpegIDCTFunc* transform;
  tvk_vyn_JpegSharpnessFunc* initGains;
  int32_t coefficientCount;  // the zigzag positions that hold all the frequencies it reads
};

// Indexed by scaleIndex, so the order must stay full, half, quarter, eighth. The 4x4 transform
// reads frequencies up to (3, 3), which is zigzag position 24, hence 25 coefficients; the 2x2 one
// reads up to (1, 1), position 4, hence 5.
constexpr ScaledTransform kTransforms[] = {
    {tvk_vyn_JpegDecIDCTFunc8x8_idct, tvk_vyn_JpegDecIDCTFunc8x8_initSharpnessGain, kBlockSize},
    {tvk_vyn_JpegDecIDCTFunc4x4_idct, tvk_vyn_JpegDecIDCTFunc4x4_initSharpnessGain, 25},
    {tvk_vyn_JpegDecIDCTFunc2x2_idct, tvk_vyn_JpegDecIDCTFunc2x2_initSharpnessGain, 5},
    {tvk_vyn_JpegDecIDCTFunc1x1_idct, tvk_vyn_JpegDecIDCTFunc1x1_initSharpnessGain, 3},
};

// True when Y has at most 2x2 blocks in an MCU and Cb and Cr at most 1x1, as in 4:4:4, 4:2:2 and
// 4:2:0. Missing components have 0 blocks and fit too. begin takes the family's fast output
// function on this answer, and the general one otherwise.
bool hasCommonSampling(const tvk_vyn_JpegDec& decoder) {
  const auto fits = [&](int32_t component, int32_t blocks) {
    return decoder.components[component].blocksAcross <= blocks && decoder.components[component].blocksDown <= blocks;
  };
  return fits(0, 2) && fits(1, 1) && fits(2, 1);
}

OutputFamily outputFamilyFor(const tvk_vyn_JpegDec& decoder, int32_t format) {
  const bool dithers = format == kRgb565 && decoder.ditherLevel > 0;
  return outputFamilyOf(dithers && !decoder.directOutput ? kRgb888 : format, dithers);
}

// The picture's side at a scale. The thinnest pictures keep one pixel.
int32_t scaledSide(int32_t side, int32_t scaleIndex) {
  // Adding half a step before the shift rounds to the nearest: 100 at index 3 gives (100 + 4) >> 3
  // = 13. A side of 3 gives 0 there, which is raised to 1.
  return std::max((side + (1 << scaleIndex >> 1)) >> scaleIndex, 1);
}

// Components that a frame or its scans lack keep these values throughout.
void resetMcu(tvk_vyn_JpegDec& decoder) {
  decoder.mcuX = decoder.mcuY = 0;
  tvk_vyn_custom_memset(decoder.coefficients, 0, sizeof decoder.coefficients);
  tvk_vyn_custom_memset(decoder.samples, kNeutralChroma, sizeof decoder.samples);
}

// Destructs by capacity, not by scanCount, since makeScanPool constructs every slot. With the
// pointers null and the capacities 0, a second call does nothing.
void releasePools(tvk_vyn_JpegDec& decoder) {
  for (tvk_vyn_JpegScanDec& scan : std::span(decoder.scans, decoder.scanCapacity)) tvk_vyn_destruct_JpegScanDec(&scan);
  free(decoder.scans);
  free(decoder.huffmanTables);
  decoder.scans = nullptr;
  decoder.huffmanTables = nullptr;
  decoder.scanCapacity = decoder.huffmanCapacity = 0;
}

tvk_Result makeHuffmanPool(tvk_vyn_JpegDec& decoder, int32_t capacity) {
  if (capacity <= 0) return TVK_OK;
  decoder.huffmanTables = allocateArray<tvk_vyn_JpegHuffmanDec>(capacity);
  if (!decoder.huffmanTables) return TVK_OUT_OF_MEMORY;
  decoder.huffmanCapacity = capacity;
  for (auto& table : std::span(decoder.huffmanTables, capacity)) tvk_vyn_construct_JpegHuffmanDec(&table, decoder.env);
  return TVK_OK;
}

tvk_Result makeScanPool(tvk_vyn_JpegDec& decoder, int32_t capacity) {
  if (capacity <= 0) return TVK_OK;
  decoder.scans = allocateArray<tvk_vyn_JpegScanDec>(capacity);
  if (!decoder.scans) return TVK_OUT_OF_MEMORY;
  // Set before the constructors run, so that releasePools destructs all the slots even if one
  // fails. For the same reason the loop does not stop at a failure: every slot must have been
  // constructed.
  decoder.scanCapacity = capacity;
  tvk_Result result = TVK_OK;
  for (auto& scan : std::span(decoder.scans, capacity)) result |= tvk_vyn_construct_JpegScanDec(&scan, decoder.env);
  return result;
}

}  // namespace

// Overwrites every field and frees nothing, so a decoder that owns pools must release them first,
// as init does.
tvk_Result tvk_vyn_construct_JpegDec(tvk_vyn_JpegDec* decoder, tvk_vyn_Environment* env) {
  *decoder = {.mode = kDecodeImage, .frameMarker = kBaselineFrame, .outputFormat = kNoFormat, .env = env};
  resetMcu(*decoder);
  return TVK_OK;
}

tvk_Result tvk_vyn_destruct_JpegDec(tvk_vyn_JpegDec* decoder) { return tvk_vyn_JpegDec_init(decoder, 0, 0); }

tvk_Result tvk_vyn_JpegDec_init(tvk_vyn_JpegDec* decoder, int32_t huffmanCapacity, int32_t scanCapacity) {
  releasePools(*decoder);
  // Constructing again wipes the whole struct, so what the owner has set is copied out here and
  // put back afterwards.
  const auto exifLists = std::to_array(decoder->exifLists);
  const int32_t coefficientMode = decoder->coefficientMode;
  tvk_vyn_construct_JpegDec(decoder, decoder->env);
  std::copy(exifLists.begin(), exifLists.end(), decoder->exifLists);
  decoder->coefficientMode = coefficientMode;

  // If either pool fails, both are released, so the decoder ends up with all it was asked for or
  // with no pools.
  const tvk_Result result = makeHuffmanPool(*decoder, huffmanCapacity) | makeScanPool(*decoder, scanCapacity);
  if (result != TVK_OK) releasePools(*decoder);
  return result;
}

tvk_Result tvk_vyn_JpegDec_setMode(tvk_vyn_JpegDec* decoder, uint32_t mode, tvk_vyn_JpegMap* map, int32_t groupFactor) {
  if ((mode & (kRecordMap | kFollowMap)) && !map) return TVK_BAD_ARGUMENT;
  decoder->mode = mode;
  decoder->map = map;
  decoder->mapGroupFactor = groupFactor;
  // A dither level must therefore be written after setMode and before begin.
  decoder->ditherLevel = 0;
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDec_begin(tvk_vyn_JpegDec* decoder, int32_t format, int32_t scaleIndex, int32_t rotation) {
  // Cleared before the checks, so that a refused call leaves hasBegun false instead of keeping the
  // functions of an earlier decode.
  decoder->outputFormat = kNoFormat;
  decoder->inverseTransform = nullptr;
  decoder->clearImage = nullptr;
  decoder->toImage = nullptr;
  resetMcu(*decoder);
  const OutputFamily family = outputFamilyFor(*decoder, format);
  // kNoFormat passes without output functions, since coefficients are not drawn. The index must be
  // checked before it selects from kTransforms.
  if (scaleIndex < 0 || scaleIndex > kEighthScale || (!family.clear && format != kNoFormat)) return TVK_UNSUPPORTED;

  decoder->outputFormat = format;
  decoder->scaleIndex = scaleIndex;
  decoder->rotation = rotation;
  decoder->scaledWidth = scaledSide(decoder->width, scaleIndex);
  decoder->scaledHeight = scaledSide(decoder->height, scaleIndex);
  // Exact, unlike the picture's sides: MCU sides are multiples of 8, so 16 becomes 2 at index 3.
  decoder->scaledMcuWidth = decoder->mcuWidth >> scaleIndex;
  decoder->scaledMcuHeight = decoder->mcuHeight >> scaleIndex;

  const ScaledTransform& scaled = kTransforms[scaleIndex];
  scaled.initGains(decoder->env->sharpnessGains, decoder->env->sharpness);
  decoder->inverseTransform = scaled.transform;
  buildOutputCurve(*decoder->env, format);
  decoder->clearImage = family.clear;
  decoder->toImage = hasCommonSampling(*decoder) ? family.fast : family.all;

  // Reaches only the scans that are already open, so moveToScanHead has to come before begin.
  for (tvk_vyn_JpegScanDec& scan : std::span(decoder->scans, decoder->scanCount)) {
    // A refinement must know which coefficients are not 0, whether or not the transform reads them.
    scan.coefficientCount = decoder->frameMarker == kProgressiveFrame ? kBlockSize : scaled.coefficientCount;
    // DC values are coded as differences from the block before, and the first one in a scan counts
    // from 0.
    for (ScanLane& lane : scan.lanes) std::fill_n(lane.predictors, kMaxComponents, 0);
  }
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDec_end(tvk_vyn_JpegDec* decoder) {
  // The pools stay allocated for the next decode, which has to start again from header.
  for (auto& scan : std::span(decoder->scans, decoder->scanCapacity)) tvk_vyn_JpegScanDec_init(&scan, nullptr, nullptr);
  decoder->scanCount = 0;
  decoder->stream = nullptr;
  decoder->headerRead = 0;
  decoder->inverseTransform = nullptr;
  return TVK_OK;
}
