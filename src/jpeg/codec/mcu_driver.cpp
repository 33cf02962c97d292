// Decodes a frame MCU by MCU: into an image, into images of coefficients, or into nothing.
#include <algorithm>

#include "jpeg/codec/decoder.h"
#include "jpeg/codec/map.h"
#include "jpeg/codec/markers.h"
#include "jpeg/support/turned_frame.h"

using namespace tvk;
using namespace tvk::jpeg;

namespace {

// The purpose decides how coefficients are scaled: by the frame's quantisers for samples, by one
// for coefficient images so that they stay as coded. A skip merely has to move the bit readers on.
enum class Purpose { kSamples, kCoefficients, kSkip };

constexpr auto kUnitQuantisers = [] {
  std::array<int32_t, kPaddedBlockSize> ones;
  ones.fill(1);
  return ones;
}();

std::span<tvk_vyn_JpegScanDec> scansOf(tvk_vyn_JpegDec& decoder) { return {decoder.scans, size_t(decoder.scanCount)}; }

// Decodes the blocks of one component of a scan from one lane.
class BlockReader {
 public:
  // Two indexes are in play: member counts within the scan and picks the Huffman tables, while
  // component_ counts within the frame and picks coefficients, predictors and quantisers.
  BlockReader(tvk_vyn_JpegScanDec& scan, int32_t member, ScanLane& lane, int32_t& readFailed, Purpose purpose)
      : scan_(scan), lane_(lane), readFailed_(readFailed), member_(member), component_(scan.components[member]) {
    const tvk_vyn_JpegDec& decoder = *scan.decoder;
    const int32_t tableId = decoder.components[component_].quantiserTableId;
    quantisers_ = purpose == Purpose::kSamples ? decoder.quantisers[tableId] : kUnitQuantisers.data();
    // Later scans of a progressive frame cannot even be skipped without the coefficients of earlier ones.
    count_ = purpose == Purpose::kSkip && decoder.frameMarker == kBaselineFrame ? 0 : scan.coefficientCount;
  }

  void read(int32_t block) const {
    scan_.decodeBlock(scan_.decoder->coefficients[component_][block], &readFailed_, &lane_.predictors[component_],
                      &lane_.endOfBandRun, &lane_.reader, &scan_, scan_.dcTables[member_], scan_.acTables[member_],
                      kNaturalOrder.data(), quantisers_, count_);
  }

 private:
  tvk_vyn_JpegScanDec& scan_;
  ScanLane& lane_;
  int32_t& readFailed_;
  int32_t member_;
  int32_t component_;
  const int32_t* quantisers_;
  int32_t count_;
};

// Where the restart marker is not in its place, it is looked for again after the next unit.
void countTowardsRestart(const tvk_vyn_JpegScanDec& scan, ScanLane& lane) {
  // The count goes down for every unit, but a marker is looked for only once it has reached zero.
  // With an interval of 4, three units leave 3, 2 and 1, and the fourth tries takeMarker. If that
  // fails, the count stays at zero or below, so the next unit tries again. An interval of zero
  // means no restarts.
  if (scan.restartInterval == 0 || --lane.unitsToRestart > 0 || !takeMarker(lane.reader)) return;
  lane.unitsToRestart = scan.restartInterval;
  std::fill_n(lane.predictors, kMaxComponents, 0);
}

// For a scan of one component: the blocks of MCU column `mcuX` that come next in the lane, into row `row` of the MCU.
void decodeBlockRow(tvk_vyn_JpegScanDec& scan, ScanLane& lane, int32_t mcuX, int32_t row, int32_t& readFailed,
                    Purpose purpose) {
  const BlockReader blocks(scan, 0, lane, readFailed, purpose);
  const int32_t across = scan.decoder->components[scan.components[0]].blocksAcross;
  // A scan of one component leaves out the blocks that merely pad the last MCU. With 2 blocks
  // across an MCU and 5 in the grid, column 2 has min(2, 5 - 4) = 1; reading another would take a
  // block of the next row.
  const int32_t coded = std::min(across, scan.blockGrid.x - mcuX * across);
  for (int32_t column = 0; column < coded; ++column) {
    blocks.read(row * across + column);
    // Here a block is the unit that the restart interval counts; interleaved scans count whole
    // MCUs.
    countTowardsRestart(scan, lane);
  }
}

void decodeShareOfMcu(tvk_vyn_JpegScanDec& scan, Purpose purpose) {
  const tvk_vyn_JpegDec& decoder = *scan.decoder;
  if (scan.params.componentCount == 1) {
    // A single component is stored block row after block row over the full width of the picture,
    // so the block rows of one MCU lie far apart in the stream and each needs a lane with its own
    // reader and predictors. With 2 lanes and 5 block rows, MCU row 2 reads min(2, 5 - 4) = 1 row.
    const int32_t coded = std::min(scan.laneCount, scan.blockGrid.y - decoder.mcuY * scan.laneCount);
    for (int32_t row = 0; row < coded; ++row) {
      decodeBlockRow(scan, scan.lanes[row], decoder.mcuX, row, scan.readFailed, purpose);
    }
    return;
  }
  // An interleaved scan stores MCUs whole, padding blocks included, so nothing is cut at the edge
  // and one lane suffices.
  for (int32_t member = 0; member < scan.params.componentCount; ++member) {
    const BlockReader blocks(scan, member, scan.lanes[0], scan.readFailed, purpose);
    const FrameComponent& component = decoder.components[scan.components[member]];
    const int32_t count = component.blocksAcross * component.blocksDown;
    for (int32_t block = 0; block < count; ++block) blocks.read(block);
  }
  countTowardsRestart(scan, scan.lanes[0]);
}

void clearBlocksOf(tvk_vyn_JpegScanDec& scan) {
  for (const int32_t component : std::span(scan.components, scan.params.componentCount)) {
    for (auto& block : scan.decoder->coefficients[component]) std::fill_n(block, kBlockSize, 0);
  }
}

// Scans build on the ones before them, so none goes on after one that has failed.
void decodeScans(tvk_vyn_JpegDec& decoder, Purpose purpose) {
  bool stopped = false;
  for (tvk_vyn_JpegScanDec& scan : scansOf(decoder)) {
    // The flag is looked at before the scan decodes, so a failure within this MCU holds back the
    // later scans from the next MCU on.
    stopped = stopped || scan.readFailed;
    if (!stopped) {
      decodeShareOfMcu(scan, purpose);
    } else if (purpose != Purpose::kSkip && beginsBlocks(scan)) {
      clearBlocksOf(scan);
    }
  }
}

void advanceMcu(tvk_vyn_JpegDec& decoder) {
  if (++decoder.mcuX < decoder.mcuColumns) return;
  decoder.mcuX = 0;
  ++decoder.mcuY;
}

void copyLane(ScanLane& dst, const ScanLane& src) {
  // The assignment brings over the predictors, the end-of-band run and the restart count, but
  // would also replace the destination's reader. That one is put back first, so that the stream's
  // copy function works on the destination's own reader.
  const tvk_vyn_JpegBitIStream ownReader = dst.reader;
  dst = src;
  dst.reader = ownReader;
  tvk_vyn_JpegBitIStream_copy(&dst.reader, &src.reader);
}

void writeMcu(tvk_vyn_JpegDec& decoder, tvk_vyn_Image& image, tvk_Rect rect) {
  for (int32_t index = 0; index < decoder.componentCount; ++index) {
    const int32_t count = decoder.components[index].blocksAcross * decoder.components[index].blocksDown;
    for (int32_t block = 0; block < count; ++block) {
      decoder.inverseTransform(decoder.samples[index] + block * kBlockSize, decoder.workspace,
                               decoder.coefficients[index][block], kClampTable.data(), decoder.env->sharpnessGains);
    }
  }
  // An odd right edge takes in one more column if the image has memory for it, so that a pair of
  // pixels sharing chroma is written whole: 33 becomes 34. Rounding is done in 64 bits because the
  // largest int32 would overflow.
  rect.right = std::min<int64_t>(roundUpToEven(int64_t{rect.right}), image.allocatedWidth);
  const auto& [luma, cb, cr] = decoder.components;
  // The clamp pointer aims at the table's entry for zero, so that negative sums can index below
  // it.
  decoder.toImage(&image, decoder.samples[0], decoder.samples[1], decoder.samples[2], &rect, luma.blocksAcross,
                  luma.blocksDown, cb.blocksAcross, cb.blocksDown, cr.blocksAcross, cr.blocksDown, decoder.scaleIndex,
                  &kClampTable[kClampZero]);
}

// Paints black what an MCU at or beyond the edge of the picture would cover, and returns the part of it that is
// picture.
tvk_Rect placeMcu(tvk_vyn_JpegDec& decoder, tvk_vyn_Image* image, tvk_Point origin, int32_t mcuX, int32_t mcuY) {
  const auto edge = [](int32_t offset, int64_t mcus, int32_t side) { return saturateToInt32(offset + mcus * side); };
  const tvk_Rect whole = {edge(origin.x, mcuX, decoder.scaledMcuWidth), edge(origin.y, mcuY, decoder.scaledMcuHeight),
                          edge(origin.x, mcuX + int64_t{1}, decoder.scaledMcuWidth),
                          edge(origin.y, mcuY + int64_t{1}, decoder.scaledMcuHeight)};
  // The upper bounds lie outside the rectangle, so the last column and row fail this test: of 5
  // columns, 0 to 3 are whole and 4 may have to be cut.
  if (contains({0, 0, decoder.mcuColumns - 1, decoder.mcuRows - 1}, mcuX, mcuY)) return whole;

  if (image && decoder.clearImage) {
    const tvk_Rect visible = intersection(whole, boundsOf(*image));
    if (!isEmpty(visible)) decoder.clearImage(image, &visible);
  }
  // With 16 pixels per MCU and a picture 70 wide, column 4 spans 64 to 80 and is returned as 64 to
  // 70. An MCU wholly beyond the picture gives an empty rectangle.
  return intersection(
      whole, {origin.x, origin.y, edge(origin.x, 1, decoder.scaledWidth), edge(origin.y, 1, decoder.scaledHeight)});
}

bool hasRowsLeft(const tvk_vyn_JpegDec& decoder) { return hasBegun(decoder) && decoder.mcuY < decoder.mcuRows; }

// Frequencies turn as the picture does: a transposition, and a change of sign for the odd ones along a mirrored axis.
void storeTurnedBlock(int32_t* turned, const int32_t* block, int32_t rotation) {
  const bool mirrorsAcross = rotation == 1 || rotation == 2, mirrorsDown = rotation >= 2;
  for (int32_t row = 0; row < kBlockSide; ++row) {
    for (int32_t column = 0; column < kBlockSide; ++column) {
      const int32_t value = swapsAxes(rotation) ? block[column * kBlockSide + row] : block[row * kBlockSide + column];
      // Two sign changes cancel: under rotation 2 the coefficient at row 1, column 1 keeps its
      // sign, while the one at row 0, column 1 is negated.
      const bool negated = (mirrorsAcross && column % 2) != (mirrorsDown && row % 2);
      turned[row * kBlockSide + column] = negated ? wrappingSub(0, value) : value;
    }
  }
}

// Where a block of the MCU at `mcu` goes in its component's image; null outside it. Partial MCUs have no place in a
// picture that is mirrored along their edge.
int32_t* placeOfBlock(const tvk_vyn_JpegDec& decoder, const tvk_vyn_Image& image, const FrameComponent& component,
                      tvk_Point mcu, int32_t block) {
  // The division drops a partial MCU: 70 pixels at 16 per MCU count as 4, so a component with 2
  // blocks across has 8 block columns. This is the extent about which the blocks are turned.
  const tvk_Point size =
      turnedExtent(decoder.scaledWidth / decoder.scaledMcuWidth * component.blocksAcross,
                   decoder.scaledHeight / decoder.scaledMcuHeight * component.blocksDown, decoder.rotation);
  const int32_t counterClockwise = (kRotationCount - decoder.rotation) % kRotationCount;
  const tvk_Point place =
      turnedPixel(mcu.x * component.blocksAcross + block % component.blocksAcross,
                  mcu.y * component.blocksDown + block / component.blocksAcross, size.x, size.y, counterClockwise);
  // A row of such an image is a row of blocks, each being kBlockSize coefficients side by side, so
  // the width is divided to count blocks and the height is not.
  if (!contains({0, 0, image.width / kBlockSize, image.height}, place.x, place.y)) return nullptr;
  return image.planes[0].row<int32_t>(place.y) + place.x * kBlockSize;
}

// Stores all blocks of the MCU, or none.
void storeCoefficients(const tvk_vyn_JpegDec& decoder, const tvk_vyn_Image* images, tvk_Point mcu) {
  // Finding every place before writing anything is what keeps an MCU from being stored in part.
  // The array starts out null, and the second pass relies on that to stop after a component's last
  // block.
  int32_t* places[kMaxComponents][kMaxBlocksPerComponent] = {};
  for (int32_t index = 0; index < decoder.componentCount; ++index) {
    const FrameComponent& component = decoder.components[index];
    for (int32_t block = 0; block < component.blocksAcross * component.blocksDown; ++block) {
      places[index][block] = placeOfBlock(decoder, images[index], component, mcu, block);
      if (!places[index][block]) return;
    }
  }
  for (int32_t index = 0; index < decoder.componentCount; ++index) {
    for (int32_t block = 0; block < kMaxBlocksPerComponent && places[index][block]; ++block) {
      storeTurnedBlock(places[index][block], decoder.coefficients[index][block], decoder.rotation);
    }
  }
}

}  // namespace

tvk_Result tvk_vyn_JpegDec_decodeMCU(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, const tvk_Rect* rect) {
  // The rectangle is looked at last, once there is an image to show; skipMCU relies on this to
  // pass null for both.
  const bool shows =
      image && decoder->toImage && (decoder->mode & kDecodeImage) && !isEmpty(intersection(*rect, boundsOf(*image)));
  decodeScans(*decoder, shows ? Purpose::kSamples : Purpose::kSkip);
  if (shows) writeMcu(*decoder, *image, *rect);
  // The position moves on and the result is TVK_OK even when a scan has failed; the failure stays
  // in its readFailed.
  advanceMcu(*decoder);
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDec_skipMCU(tvk_vyn_JpegDec* decoder) {
  return tvk_vyn_JpegDec_decodeMCU(decoder, nullptr, nullptr);
}

tvk_Result tvk_vyn_JpegDec_decodeMCUDCTCoeff(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* images,
                                             const tvk_Rect* position) {
  constexpr int32_t kFarthestMcu = 1 << 24;
  decodeScans(*decoder, Purpose::kCoefficients);
  if (images && position && (decoder->mode & kDecodeImage) && isRotation(decoder->rotation) &&
      contains({0, 0, kFarthestMcu, kFarthestMcu}, position->left, position->top)) {
    storeCoefficients(*decoder, images, {position->left, position->top});
  }
  advanceMcu(*decoder);
  return TVK_OK;
}

// Prepares the lanes for a row of MCUs where a one-component scan has more than one block row in
// each. The second lane ended the previous MCU row where this one begins, so the first takes over
// its state, and the second then reads through a whole block row to reach its own start. With
// force, the first lane's position counts and is copied to the second instead.
tvk_Result tvk_vyn_JpegDec_nextMCULine(tvk_vyn_JpegDec* decoder, int32_t force) {
  const auto runsAhead = [](const tvk_vyn_JpegScanDec& scan) { return scan.laneCount > 1 && !scan.readFailed; };
  const std::span<tvk_vyn_JpegScanDec> scans = scansOf(*decoder);
  if (std::none_of(scans.begin(), scans.end(), runsAhead)) return TVK_OK;

  for (tvk_vyn_JpegScanDec& scan : scans) {
    if (runsAhead(scan)) copyLane(scan.lanes[force ? 1 : 0], scan.lanes[force ? 0 : 1]);
  }
  // Column by column, because a refinement needs what the earlier scans put into the same blocks.
  for (int32_t step = 0; step < decoder->mcuColumns; ++step) {
    // Wrapping round from the current column covers one full block row from wherever the lane
    // stands: with 5 columns and mcuX 3 the order is 3, 4, 0, 1, 2.
    const int32_t mcuX = (decoder->mcuX + step) % decoder->mcuColumns;
    uint32_t cleared = 0;
    for (tvk_vyn_JpegScanDec& scan : scans) {
      if (!runsAhead(scan)) continue;
      // The mask has a bit for each component. The first scan to touch a component clears what the
      // column before left in its blocks; later ones find the bit set and build on the result.
      if (!(cleared >> scan.components[0] & 1)) clearBlocksOf(scan);
      cleared |= 1 << scan.components[0];
      int32_t failedAhead = 0;  // the first lane will meet the same failure in its time
      decodeBlockRow(scan, scan.lanes[1], mcuX, 0, failedAhead, Purpose::kSkip);
    }
  }
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDec_clearFailsToRead(tvk_vyn_JpegDec* decoder) {
  for (tvk_vyn_JpegScanDec& scan : scansOf(*decoder)) scan.readFailed = 0;
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDec_readMCUScanline(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, int32_t x, int32_t y) {
  if (!hasRowsLeft(*decoder)) return TVK_BAD_STATE;
  do {
    // The state is saved before nextMCULine moves the lanes. readMCU counts on that order: below
    // row 0 it takes this step itself after loading the state of a row's first MCU.
    if (decoder->mode & kRecordMap) tvk_vyn_JpegMap_saveState(decoder->map);
    if (decoder->mcuX == 0) tvk_vyn_JpegDec_nextMCULine(decoder, 0);
    const tvk_Rect rect = placeMcu(*decoder, image, {x, y}, decoder->mcuX, decoder->mcuY);
    tvk_vyn_JpegDec_decodeMCU(decoder, image, &rect);
  } while (decoder->mcuX != 0);
  return TVK_OK;
}

void tvk::jpeg::skipMcuRowsTo(tvk_vyn_JpegDec& decoder, int32_t mcuY) {
  // Once the first scan has failed, no scan reads again: none goes on after one that failed, and none runs ahead.
  // A map that is being recorded wants every MCU's state, even these.
  const auto readsNoMore = [&decoder] {
    const std::span<tvk_vyn_JpegScanDec> scans = scansOf(decoder);
    const auto idle = [](const tvk_vyn_JpegScanDec& scan) { return scan.readFailed || scan.laneCount <= 1; };
    return !(decoder.mode & kRecordMap) && scans[0].readFailed && std::all_of(scans.begin(), scans.end(), idle);
  };
  while (hasRowsLeft(decoder) && decoder.mcuY < mcuY) {
    if (readsNoMore()) {
      decoder.mcuX = 0;
      // No reader has to move any more, so the position can simply jump, but not past the end.
      decoder.mcuY = std::min(mcuY, decoder.mcuRows);
      return;
    }
    tvk_vyn_JpegDec_readMCUScanline(&decoder, nullptr, 0, 0);
  }
}

tvk_Result tvk_vyn_JpegDec_read(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, int32_t x, int32_t y) {
  if (!hasBegun(*decoder)) return TVK_BAD_STATE;
  while (hasRowsLeft(*decoder)) tvk_vyn_JpegDec_readMCUScanline(decoder, image, x, y);
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDec_readMCU(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, int32_t x, int32_t y, int32_t mcuX,
                                   int32_t mcuY) {
  if (!hasBegun(*decoder) || decoder->mode != (kDecodeImage | kFollowMap)) return TVK_BAD_STATE;
  // This comes before the range check so that a position outside the picture still gets its part
  // of the image painted black.
  const tvk_Rect rect = placeMcu(*decoder, image, {x, y}, mcuX, mcuY);
  if (!contains({0, 0, decoder->mcuColumns, decoder->mcuRows}, mcuX, mcuY)) return TVK_OK;

  if (const tvk_Result result = tvk_vyn_JpegMap_loadState(decoder->map, mcuX, mcuY)) return result;
  if (mcuX == 0 && mcuY != 0) tvk_vyn_JpegDec_nextMCULine(decoder, 0);
  return tvk_vyn_JpegDec_decodeMCU(decoder, image, &rect);
}

tvk_Result tvk_vyn_JpegDec_readMCUs(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* image, int32_t x, int32_t y,
                                    const tvk_Rect* rect) {
  if (!hasBegun(*decoder) || !isRotation(decoder->rotation)) return TVK_BAD_STATE;
  // The rectangle's corners, turned back about the picture's origin.
  const auto mcuUnder = [&](int32_t cornerX, int32_t cornerY) {
    const tvk_Point pixel = turnedPixel(saturateToInt32(int64_t{cornerX} - x), saturateToInt32(int64_t{cornerY} - y), 1,
                                        1, decoder->rotation);
    return tvk_Point{pixel.x / decoder->scaledMcuWidth, pixel.y / decoder->scaledMcuHeight};
  };
  // A turn can change which corner is left or top, hence the minimum and maximum. The bounds name
  // the first and last MCU, both included.
  const tvk_Point a = mcuUnder(rect->left, rect->top), b = mcuUnder(rect->right, rect->bottom);
  const tvk_Rect inclusive =
      intersection({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)},
                   {0, 0, decoder->mcuColumns - 1, decoder->mcuRows - 1});

  tvk_Result result = tvk_vyn_JpegDec_clearFailsToRead(decoder);
  for (int32_t mcuY = inclusive.top; mcuY <= inclusive.bottom; ++mcuY) {
    for (int32_t mcuX = inclusive.left; mcuX <= inclusive.right; ++mcuX) {
      // One MCU that fails does not stop the rest. The results are merged bitwise, so a nonzero
      // sum need not be a single code.
      result |= tvk_vyn_JpegDec_readMCU(decoder, image, x, y, mcuX, mcuY);
    }
  }
  return result;
}

tvk_Result tvk_vyn_JpegDec_readDCTCoeffMCUScanline(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* images, int32_t x,
                                                   int32_t y) {
  if (!hasRowsLeft(*decoder)) return TVK_BAD_STATE;
  const auto holdsCoefficients = [](const tvk_vyn_Image& image) { return image.format == kInt32; };
  if (images && !std::all_of(images, images + decoder->componentCount, holdsCoefficients)) return TVK_BAD_ARGUMENT;
  do {
    if (decoder->mcuX == 0) tvk_vyn_JpegDec_nextMCULine(decoder, 0);
    // Here x and y shift the place by whole MCUs, not pixels. A sum that wraps to a negative
    // position is decoded but not stored.
    const int32_t left = wrappingAdd(decoder->mcuX, x), top = wrappingAdd(decoder->mcuY, y);
    const tvk_Rect position = {left, top, wrappingAdd(left, 1), wrappingAdd(top, 1)};
    tvk_vyn_JpegDec_decodeMCUDCTCoeff(decoder, images, &position);
  } while (decoder->mcuX != 0);
  return TVK_OK;
}

tvk_Result tvk_vyn_JpegDec_readDCTCoeff(tvk_vyn_JpegDec* decoder, tvk_vyn_Image* images, int32_t x, int32_t y) {
  if (!hasBegun(*decoder)) return TVK_BAD_STATE;
  for (const tvk_vyn_Image& image : std::span(images, decoder->componentCount)) {
    // Every image is checked before the first MCU is read, so a refusal leaves the decoder where
    // it was.
    if (image.format != kInt32 || image.width % kBlockSize != 0) return TVK_BAD_ARGUMENT;
  }
  while (hasRowsLeft(*decoder)) tvk_vyn_JpegDec_readDCTCoeffMCUScanline(decoder, images, x, y);
  return TVK_OK;
}
