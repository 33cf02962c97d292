// An index into the entropy-coded data of one JPEG: for every group of MCUs, what the decoder needs to start there.
//
// To record one: init, allocScanPos, addScanPos for each scan, allocMCUGroup, begin, and a save before each MCU.
#pragma once

#include <cstdint>

#include "foundation/math/rect.h"
#include "jpeg/codec/block.h"
#include "jpeg/support/stream.h"

struct tvk_vyn_JpegDec;

struct tvk_vyn_JpegMapGroup {
  uint32_t* bitPositions;   // for each scan
  uint32_t* endOfBandRuns;  // for each scan; the first has none
  int32_t predictors[tvk::jpeg::kMaxComponents];
};

struct tvk_vyn_JpegMap {
  int32_t offset;  // bytes, added to the scan positions and to the bit positions that a decoder saves
  int32_t width;
  int32_t height;
  int32_t mcuWidth;
  int32_t mcuHeight;
  int32_t componentCount;
  int32_t scanCapacity;
  int32_t scanCount;
  uint32_t* scanPositions;  // owned; where the search for each scan's header begins
  int32_t groupSize;        // MCUs
  int32_t mcuColumns;
  int32_t mcuRows;
  int32_t groupCount;            // 0 until allocMCUGroup has succeeded
  tvk_vyn_JpegMapGroup* groups;  // owned
  int32_t cursor;                // the group in use
  // Saving: the MCUs to pass before the next save. Loading: the MCU that was loaded last, or -1.
  int32_t mcuMarker;
  uint32_t* bitPositions;  // owned; the groups point into these two
  uint32_t* endOfBandRuns;
  tvk_vyn_JpegDec* decoder;
  tvk_vyn_Environment* env;
};

extern "C" {

tvk_Result tvk_vyn_construct_JpegMap(tvk_vyn_JpegMap* map, tvk_vyn_Environment* env);
tvk_Result tvk_vyn_destruct_JpegMap(tvk_vyn_JpegMap* map);

// Frees and forgets everything but the offset.
tvk_Result tvk_vyn_JpegMap_init(tvk_vyn_JpegMap* map, int32_t width, int32_t height, int32_t mcuWidth,
                                int32_t mcuHeight, int32_t componentCount);
tvk_Result tvk_vyn_JpegMap_setOffsetForEnc(tvk_vyn_JpegMap* map, int32_t offset);

tvk_Result tvk_vyn_JpegMap_allocScanPos(tvk_vyn_JpegMap* map, int32_t capacity);
// TVK_BAD_STATE when there is no room, or the groups exist already.
tvk_Result tvk_vyn_JpegMap_addScanPos(tvk_vyn_JpegMap* map, uint32_t position);
// The position, or TVK_BAD_ARGUMENT.
int32_t tvk_vyn_JpegMap_scanPos(const tvk_vyn_JpegMap* map, int32_t scan);
// TVK_BAD_STATE without a frame or a scan, TVK_BAD_ARGUMENT for a size below 1.
tvk_Result tvk_vyn_JpegMap_allocMCUGroup(tvk_vyn_JpegMap* map, int32_t groupSize);

// Before the first save or load. An encoder passes null.
tvk_Result tvk_vyn_JpegMap_begin(tvk_vyn_JpegMap* map, tvk_vyn_JpegDec* decoder);
// Saves beyond the last group, and into a map without groups, do nothing. `endOfBandRuns` may be null for one scan.
tvk_Result tvk_vyn_JpegMap_saveState(tvk_vyn_JpegMap* map);
tvk_Result tvk_vyn_JpegMap_saveState4Enc(tvk_vyn_JpegMap* map, uint32_t bitPosition, const int16_t* predictors,
                                         const uint32_t* endOfBandRuns);
// Moves the decoder to that MCU. TVK_BAD_STATE if the map has no such MCU, or no decoder that it fits.
tvk_Result tvk_vyn_JpegMap_loadState(tvk_vyn_JpegMap* map, int32_t mcuX, int32_t mcuY);

// The "JPM1" file. Writing a map without groups is TVK_BAD_STATE. Reading gives TVK_BAD_ARGUMENT for another kind of
// file, which leaves the map as it was, and TVK_BAD_DATA for a damaged one, which leaves it empty.
tvk_Result tvk_vyn_JpegMap_write(const tvk_vyn_JpegMap* map, tvk_vyn_OStream* stream);
tvk_Result tvk_vyn_JpegMap_read(tvk_vyn_JpegMap* map, tvk_vyn_IStream* stream);

// A range of bytes that holds all the entropy-coded data of `rect`; its end is INT32_MAX for "all the rest".
tvk_Result tvk_vyn_JpegMap_getPosition(const tvk_vyn_JpegMap* map, const tvk_Rect* rect, int32_t* begin, int32_t* end);
}

namespace tvk::jpeg {

// Whether the map is complete and describes a frame like the decoder's.
bool fitsFrame(const tvk_vyn_JpegMap& map, const tvk_vyn_JpegDec& decoder);

}  // namespace tvk::jpeg
