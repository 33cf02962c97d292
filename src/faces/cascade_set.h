// The three cascades in every rotation and mirror image, behind the tree that chooses among them.
//
// No pixel is ever turned or mirrored: an orientation is only another table of offsets into the same integral image.
#pragma once

#include <cstdint>

#include "faces/cascade.h"
#include "faces/face.h"

namespace tvk::faces {

struct SelectionTree;

enum Cascade : int32_t {
  kUprightCascade,  // A: upright and evenly lit
  kRolledCascade,   // B: rolled anticlockwise by 15 to 45 degrees
  kSideLitCascade,  // C: upright and brighter on the left
  kCascadeCount,
};

// A cascade, plain or mirrored. Each has one entry for each rotation.
enum Pose : int32_t { kFrontal, kRolledLeft, kRolledRight, kLitFromLeft, kLitFromRight, kPoseCount };

inline constexpr int32_t kEntryCount = kPoseCount * kRotationCount;
inline constexpr int32_t kGridCount = 2 * kRotationCount;  // the rotations, then their mirror images

constexpr Cascade cascadeOf(Pose pose) { return static_cast<Cascade>((pose + 1) / 2); }
constexpr bool isMirrored(Pose pose) { return pose == kRolledRight || pose == kLitFromRight; }
constexpr int32_t entryIndex(Pose pose, int32_t rotation) { return pose * kRotationCount + rotation; }
constexpr int32_t gridIndex(int32_t rotation, bool mirrored) { return rotation + (mirrored ? kRotationCount : 0); }

}  // namespace tvk::faces

// Also serves as a descriptor, of which only the window size and the base entries' tables are read.
struct tvk_FaceFinderCascadeTreeSC {
  int32_t windowSize;
  tvk_FaceFinderCascadeData bases[tvk::faces::kCascadeCount];
  int32_t entryCount;
  tvk_FaceFinderCascadeData entries[tvk::faces::kEntryCount];
  int32_t** grids[tvk::faces::kGridCount];  // [y][x] of a window point -> offset in the integral image
  int32_t orientationMask;                  // of the last evalStart
  tvk::faces::SelectionTree* selection;
  const int32_t* const** entryGrids;  // each entry's grid
  int32_t** areas;                    // [height][width] in units -> samples
  int32_t verify;                     // whether the tree tests a pose further before its cascade runs
  int32_t cost;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_FaceFinderCascadeTreeSC(tvk_FaceFinderCascadeTreeSC* set, tvk_Environment* env);
tvk_Result tvk_FaceFinderCascadeTreeSC_clear(tvk_FaceFinderCascadeTreeSC* set);
tvk_Result tvk_FaceFinderCascadeTreeSC_clearTmpBuffer(tvk_FaceFinderCascadeTreeSC* set);

// Describes the built-in cascades.
tvk_Result tvk_FaceFinderCascadeTreeSC_getCascadePtr(tvk_FaceFinderCascadeTreeSC* descriptor);
// TVK_UNSUPPORTED for a window size other than 19.
tvk_Result tvk_FaceFinderCascadeTreeSC_loadCascade2(tvk_FaceFinderCascadeTreeSC* set,
                                                    const tvk_FaceFinderCascadeTreeSC* descriptor);
// Always TVK_UNSUPPORTED: a set has no block form.
tvk_Result tvk_FaceFinderCascadeTreeSC_loadCascade(tvk_FaceFinderCascadeTreeSC* set, const int32_t* block,
                                                   int32_t referenced);
tvk_Result tvk_FaceFinderCascadeTreeSC_setAccuracy(tvk_FaceFinderCascadeTreeSC* set, int32_t accuracy);
tvk_Result tvk_FaceFinderCascadeTreeSC_setFastMaxLength(tvk_FaceFinderCascadeTreeSC* set, int32_t words);

// Prepares the rotations of the mask for the scale of a plain scale table.
tvk_Result tvk_FaceFinderCascadeTreeSC_evalStart(tvk_FaceFinderCascadeTreeSC* set, const int32_t* const* scaleRows,
                                                 const int32_t* reciprocals, int32_t value, int32_t orientationMask);
// The first orientation in which the window is a face, or 0. Needs a successful evalStart.
int32_t tvk_FaceFinderCascadeTreeSC_eval(const tvk_FaceFinderCascadeTreeSC* set, const uint32_t* window, int32_t sigma,
                                         const int32_t* const* scaleRows, const int32_t* reciprocals);

tvk_Result tvk_FaceFinderCascadeTreeSC_clearCalcCost(tvk_FaceFinderCascadeTreeSC* set);
tvk_Result tvk_FaceFinderCascadeTreeSC_getCalcCost(const tvk_FaceFinderCascadeTreeSC* set, int32_t* cost);
}
