// Where the points of the window's grid lie in the integral image at one scale.
#pragma once

#include <cstdint>

#include "foundation/memory/environment.h"

struct tvk_FaceFinderScTbl {
  int32_t size;      // grid points on a side; -1 before init
  int32_t* offsets;  // from the window's top-left entry, row by row
  int32_t** rows;    // into `offsets`
  tvk_Environment* env;
};

namespace tvk::faces {

enum ScaleMode : int32_t {
  kScalePlain = 1,
  kScaleTransposed = 2,
  kScaleReversed = 4,
  kScaleTransposedReversed = 8,
};

}  // namespace tvk::faces

extern "C" {

tvk_Result tvk_construct_FaceFinderScTbl(tvk_FaceFinderScTbl* table, tvk_Environment* env);
tvk_Result tvk_destruct_FaceFinderScTbl(tvk_FaceFinderScTbl* table);
tvk_Result tvk_FaceFinderScTbl_init(tvk_FaceFinderScTbl* table, int32_t size);
// `ratio` is samples per window unit in Q15, `mode` a tvk::faces::ScaleMode.
tvk_Result tvk_FaceFinderScTbl_setScale(tvk_FaceFinderScTbl* table, int32_t rowLength, int32_t ratio, int32_t mode);
tvk_Result tvk_FaceFinderScTbl_clear(tvk_FaceFinderScTbl* table);
}
