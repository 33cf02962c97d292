// The face detector's front: plans a pyramid of window sizes for one image size, scans it, and keeps the faces.
//
// For one image: construct, init, detect, getFaceNum and getFace, destruct. One thread at a time. A finder points into
// itself, so it must not be moved after init.
#pragma once

#include <cstdint>

#include "faces/classifier.h"
#include "faces/tracking/tracker.h"

struct tvk_FaceFinder {
  tvk_FaceFinderCascadeTreeSC cascades;
  tvk_FaceFinderCascadeTreeSC builtIn;  // only a descriptor
  tvk_FaceClassifier classifier;
  tvk_FaceTracker tracker;
  tvk_FaceFinderImage32 integral;
  tvk_FaceFinderCmap skin;
  tvk_FaceFinderTbl tables;
  const tvk_FaceFinderCascadeTreeSC* descriptor;  // if null, init points it at `builtIn`
  const tvk_Image* image;                         // the caller's; null unless start succeeded
  int32_t width;
  int32_t height;
  int32_t useColor;
  int32_t stepsSupplied;  // 1: the four arrays are the caller's
  int32_t orientationMask;

  // The plan. Each step scans one window size over one tile; all lengths are image pixels.
  int32_t stepCount;
  int32_t currentStep;
  const int32_t* sizes;
  const int32_t* shrinks;
  const int32_t* scanSteps;
  const tvk_Rect* areas;

  int32_t accuracy;          // 0 (densest) to 5
  int32_t memoryPreference;  // tvk::faces::MemoryPreference
  int32_t scaleFactor;       // Q15, from one size to the next; taken from the accuracy unless positive
  int32_t stepFactor;        // Q15, from a size to its scan step; likewise
  int32_t maxDetectSize;     // these three may be tvk::faces::kAutomatic
  int32_t minDetectSize;
  int32_t minDetectRatio;  // Q15, of the shorter side
  tvk_Rect searchArea;     // empty: the whole image
  tvk_Environment* env;
};

namespace tvk::faces {

inline constexpr int32_t kAutomatic = -1;

// How many samples one step may cover before its area is cut into tiles. Any other value sets no limit.
enum MemoryPreference : int32_t { kLargeTiles = 1, kMediumTiles, kSmallTiles };

}  // namespace tvk::faces

extern "C" {

// An estimate of the work memory, in bytes.
int32_t tvk_FaceFinder_getBufferSize(int32_t width, int32_t height);

tvk_Result tvk_construct_FaceFinder(tvk_FaceFinder* finder, tvk_Environment* env);
tvk_Result tvk_destruct_FaceFinder(tvk_FaceFinder* finder);
// Keeps an existing plan. After a failure start gives TVK_BAD_STATE and there are no faces.
tvk_Result tvk_FaceFinder_init(tvk_FaceFinder* finder, int32_t width, int32_t height);
// Undoes init and forgets the size limits and the search area. The faces stay.
tvk_Result tvk_FaceFinder_clear(tvk_FaceFinder* finder);
tvk_Result tvk_FaceFinder_clearTracker(tvk_FaceFinder* finder);
// Releases what a scan builds for itself. The next detection begins with start.
tvk_Result tvk_FaceFinder_clearTmpBuffer(tvk_FaceFinder* finder);

// Runs the whole plan. It stops at a failure; the faces found until then can be read.
tvk_Result tvk_FaceFinder_detect(tvk_FaceFinder* finder, const tvk_Image* image);
// The same piece by piece, from step `frame` modulo the step count. The image must live until the last process call.
tvk_Result tvk_FaceFinder_start(tvk_FaceFinder* finder, const tvk_Image* image, int32_t frame);
tvk_Result tvk_FaceFinder_process(tvk_FaceFinder* finder, int32_t* nextStep, int32_t* more);

tvk_Result tvk_FaceFinder_getFaceNum(const tvk_FaceFinder* finder, int32_t* count);
tvk_Result tvk_FaceFinder_getFace(const tvk_FaceFinder* finder, int32_t index, tvk_FaceFinderFace* face);

// Read by init.
void tvk_FaceFinder_setAccuracy(tvk_FaceFinder* finder, int32_t accuracy);
void tvk_FaceFinder_setMemoryPreference(tvk_FaceFinder* finder, int32_t preference);
void tvk_FaceFinder_setFactor(tvk_FaceFinder* finder, int32_t scaleFactor, int32_t stepFactor);
void tvk_FaceFinder_setMaxDetectSize(tvk_FaceFinder* finder, int32_t size);
void tvk_FaceFinder_setMinDetectSize(tvk_FaceFinder* finder, int32_t size);
void tvk_FaceFinder_setSearchArea(tvk_FaceFinder* finder, const tvk_Rect* area);
void tvk_FaceFinder_setTrackType(tvk_FaceFinder* finder, int32_t type);
tvk_Result tvk_FaceFinder_setMaxTrackNum(tvk_FaceFinder* finder, int32_t count);

// Read while detecting.
void tvk_FaceFinder_setUseColorMode(tvk_FaceFinder* finder, int32_t useColor);
void tvk_FaceFinder_setInclinationType(tvk_FaceFinder* finder, int32_t orientationMask);
void tvk_FaceFinder_setSearchAroundCount(tvk_FaceFinder* finder, int32_t confirmations);
void tvk_FaceFinder_setTrackValidateStep(tvk_FaceFinder* finder, int32_t calls);
void tvk_FaceFinder_setTrackStability(tvk_FaceFinder* finder, int32_t stability);
void tvk_FaceFinder_setTrackThreshold(tvk_FaceFinder* finder, int32_t threshold);
// Replaces the plan with the caller's arrays, which must outlive their use. All but `sizes` may be null.
void tvk_FaceFinder_setParameters(tvk_FaceFinder* finder, int32_t stepCount, const int32_t* sizes,
                                  const int32_t* shrinks, const int32_t* scanSteps, const tvk_Rect* areas);

// TVK_BAD_STATE and 0 if the factor is not set and the accuracy is unknown.
tvk_Result tvk_FaceFinder_getScaleFactor(const tvk_FaceFinder* finder, int32_t* factor);
tvk_Result tvk_FaceFinder_getStepFactor(const tvk_FaceFinder* finder, int32_t* factor);
// For the size given to init.
tvk_Result tvk_FaceFinder_getMaxDetectSize(const tvk_FaceFinder* finder, int32_t* size);
tvk_Result tvk_FaceFinder_getMinDetectSize(const tvk_FaceFinder* finder, int32_t* size);
tvk_Result tvk_FaceFinder_getMinDetectRatio(const tvk_FaceFinder* finder, int32_t* ratio);
tvk_Result tvk_FaceFinder_getMaxTrackNum(const tvk_FaceFinder* finder, int32_t* count);

// The plan for an image size: how many steps, at least 1, and then the steps. A null array is skipped.
tvk_Result tvk_FaceFinder_calcSplitNum(const tvk_FaceFinder* finder, int32_t width, int32_t height, int32_t* stepCount);
tvk_Result tvk_FaceFinder_calcParameters(const tvk_FaceFinder* finder, int32_t width, int32_t height, int32_t* sizes,
                                         int32_t* shrinks, int32_t* scanSteps, tvk_Rect* areas);
}
