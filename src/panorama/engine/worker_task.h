// The record that travels between the frame thread and the controller's worker: a task one way, its result the other.
//
// Whoever takes a record from a queue owns it. A record owns the arrays that its init copied; images, stitchers,
// trackers and feature data stay their owners', who keep them until the result is back.
#pragma once

#include <cstdint>

#include "alignment/aligner.h"
#include "foundation/image/image.h"
#include "panorama/projection/frame_camera.h"

struct tvk_BlockTracker;
struct tvk_Panorama4Stitcher;

namespace tvk {

enum TaskKind : int32_t {
  kNoTask,
  kRegistrationTask,
  kRegistrationResult,
  kSolveTask,
  kSolveResult,
  kStitchTask,
  kStitchResult,
  kRedrawTask,
  kRedrawResult,
  kRedrawWithEraseTask,
  kRedrawWithEraseResult,
};

enum EraseFlag : int32_t { kFrameRequested = -1, kFrameKept = 0, kFrameRedundant = 1 };

}  // namespace tvk

// The result's motion is outputBase x inverse(trackedBase) x what the tracker finds.
struct tvk_Panorama4RegistrationTask {
  tvk_BlockTracker* tracker;
  const void* featureData;
  tvk_Image* levels;
  int32_t levelCount;
  int32_t from;
  int32_t to;
  tvk_Mvec8Real start;
  tvk_Mvec8Real trackedBase;
  tvk_Mvec8Real outputBase;
};

struct tvk_Panorama4RegistrationResult {
  int32_t from;
  int32_t to;
  tvk_Mvec8Real motion;  // all zero: nothing was found
};

struct tvk_Panorama4SolveTask {
  tvk_MILsm solver;  // in tracker pixels
  int32_t width;
  int32_t height;
  int32_t shrinkRatio;
  int32_t generation;
  double angleOfView;
  int32_t* spinWord;  // held during the solve; may be null
};

struct tvk_Panorama4SolveResult {
  int32_t count;
  int32_t generation;
  tvk_Mvec8Real* motions;  // in frame pixels
};

struct tvk_Panorama4StitchTask {
  tvk_Panorama4Stitcher* stitcher;
  const tvk_Image* image;
  tvk_Mvec8Real motion;
};

// Serves both kinds of redraw and the result of the second; the arrays that a kind lacks are null.
struct tvk_Panorama4RedrawTask {
  tvk_Panorama4Stitcher* stitcher;
  int32_t count;
  int32_t* ids;
  const tvk_Image** images;
  tvk_Mvec8Real* motions;
  int32_t* eraseFlags;     // tvk::EraseFlag
  int32_t number;          // 0 or more: skip the redraw unless it is still the current one
  int32_t* currentNumber;  // read atomically
  int32_t orderSeed;
};

struct tvk_Panorama4MTTask {
  int32_t kind;  // tvk::TaskKind
  union {
    tvk_Panorama4RegistrationTask registration;
    tvk_Panorama4RegistrationResult registered;
    tvk_Panorama4SolveTask solve;
    tvk_Panorama4SolveResult solved;
    tvk_Panorama4StitchTask stitch;
    tvk_Panorama4RedrawTask redraw;
  };
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_Panorama4MTTask(tvk_Panorama4MTTask* task, tvk_Environment* env);
// Frees what the record owns, but not the record.
tvk_Result tvk_destruct_Panorama4MTTask(tvk_Panorama4MTTask* task);

// A record takes one init. After a failure it holds no elements, and is still to be destructed.
tvk_Result tvk_Panorama4MTTask_initSGAddImageTask(tvk_Panorama4MTTask* task, tvk_BlockTracker* tracker,
                                                  const void* featureData, const tvk_Image* levels, int32_t from,
                                                  int32_t to, const tvk_Mvec8Real* start,
                                                  const tvk_Mvec8Real* trackedBase, const tvk_Mvec8Real* outputBase);
tvk_Result tvk_Panorama4MTTask_initSGAddImageResult(tvk_Panorama4MTTask* task, int32_t from, int32_t to,
                                                    const tvk_Mvec8Real* motion);
tvk_Result tvk_Panorama4MTTask_initSolveMILsmTask(tvk_Panorama4MTTask* task, const tvk_MILsm* solver, int32_t width,
                                                  int32_t height, double angleOfView, int32_t shrinkRatio,
                                                  int32_t* spinWord, int32_t generation);
tvk_Result tvk_Panorama4MTTask_initSolveMILsmResult(tvk_Panorama4MTTask* task, const tvk_MILsm* solver, int32_t width,
                                                    int32_t height, double angleOfView, int32_t shrinkRatio,
                                                    int32_t generation);
tvk_Result tvk_Panorama4MTTask_initStitchTask(tvk_Panorama4MTTask* task, tvk_Panorama4Stitcher* stitcher,
                                              const tvk_Image* image, const tvk_Mvec8Real* motion);
tvk_Result tvk_Panorama4MTTask_initStitchResult(tvk_Panorama4MTTask* task);
tvk_Result tvk_Panorama4MTTask_initRedrawTask(tvk_Panorama4MTTask* task, tvk_Panorama4Stitcher* stitcher, int32_t count,
                                              const tvk_Image* const* images, const tvk_Mvec8Real* motions,
                                              int32_t number, int32_t* currentNumber);
tvk_Result tvk_Panorama4MTTask_initRedrawResult(tvk_Panorama4MTTask* task);
tvk_Result tvk_Panorama4MTTask_initRedrawWithEraseTask(tvk_Panorama4MTTask* task, tvk_Panorama4Stitcher* stitcher,
                                                       int32_t count, const int32_t* ids,
                                                       const tvk_Image* const* images, const tvk_Mvec8Real* motions,
                                                       const int32_t* eraseFlags, int32_t number,
                                                       int32_t* currentNumber, int32_t orderSeed);
tvk_Result tvk_Panorama4MTTask_initRedrawWithEraseResult(tvk_Panorama4MTTask* task, int32_t count, const int32_t* ids,
                                                         const int32_t* eraseFlags, int32_t orderSeed);
}

namespace tvk {

// A constructed record from the heap, or null.
[[nodiscard]] tvk_Panorama4MTTask* newTask(tvk_Environment* env);
// Destructs the record, if any, and frees it.
tvk_Result deleteTask(tvk_Panorama4MTTask* task);

// An image's motion from a solver that works in tracker pixels: in the camera's pixels, normalised, with its angles.
tvk_Result solvedMotion(tvk_Mvec8Real& motion, const tvk_MILsm& solver, int32_t image, const FrameCamera& camera,
                        int32_t shrinkRatio);

}  // namespace tvk
