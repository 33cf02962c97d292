/*
 * Runs face detection from a plan of steps, each scanning one window size over one area. Init
 * loads the cascades and makes a plan unless one exists. Start picks the first step, builds the
 * skin map and lets the tracker follow the faces it knows; each process call then scans one step
 * and hands the candidates to the tracker, from which the faces are read back. Steps share one
 * integral image, rebuilt when it does not fit the next step.
 */
#include "faces/finder.h"

#include "faces/util.h"
#include "foundation/memory/scratch.h"

using namespace tvk;
using namespace tvk::faces;

namespace {

constexpr int32_t kDefaultAccuracy = 4;

// Arrays supplied by the caller are forgotten, not released. stepCount keeps its old value, so a
// null `sizes` is what marks the plan as gone, for isReady as well as for setUp.
void dropPlan(tvk_FaceFinder& finder) {
  const auto drop = [&finder](auto*& array) {
    if (!finder.stepsSupplied) release(finder.env, array);
    array = nullptr;
  };
  drop(finder.sizes);
  drop(finder.shrinks);
  drop(finder.scanSteps);
  drop(finder.areas);
}

tvk_Result makePlan(tvk_FaceFinder& finder) {
  dropPlan(finder);
  int32_t count;
  tvk_Result result = tvk_FaceFinder_calcSplitNum(&finder, finder.width, finder.height, &count);
  Scratch<int32_t> sizes(finder.env, count, 0), shrinks(finder.env, count, 0), scanSteps(finder.env, count, 0);
  Scratch<tvk_Rect> areas(finder.env, count, {});
  if (!sizes || !shrinks || !scanSteps || !areas) return TVK_OUT_OF_MEMORY;
  result |= tvk_FaceFinder_calcParameters(&finder, finder.width, finder.height, sizes.data(), shrinks.data(),
                                          scanSteps.data(), areas.data());
  if (result != TVK_OK) return result;
  tvk_FaceFinder_setParameters(&finder, count, sizes.keep(), shrinks.keep(), scanSteps.keep(), areas.keep());
  // setParameters has just marked the arrays as the caller's. Without this reset dropPlan would
  // not release them.
  finder.stepsSupplied = 0;
  return TVK_OK;
}

tvk_Result setUp(tvk_FaceFinder& finder) {
  if (!finder.descriptor) {
    tvk_FaceFinderCascadeTreeSC_getCascadePtr(&finder.builtIn);
    finder.descriptor = &finder.builtIn;
  }
  tvk_Result result = tvk_FaceFinderCascadeTreeSC_loadCascade2(&finder.cascades, finder.descriptor);
  result |= tvk_FaceFinderCascadeTreeSC_setAccuracy(&finder.cascades, finder.accuracy);
  // A plan from setParameters or an earlier init survives here, even if the image size or the
  // accuracy has changed since. Clear drops it, so that the next init plans afresh.
  if (!finder.sizes) result |= makePlan(finder);
  result |= tvk_FaceFinderTbl_init(&finder.tables, kSqrtLength, kReciprocalSide);
  result |= tvk_FaceClassifier_init(&finder.classifier, &finder.cascades, &finder.tables);
  return result | tvk_FaceTracker_init(&finder.tracker);
}

// A failed init clears the classifier.
bool isReady(const tvk_FaceFinder& finder) {
  // A positive stepCount also keeps the remainder in start from dividing by zero.
  return finder.classifier.candidates && finder.sizes && finder.stepCount > 0;
}

tvk_Result mapSkin(tvk_FaceFinderCmap& skin, const tvk_Image& image) {
  // Halving a shrink of 1 gives 0, by which the next line would divide, hence the lower bound.
  const int32_t shrink = std::max(shrinkFor(std::min(image.width, image.height)) / 2, 1);
  const tvk_Result result = tvk_FaceFinderCmap_init(&skin, image.width / shrink, image.height / shrink);
  return result != TVK_OK ? result : tvk_FaceFinderCmap_set(&skin, &image, 0, 0, shrink);
}

// Whether the integral image of an earlier step can serve this one. The picture itself is not
// compared, which is why start clears the integral for each new one. A cleared integral has shrink
// -1 and matches no step, since runStep turns away shrinks below 1.
bool covers(const tvk_FaceFinderImage32& integral, const tvk_Rect& area, int32_t shrink) {
  return integral.shrink == shrink && area.left >= integral.originX && area.top >= integral.originY &&
         area.left + shrink * evenSamples(width(area), shrink) <=
             integral.originX + int64_t{shrink} * integral.columns &&
         area.top + shrink * evenSamples(height(area), shrink) <= integral.originY + int64_t{shrink} * integral.rows;
}

tvk_Rect areaOfStep(const tvk_FaceFinder& finder, int32_t step) {
  const tvk_Rect& search = finder.searchArea;
  // The values from construct (0, 0, -1, -1) and from clear (all -1) pass neither comparison, so
  // both mean the whole image.
  const bool restricted = search.left < search.right || search.top < search.bottom;
  return clampTo(*finder.image, finder.areas ? finder.areas[step] : restricted ? search : boundsOf(*finder.image));
}

tvk_Result runStep(tvk_FaceFinder& finder, int32_t step) {
  const int32_t size = finder.sizes[step], shrink = finder.shrinks ? finder.shrinks[step] : shrinkFor(size);
  if (shrink < 1) return TVK_BAD_ARGUMENT;
  int32_t stepFactor = 0;
  tvk_Result result = finder.scanSteps ? TVK_OK : tvk_FaceFinder_getStepFactor(&finder, &stepFactor);
  // A step of 0 would not move the window. With a factor of 3277, about a tenth, size 20 gives 2,
  // but size 4 gives (13108 + 16384) >> 15 = 0, which is raised to 1.
  const int32_t scanStep = std::max(finder.scanSteps ? finder.scanSteps[step] : scaleQ15(size, stepFactor), 1);
  tvk_Rect area = areaOfStep(finder, step);
  if (!covers(finder.integral, area, shrink))
    result |= tvk_FaceFinderUtil_setItImage(&finder.integral, finder.image, &area, shrink);
  if (result != TVK_OK) return result;

  tvk_FaceClassifier& classifier = finder.classifier;
  // Candidates are cleared from the skin map, so with colour on the order of steps matters: a face
  // found early blocks overlapping windows of later steps until start builds the map again.
  result = tvk_FaceClassifier_find(&classifier, &finder.integral, finder.useColor ? &finder.skin : nullptr, &area, size,
                                   scanStep, finder.orientationMask);
  for (int32_t i = 0; i < classifier.candidateCount; ++i) {
    result |= tvk_FaceTracker_addFace(&finder.tracker, finder.image, &finder.integral, &classifier,
                                      &classifier.candidates[i]);
  }
  return result;
}

}  // namespace

// The assignment releases nothing, so a finder in use must be destructed first. Fields not named
// become zero or null, which makes start fail until there is a plan. The `|` calls each
// constructor even if another fails, in an order C++ leaves open, so none may rely on another.
tvk_Result tvk_construct_FaceFinder(tvk_FaceFinder* finder, tvk_Environment* env) {
  *finder = {.width = -1,
             .height = -1,
             .useColor = 1,
             .orientationMask = kAnyOrientation,
             .accuracy = kDefaultAccuracy,
             .memoryPreference = kMediumTiles,
             .scaleFactor = kAutomatic,
             .stepFactor = kAutomatic,
             .maxDetectSize = kAutomatic,
             .minDetectSize = kAutomatic,
             .minDetectRatio = kAutomatic,
             .searchArea = {0, 0, kAutomatic, kAutomatic},
             .env = env};
  return tvk_construct_FaceFinderCascadeTreeSC(&finder->cascades, env) |
         tvk_construct_FaceClassifier(&finder->classifier, env) | tvk_construct_FaceTracker(&finder->tracker, env) |
         tvk_construct_FaceFinderImage32(&finder->integral, env) | tvk_construct_FaceFinderCmap(&finder->skin, env) |
         tvk_construct_FaceFinderTbl(&finder->tables, env);
}

tvk_Result tvk_destruct_FaceFinder(tvk_FaceFinder* finder) {
  return tvk_FaceFinder_clear(finder) | tvk_destruct_FaceTracker(&finder->tracker);
}

tvk_Result tvk_FaceFinder_init(tvk_FaceFinder* finder, int32_t width, int32_t height) {
  finder->width = width;
  finder->height = height;
  finder->image = nullptr;
  const tvk_Result result = setUp(*finder);
  // isReady looks for the candidate buffer, so this is what makes start refuse after a failed
  // init.
  if (result != TVK_OK) tvk_FaceClassifier_clear(&finder->classifier);
  return result;
}

// The descriptor, accuracy, factors and colour mode are kept for a later init. The size limits and
// the search area have to be set again, after clear and before init.
tvk_Result tvk_FaceFinder_clear(tvk_FaceFinder* finder) {
  finder->maxDetectSize = finder->minDetectSize = finder->minDetectRatio = kAutomatic;
  finder->searchArea = {kAutomatic, kAutomatic, kAutomatic, kAutomatic};
  finder->image = nullptr;
  dropPlan(*finder);
  return tvk_FaceFinderCascadeTreeSC_clear(&finder->cascades) | tvk_FaceClassifier_clear(&finder->classifier) |
         tvk_FaceFinderImage32_clear(&finder->integral) | tvk_FaceFinderCmap_clear(&finder->skin) |
         tvk_FaceFinderTbl_clear(&finder->tables);
}

tvk_Result tvk_FaceFinder_clearTracker(tvk_FaceFinder* finder) { return tvk_FaceTracker_clear(&finder->tracker); }

// Only start builds the skin map, so a colour scan cannot go on after this. The integral image
// alone would be rebuilt by the next step.
tvk_Result tvk_FaceFinder_clearTmpBuffer(tvk_FaceFinder* finder) {
  return tvk_FaceFinderImage32_clear(&finder->integral) | tvk_FaceFinderCmap_clear(&finder->skin) |
         tvk_FaceFinderCascadeTreeSC_clearTmpBuffer(&finder->cascades);
}

tvk_Result tvk_FaceFinder_start(tvk_FaceFinder* finder, const tvk_Image* image, int32_t frame) {
  // Nulled first, so that after an early return below process refuses to run instead of scanning
  // the previous picture.
  finder->image = nullptr;
  if (!isReady(*finder)) return TVK_BAD_STATE;
  const int32_t remainder = frame % finder->stepCount;
  // A C++ remainder takes the sign of the dividend. With 5 steps, frame 7 starts at step 2, and
  // frame -2 gives -2, which becomes step 3.
  finder->currentStep = remainder < 0 ? remainder + finder->stepCount : remainder;
  const tvk_Result result = finder->useColor ? mapSkin(finder->skin, *image) : TVK_OK;
  if (result != TVK_OK) return result;
  finder->image = image;
  tvk_FaceFinderImage32_clear(&finder->integral);
  return tvk_FaceTracker_track(&finder->tracker, image, &finder->integral, &finder->classifier);
}

tvk_Result tvk_FaceFinder_process(tvk_FaceFinder* finder, int32_t* nextStep, int32_t* more) {
  *nextStep = finder->stepCount;
  *more = 0;
  if (!isReady(*finder) || !finder->image) return TVK_BAD_STATE;
  // A size of 0 ends the plan early. The scan does not wrap round: with 3 steps and a start at 1,
  // two calls run steps 1 and 2, and the second returns nextStep 3 and more 0.
  if (finder->currentStep >= finder->stepCount || finder->sizes[finder->currentStep] == 0) return TVK_OK;
  // The step counts as done even if it fails, so another call would go on with the next one;
  // detect stops instead.
  const tvk_Result result = runStep(*finder, finder->currentStep);
  *nextStep = ++finder->currentStep;
  *more = finder->currentStep < finder->stepCount;
  return result;
}

tvk_Result tvk_FaceFinder_detect(tvk_FaceFinder* finder, const tvk_Image* image) {
  tvk_Result result = tvk_FaceFinder_start(finder, image, 0);
  for (int32_t nextStep, more = 1; more && result == TVK_OK;) result = tvk_FaceFinder_process(finder, &nextStep, &more);
  return result;
}

tvk_Result tvk_FaceFinder_getFaceNum(const tvk_FaceFinder* finder, int32_t* count) {
  return tvk_FaceTracker_getFaceNum(&finder->tracker, count);
}

tvk_Result tvk_FaceFinder_getFace(const tvk_FaceFinder* finder, int32_t index, tvk_FaceFinderFace* face) {
  return tvk_FaceTracker_getFace(&finder->tracker, index, face);
}

tvk_Result tvk_FaceFinder_setMaxTrackNum(tvk_FaceFinder* finder, int32_t count) {
  return tvk_FaceTracker_setMaxTrackNum(&finder->tracker, count);
}

tvk_Result tvk_FaceFinder_getMaxTrackNum(const tvk_FaceFinder* finder, int32_t* count) {
  return tvk_FaceTracker_getMaxTrackNum(&finder->tracker, count);
}

void tvk_FaceFinder_setParameters(tvk_FaceFinder* finder, int32_t stepCount, const int32_t* sizes,
                                  const int32_t* shrinks, const int32_t* scanSteps, const tvk_Rect* areas) {
  // Has to run while stepsSupplied still describes the old arrays, as that decides whether they
  // are released. The new arrays must therefore not come from a plan the finder made itself.
  dropPlan(*finder);
  finder->stepCount = stepCount;
  finder->sizes = sizes;
  finder->shrinks = shrinks;
  finder->scanSteps = scanSteps;
  finder->areas = areas;
  finder->stepsSupplied = 1;
}

// An existing plan keeps its sizes. runStep reads stepFactor only for a plan without scanSteps.
void tvk_FaceFinder_setFactor(tvk_FaceFinder* finder, int32_t scaleFactor, int32_t stepFactor) {
  finder->scaleFactor = scaleFactor;
  finder->stepFactor = stepFactor;
}

void tvk_FaceFinder_setSearchArea(tvk_FaceFinder* finder, const tvk_Rect* area) { finder->searchArea = *area; }
void tvk_FaceFinder_setAccuracy(tvk_FaceFinder* finder, int32_t accuracy) { finder->accuracy = accuracy; }
void tvk_FaceFinder_setMemoryPreference(tvk_FaceFinder* finder, int32_t preference) {
  finder->memoryPreference = preference;
}
void tvk_FaceFinder_setMaxDetectSize(tvk_FaceFinder* finder, int32_t size) { finder->maxDetectSize = size; }
void tvk_FaceFinder_setMinDetectSize(tvk_FaceFinder* finder, int32_t size) { finder->minDetectSize = size; }
// Change this before start, not between process calls: start builds the skin map only if colour is
// on, and runStep expects to find it ready.
void tvk_FaceFinder_setUseColorMode(tvk_FaceFinder* finder, int32_t useColor) { finder->useColor = useColor; }
void tvk_FaceFinder_setInclinationType(tvk_FaceFinder* finder, int32_t orientationMask) {
  finder->orientationMask = orientationMask;
}
void tvk_FaceFinder_setSearchAroundCount(tvk_FaceFinder* finder, int32_t confirmations) {
  finder->classifier.confirmations = confirmations;
}
void tvk_FaceFinder_setTrackType(tvk_FaceFinder* finder, int32_t type) { finder->tracker.type = type; }
void tvk_FaceFinder_setTrackValidateStep(tvk_FaceFinder* finder, int32_t calls) {
  finder->tracker.validateStep = calls;
}
void tvk_FaceFinder_setTrackStability(tvk_FaceFinder* finder, int32_t stability) {
  finder->tracker.stability = stability;
}
void tvk_FaceFinder_setTrackThreshold(tvk_FaceFinder* finder, int32_t threshold) {
  finder->tracker.threshold = threshold;
}
