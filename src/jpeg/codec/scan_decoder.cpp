/*
 * Sets up a scan for decoding: picks the function that decodes its blocks, ties its components to
 * the frame's and to their Huffman tables, and opens one or two readers at the start of its data.
 * Init closes the previous scan, then runs these three steps in that order, as each uses what the
 * one before it has set. The readers last from construct to destruct and are reused by every scan.
 */
#include "jpeg/codec/scan_decoder.h"

#include "jpeg/codec/decoder.h"
#include "jpeg/codec/markers.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

// Clears everything but the readers, which construct has made and the next scan opens again.
void closeScan(tvk_vyn_JpegScanDec& scan) {
  for (ScanLane& lane : scan.lanes) tvk_vyn_JpegBitIStream_close(&lane.reader);
  const tvk_vyn_JpegScanDec closed = {.lanes = {{scan.lanes[0].reader}, {scan.lanes[1].reader}}};
  scan = closed;
}

tvk_Result chooseBlockDecoder(tvk_vyn_JpegScanDec& scan) {
  tvk_vyn_JpegScanParams& params = scan.params;
  switch (scan.decoder->frameMarker) {
    case kBaselineFrame:
      // Whatever the header says: some writers leave these fields at random.
      params.bandStart = params.previousBit = params.lowestBit = 0;
      params.bandEnd = kBlockSize - 1;
      scan.decodeBlock = tvk_vyn_JpegDecHuffmanFuncBaseline_decodeHuffman;
      return TVK_OK;
    case kProgressiveFrame:
      // A scan that gives just the next bit down refines: previousBit 1 with lowestBit 0. With 0
      // and 0, or 0 and 2, it is the first of its band.
      scan.decodeBlock = params.previousBit == params.lowestBit + 1
                             ? tvk_vyn_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman
                             : tvk_vyn_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman;
      return TVK_OK;
    default: return TVK_UNSUPPORTED;
  }
}

// Needs decodeBlock and the band to be set, for beginsBlocks and the table checks.
tvk_Result bindComponents(tvk_vyn_JpegScanDec& scan) {
  const tvk_vyn_JpegDec& decoder = *scan.decoder;
  const tvk_vyn_JpegScanParams& params = scan.params;
  uint32_t taken = 0;
  for (int32_t member = 0; member < params.componentCount; ++member) {
    const int32_t component = params.componentIds[member] - decoder.firstComponentId;
    // The range is tested first, since the value is then used as a shift and an index. A bit in
    // `taken` rejects a component named twice.
    if (component < 0 || component >= decoder.componentCount || taken >> component & 1) return TVK_BAD_DATA;
    taken |= 1u << component;
    scan.components[member] = component;
    scan.dcTables[member] = decoder.dcTables[params.dcTableIds[member]];
    scan.acTables[member] = decoder.acTables[params.acTableIds[member]];
    // Refining DC values takes no DC table, so only a scan that begins blocks must have one.
    if (beginsBlocks(scan) && !scan.dcTables[member]) return TVK_BAD_DATA;
    if (params.bandEnd > 0 && !scan.acTables[member]) return TVK_BAD_DATA;
  }
  return TVK_OK;
}

tvk_Result openLanes(tvk_vyn_JpegScanDec& scan) {
  const tvk_vyn_JpegDec& decoder = *scan.decoder;
  const FrameComponent& first = decoder.components[scan.components[0]];
  // A component two blocks high, alone in its scan, gets two lanes, one for each row of blocks in
  // an MCU.
  const int32_t laneCount = scan.params.componentCount == 1 ? first.blocksDown : 1;
  if (laneCount > kMaxLanes) return TVK_BAD_DATA;
  scan.laneCount = laneCount;
  // Only blocks that hold part of the picture count. At width 100 with MCUs of 16, a component two
  // blocks across has ceil(200 / 16) = 13 blocks in a row, not the 14 of 7 whole MCUs.
  scan.blockGrid = {ceilDiv(decoder.width * first.blocksAcross, decoder.mcuWidth),
                    ceilDiv(decoder.height * first.blocksDown, decoder.mcuHeight)};
  scan.restartInterval = decoder.restartInterval;

  const int32_t position = tell(*decoder.stream);
  for (ScanLane& lane : std::span(scan.lanes, laneCount)) {
    // A scan without data is only a picture that ends early.
    tvk_vyn_JpegBitIStream_open(&lane.reader, decoder.stream, /*sequential=*/0);
    // Opening a reader may move the stream; it goes back for the next lane and for the caller.
    seek(*decoder.stream, position);
    lane.unitsToRestart = scan.restartInterval;
  }
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_vyn_construct_JpegScanDec(tvk_vyn_JpegScanDec* scan, tvk_vyn_Environment* env) {
  *scan = {};
  tvk_Result result = TVK_OK;
  // No early exit: both readers are constructed even if the first reports an error, so destruct
  // can take both.
  for (ScanLane& lane : scan->lanes) result |= tvk_vyn_construct_JpegBitIStream(&lane.reader, env);
  return result;
}

tvk_Result tvk_vyn_destruct_JpegScanDec(tvk_vyn_JpegScanDec* scan) {
  for (ScanLane& lane : scan->lanes) tvk_vyn_destruct_JpegBitIStream(&lane.reader);
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegScanDec_init(tvk_vyn_JpegScanDec* scan, const tvk_vyn_JpegScanParams* params,
                                    tvk_vyn_JpegDec* decoder) {
  // Comes before the test for null arguments, which is how a call with null just closes the scan.
  closeScan(*scan);
  if (params) scan->params = *params;
  scan->decoder = decoder;
  if (!params || !decoder) return TVK_OK;

  if (const tvk_Result result = chooseBlockDecoder(*scan)) return result;
  if (const tvk_Result result = bindComponents(*scan)) return result;
  return openLanes(*scan);
}
