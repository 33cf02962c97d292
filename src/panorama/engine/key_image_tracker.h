// The tracking variant that every capture uses. It follows each frame against a reference key image, takes a new key
// image when the frame has left all the others, and goes back to an old one when the camera does.
//
// Of each measurement it keeps only the mean shift of the blocks, since the panorama is a flat mosaic. The motions as
// measured, with their perspective, are chained alongside in the key records. engine.h says what each operation does.
#pragma once

#include <cstdint>

#include "alignment/aligner.h"
#include "foundation/containers/array_list.h"
#include "motion/tracker/block_tracker.h"
#include "panorama/engine/engine.h"
#include "panorama/engine/guide_sphere.h"
#include "panorama/engine/sensor_history.h"
#include "panorama/engine/velocity_ring.h"

namespace tvk {

// Images are the key images, followed by the further images of a perturbation.
struct ImagePair {
  int32_t from;
  int32_t to;
  tvk_Mvec8Real motion;
};

// One frame as the images and as the velocity sensor place it.
struct SensorPair {
  int32_t reference;
  tvk_Mvec8Real frameMotion;
  tvk_Mvec8Real sensorMotion;
};

enum KeyTrackerOption : int32_t { kWeighPairsByOverlap = 0x1 };

}  // namespace tvk

// Distances are squared, between optical axes. The three lists of keys always have the same length.
struct tvk_Panorama4EngineV1 {
  tvk_Panorama4EngineParam* param;
  tvk_BlockTracker previewTracker;
  tvk_BlockTracker registrationTracker;
  tvk_MILsm keySolver;             // in tracker pixels
  tvk_MILsm keySolverBackup;       // as before the latest pair
  tvk_ArrayList keyMotions;        // of tvk_Mvec8Real
  tvk_ArrayList keyFeatures;       // of void*, owned; emptied by end
  tvk_Mvec8Real fromReference;     // the frame's motion from the reference key image
  tvk_Mvec8Real referenceAsTaken;  // that key's motion when referenceMotion was last brought up to date
  tvk_Mvec8Real referenceMotion;
  tvk_Mvec8Real previousMotion;
  int32_t reference;
  int32_t referenceLoaded;  // the preview tracker's base is that key image
  double stayDistance;      // within it a well-tracked frame keeps its reference
  double switchRatio;       // another key must be this much nearer to take over
  double registrationOverlap;
  int32_t frameCount;
  int32_t keyTaken;  // in this frame
  int32_t registrationMinScore;
  tvk_ArrayList pairs;         // of tvk::ImagePair
  int32_t options;             // tvk::KeyTrackerOption
  tvk_ArrayList sensorPairs;   // of tvk::SensorPair
  tvk_ArrayList pendingPairs;  // of tvk::ImagePair that the worker is registering
  tvk::VelocityRing imageVelocity;
  tvk::VelocityRing sensorVelocity;
  tvk::SensorHistory sensors;
  double sensorVelocityLimit;  // for a sensor pair
  int32_t solverSpinWord;
  int32_t pendingSolves;
  tvk::GuideSphere guideSphere;
  int32_t guideStoreSlot;       // the sensor slot that receives the rotation of each guided capture
  tvk_Mvec8Real chainedMotion;  // fromReference as measured
  tvk_ArrayList keyRecords;     // of tvk_Mvec8Real: the measured motions chained, never solved anew
  tvk_Environment* env;
  tvk_Mvec8Real guideCaptureOffset;
};

extern "C" {

tvk_Result tvk_construct_Panorama4EngineV1(tvk_Panorama4EngineV1* tracker, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4EngineV1(tvk_Panorama4EngineV1* tracker);
// The block must outlive the tracker.
tvk_Result tvk_Panorama4EngineV1_init(tvk_Panorama4EngineV1* tracker, tvk_Panorama4EngineParam* param);
tvk_Result tvk_Panorama4EngineV1_memClear(tvk_Panorama4EngineV1* tracker);
// Frees all but the motions. What needs the rest then gives TVK_BAD_STATE, as after a failed init.
tvk_Result tvk_Panorama4EngineV1_end(tvk_Panorama4EngineV1* tracker);

tvk_Result tvk_Panorama4EngineV1_detectMotion(tvk_Panorama4EngineV1* tracker, const tvk_Image* image);
tvk_Result tvk_Panorama4EngineV1_outputMvec(const tvk_Panorama4EngineV1* tracker, tvk_Mvec8Real* motion);
// TVK_FAILURE, with nothing written, while there is no key image.
tvk_Result tvk_Panorama4EngineV1_getCurMotionId(const tvk_Panorama4EngineV1* tracker, tvk_Panorama4MotionId* id);
tvk_Result tvk_Panorama4EngineV1_getMotion(const tvk_Panorama4EngineV1* tracker, tvk_Mvec8Real* motion,
                                           const tvk_Panorama4MotionId* id);

// Adds the pair and posts a solve on the block's task queue.
tvk_Result tvk_Panorama4EngineV1_acceptSGAddImageResult(tvk_Panorama4EngineV1* tracker,
                                                        const tvk_Panorama4RegistrationResult* registration);
// A solution of an earlier generation, or without motions, has no effect.
tvk_Result tvk_Panorama4EngineV1_acceptSolveMiLsmResult(tvk_Panorama4EngineV1* tracker,
                                                        const tvk_Panorama4SolveResult* solution);
// Only the count is used: the images may have any size of the frames' shape, and their motions are in frame pixels.
tvk_Result tvk_Panorama4EngineV1_perturbStart(tvk_Panorama4EngineV1* tracker, int32_t width, int32_t height,
                                              double angleOfView, int32_t count);
tvk_Result tvk_Panorama4EngineV1_perturbAddImage(tvk_Panorama4EngineV1* tracker, const tvk_Image* image,
                                                 const tvk_Mvec8Real* motion, int32_t index);
tvk_Result tvk_Panorama4EngineV1_perturbEnd(tvk_Panorama4EngineV1* tracker, tvk_Mvec8Real* motions);

tvk_Result tvk_Panorama4EngineV1_getVelocity(const tvk_Panorama4EngineV1* tracker, int32_t* velocity);
tvk_Result tvk_Panorama4EngineV1_getSensorVelocity(const tvk_Panorama4EngineV1* tracker, int32_t* velocity);
tvk_Result tvk_Panorama4EngineV1_getGuideRotationMatrix(const tvk_Panorama4EngineV1* tracker, int32_t* count,
                                                        double (*rotations)[9], int32_t capacity);
tvk_Result tvk_Panorama4EngineV1_outputSensorMvec(const tvk_Panorama4EngineV1* tracker, tvk_Mvec8Real* motion,
                                                  int32_t slot, int32_t origin);
tvk_Result tvk_Panorama4EngineV1_setSensorRotationMatrix(tvk_Panorama4EngineV1* tracker, const double rotation[9],
                                                         int32_t slot);
tvk_Result tvk_Panorama4EngineV1_getBlockTracker(tvk_Panorama4EngineV1* tracker, tvk_BlockTracker** previewTracker);
}
