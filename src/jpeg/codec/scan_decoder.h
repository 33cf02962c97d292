// One scan of a frame: its parameters, its place in the data, and the functions that decode a block of it.
#pragma once

#include <cstdint>

#include "foundation/math/rect.h"
#include "jpeg/codec/block.h"
#include "jpeg/codec/huffman_decoder.h"
#include "jpeg/support/bit_reader.h"

struct tvk_vyn_JpegDec;
struct tvk_vyn_JpegScanDec;

// Adds a scan's share to one block, each coefficient multiplied by its entry of `quantisers` (padded, in zigzag order).
// Only the first `count` zigzag positions are stored. Bad or missing data sets `*readFailed`.
using tvk_vyn_JpegEntropyFunc = void(int32_t* block, int32_t* readFailed, int32_t* predictor, int32_t* endOfBandRun,
                                     tvk_vyn_JpegBitIStream* reader, const tvk_vyn_JpegScanDec* scan,
                                     const tvk_vyn_JpegHuffmanDec* dcTable, const tvk_vyn_JpegHuffmanDec* acTable,
                                     const uint8_t* naturalOrder, const int32_t* quantisers, int32_t count);

struct tvk_vyn_JpegScanParams {
  int32_t componentCount;
  int32_t componentIds[tvk::jpeg::kMaxComponents];
  int32_t dcTableIds[tvk::jpeg::kMaxComponents];
  int32_t acTableIds[tvk::jpeg::kMaxComponents];
  int32_t bandStart;  // zigzag positions, both included
  int32_t bandEnd;
  int32_t previousBit;  // the lowest bit that earlier scans gave, or 0 in the first scan of a band
  int32_t lowestBit;
};

namespace tvk::jpeg {

inline constexpr int32_t kMaxLanes = 2;

// A place in a scan's data, with all that is needed to go on from there.
struct ScanLane {
  tvk_vyn_JpegBitIStream reader;
  int32_t predictors[kMaxComponents];  // by the component's position in the frame
  int32_t endOfBandRun;
  int32_t unitsToRestart;  // MCUs, or blocks in a scan of one component
};

}  // namespace tvk::jpeg

struct tvk_vyn_JpegScanDec {
  tvk_vyn_JpegScanParams params;
  tvk_vyn_JpegDec* decoder;
  int32_t readFailed;
  const tvk_vyn_JpegHuffmanDec* dcTables[tvk::jpeg::kMaxComponents];
  const tvk_vyn_JpegHuffmanDec* acTables[tvk::jpeg::kMaxComponents];
  int32_t components[tvk::jpeg::kMaxComponents];  // their positions in the frame
  tvk_Point blockGrid;       // of a scan of one component: the blocks that it codes, along each axis
  int32_t coefficientCount;  // the zigzag positions that the output scale needs
  int32_t restartInterval;
  tvk_vyn_JpegEntropyFunc* decodeBlock;
  // A scan of one component goes by rows of blocks. Where an MCU is two blocks high, the second lane runs a row ahead.
  int32_t laneCount;
  tvk::jpeg::ScanLane lanes[tvk::jpeg::kMaxLanes];
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegScanDec(tvk_vyn_JpegScanDec* scan, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_JpegScanDec(tvk_vyn_JpegScanDec* scan);

// Opens the scan at the position of the decoder's stream, which stays. With a null argument it only closes the scan.
tvk_Result tvk_vyn_JpegScanDec_init(tvk_vyn_JpegScanDec* scan, const tvk_vyn_JpegScanParams* params,
                                    tvk_vyn_JpegDec* decoder);

tvk_vyn_JpegEntropyFunc tvk_vyn_JpegDecHuffmanFuncBaseline_decodeHuffman;
tvk_vyn_JpegEntropyFunc tvk_vyn_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman;
tvk_vyn_JpegEntropyFunc tvk_vyn_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman;
}

namespace tvk::jpeg {

// Whether the scan is the one that begins its components' blocks: it clears them and gives their DC values.
inline bool beginsBlocks(const tvk_vyn_JpegScanDec& scan) {
  return scan.params.bandStart == 0 && scan.decodeBlock != tvk_vyn_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman;
}

}  // namespace tvk::jpeg
