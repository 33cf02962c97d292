// One cascade, bound to one orientation and prepared for one scale, that accepts or rejects a window.
#pragma once

#include <cstdint>

#include "faces/cascade_format.h"
#include "foundation/memory/environment.h"

struct tvk_FaceFinderCascadeData {
  tvk_FaceFinderCascadeTables tables;
  int32_t value;       // kept for the caller of evalStart
  int32_t resultCode;  // the orientation that an accepted window is given
  int32_t referenced;  // 0: the tables are the entry's own copies
  // The leading stages see nearly every window, so their corner offsets and thresholds are worked out once per scale.
  int32_t* prepared;
  int32_t preparedStageCount;
  int32_t preparedWordCount;
  int32_t fastMaxLength;  // the most words that `prepared` may take
  int32_t mirrored;
  const int32_t* const* areas;  // [height][width] in units -> samples; the cascade set's
  int32_t format;               // tvk::faces::CascadeFormat
  int32_t* columnOffsets;       // how far a rectangle's width leads through the integral image
  int32_t* rowOffsets;          // and its height
  int32_t negated;              // 1 where exactly one of the two leads backwards
  int32_t cost;
  tvk_Environment* env;
};

namespace tvk::faces {

// One position of the scan.
struct Window {
  const uint32_t* sums;  // its top-left entry in the integral image
  int32_t sigma;         // 64 times its standard deviation
};

struct Verdict {
  bool accepted;
  int32_t sum;  // of the last stage that ran
};

// tvk_FaceFinderCascadeData_eval for an entry of a known format.
Verdict runCascade(const tvk_FaceFinderCascadeData& entry, Window window, const int32_t* const* grid,
                   const int32_t* reciprocals);

}  // namespace tvk::faces

extern "C" {

tvk_Result tvk_construct_FaceFinderCascadeData(tvk_FaceFinderCascadeData* entry, tvk_Environment* env);
tvk_Result tvk_FaceFinderCascadeData_clear(tvk_FaceFinderCascadeData* entry);
// Releases the prepared stages; the next evalStart makes them again.
tvk_Result tvk_FaceFinderCascadeData_clearTmpBuffer(tvk_FaceFinderCascadeData* entry);

// Refers to the tables, which must outlive the entry.
tvk_Result tvk_FaceFinderCascadeData_loadCascade2(tvk_FaceFinderCascadeData* entry,
                                                  const tvk_FaceFinderCascadeTables* tables);
// From one block: window size, length of the stage table, node word count and feature byte count, then the three
// tables, which are copied unless `referenced`. A block always holds independent stages, and sets the entry's format.
tvk_Result tvk_FaceFinderCascadeData_loadCascade(tvk_FaceFinderCascadeData* entry, const int32_t* block,
                                                 int32_t referenced);
tvk_Result tvk_FaceFinderCascadeData_setFastMaxLength(tvk_FaceFinderCascadeData* entry, int32_t words);
// A cascade has only one accuracy.
tvk_Result tvk_FaceFinderCascadeData_setAccuracy(tvk_FaceFinderCascadeData* entry, int32_t accuracy);

// `grid` holds the offset of each window point in the orientation that `resultCode` and the mirror flag name.
tvk_Result tvk_FaceFinderCascadeData_evalStart(tvk_FaceFinderCascadeData* entry, const int32_t* const* grid,
                                               const int32_t* reciprocals, int32_t value, int32_t resultCode);
// The result code if the window is accepted, else 0. Needs a successful evalStart with the same grid.
int32_t tvk_FaceFinderCascadeData_eval(const tvk_FaceFinderCascadeData* entry, const uint32_t* window, int32_t sigma,
                                       const int32_t* const* grid, const int32_t* reciprocals);

tvk_Result tvk_FaceFinderCascadeData_clearCalcCost(tvk_FaceFinderCascadeData* entry);
tvk_Result tvk_FaceFinderCascadeData_getCalcCost(const tvk_FaceFinderCascadeData* entry, int32_t* cost);
}
