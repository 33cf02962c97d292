// Look-up tables that keep square roots and divisions out of the window scan.
#pragma once

#include <cstdint>

#include "foundation/memory/environment.h"

// Entry 0 of each table is 0.
struct tvk_FaceFinderTbl {
  int32_t sqrtLength;
  int32_t reciprocalSide;
  int32_t reserved;
  int32_t* sqrt;             // 64 times the square root, rounded down
  int32_t* largeReciprocal;  // 2^30 / i, below reciprocalSide squared
  int32_t* reciprocal;       // 2^15 / i, below kReciprocalLength
  tvk_Environment* env;
};

namespace tvk::faces {

inline constexpr int32_t kSqrtLength = 6401;
inline constexpr int32_t kReciprocalSide = 40;
inline constexpr int32_t kReciprocalLength = 2025;

}  // namespace tvk::faces

extern "C" {

tvk_Result tvk_construct_FaceFinderTbl(tvk_FaceFinderTbl* tables, tvk_Environment* env);
tvk_Result tvk_destruct_FaceFinderTbl(tvk_FaceFinderTbl* tables);
// Releases earlier tables first. A table that could not be allocated stays null.
tvk_Result tvk_FaceFinderTbl_init(tvk_FaceFinderTbl* tables, int32_t sqrtLength, int32_t reciprocalSide);
tvk_Result tvk_FaceFinderTbl_clear(tvk_FaceFinderTbl* tables);
}
