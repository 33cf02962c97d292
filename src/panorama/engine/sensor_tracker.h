// The sensor-driven tracking variant. The device's rotation sensor places every preview frame; a block tracker follows
// the frames as well, and gives each key image an estimate of its rotation measured from the images. The key images
// go to a background refiner, which registers them against each other while the camera sweeps and, at the end,
// closes a full turn and estimates the angle of view anew. engine.h says what each operation does.
//
// Key image n is the refiner's image n. Motions map the first key image into a frame.
#pragma once

#include <cstdint>

#include "foundation/containers/array_list.h"
#include "motion/tracker/block_tracker.h"
#include "panorama/engine/engine.h"
#include "panorama/engine/guide_sphere.h"
#include "panorama/engine/refiner.h"
#include "panorama/engine/sensor_history.h"
#include "panorama/engine/velocity_ring.h"

// Distances are squared, between optical axes.
struct tvk_Panorama4EngineV2 {
  tvk_Panorama4EngineParam* param;
  tvk_BlockTracker tracker;
  tvk_ArrayList keyMotions;     // of tvk_Mvec8Real, in the order taken
  tvk_Mvec8Real previewMotion;  // with its angles: where the sensor, or the latest capture, puts the frame
  tvk_Mvec8Real previousMotion;
  int32_t frameCount;
  tvk::VelocityRing imageVelocity;
  tvk::VelocityRing sensorVelocity;
  tvk::SensorHistory sensors;  // its angle of view is the one of init, for every motion made from a device rotation
  tvk::GuideSphere guideSphere;
  int32_t motionSlot;       // the sensor slot that places the frames
  double upSum[3];          // the up directions of the frames so far, in the level world
  tvk_ArrayList undoMarks;  // of int32_t, one per key image: the guide's log length before that image's changes
  tvk_ArrayList undoLog;    // of tvk::GuideStatusChange
  int32_t captureHoldOff;   // frames without an automatic capture, after an erase
  tvk_Environment* env;
  tvk_Panorama4Engine2* refiner;    // owned
  tvk_Mvec8Real trackerBaseMotion;  // of the block tracker's base image
};

extern "C" {

tvk_Result tvk_construct_Panorama4EngineV2(tvk_Panorama4EngineV2* variant, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4EngineV2(tvk_Panorama4EngineV2* variant);
// The block must outlive the variant. Without memory for the refiner, the variant refuses frames with TVK_BAD_STATE.
tvk_Result tvk_Panorama4EngineV2_init(tvk_Panorama4EngineV2* variant, tvk_Panorama4EngineParam* param);
tvk_Result tvk_Panorama4EngineV2_memClear(tvk_Panorama4EngineV2* variant);
// Lets the refiner solve; it keeps the refined angle of view and the loop flag in the block. Always TVK_OK.
tvk_Result tvk_Panorama4EngineV2_end(tvk_Panorama4EngineV2* variant);

// TVK_OK after the first frame, whatever the trackers report, unless a key image failed for want of memory.
tvk_Result tvk_Panorama4EngineV2_detectMotion(tvk_Panorama4EngineV2* variant, const tvk_Image* image);
tvk_Result tvk_Panorama4EngineV2_outputMvec(const tvk_Panorama4EngineV2* variant, tvk_Mvec8Real* motion);
// TVK_UNSUPPORTED, with nothing written, unless the frame just tracked became a key image.
tvk_Result tvk_Panorama4EngineV2_getCurMotionId(const tvk_Panorama4EngineV2* variant, tvk_Panorama4MotionId* id);
tvk_Result tvk_Panorama4EngineV2_getMotion(const tvk_Panorama4EngineV2* variant, tvk_Mvec8Real* motion,
                                           const tvk_Panorama4MotionId* id);

// These do nothing: the refiner does that work.
tvk_Result tvk_Panorama4EngineV2_acceptSGAddImageResult(tvk_Panorama4EngineV2* variant,
                                                        const tvk_Panorama4RegistrationResult* registration);
tvk_Result tvk_Panorama4EngineV2_acceptSolveMiLsmResult(tvk_Panorama4EngineV2* variant,
                                                        const tvk_Panorama4SolveResult* solution);
tvk_Result tvk_Panorama4EngineV2_perturbStart(tvk_Panorama4EngineV2* variant, int32_t width, int32_t height,
                                              double angleOfView, int32_t count);
tvk_Result tvk_Panorama4EngineV2_perturbAddImage(tvk_Panorama4EngineV2* variant, const tvk_Image* image,
                                                 const tvk_Mvec8Real* motion, int32_t index);
tvk_Result tvk_Panorama4EngineV2_perturbEnd(tvk_Panorama4EngineV2* variant, tvk_Mvec8Real* motions);

tvk_Result tvk_Panorama4EngineV2_getVelocity(const tvk_Panorama4EngineV2* variant, int32_t* velocity);
tvk_Result tvk_Panorama4EngineV2_getSensorVelocity(const tvk_Panorama4EngineV2* variant, int32_t* velocity);
tvk_Result tvk_Panorama4EngineV2_getGuideRotationMatrix(const tvk_Panorama4EngineV2* variant, int32_t* count,
                                                        double (*rotations)[9], int32_t capacity);
// The guide sphere's rings as laid out now: room for nine is enough.
tvk_Result tvk_Panorama4EngineV2_getGuideInfo(const tvk_Panorama4EngineV2* variant, int32_t* ringCount,
                                              int32_t* elevations, int32_t* targetCounts);
tvk_Result tvk_Panorama4EngineV2_outputSensorMvec(const tvk_Panorama4EngineV2* variant, tvk_Mvec8Real* motion,
                                                  int32_t slot, int32_t origin);
tvk_Result tvk_Panorama4EngineV2_setSensorRotationMatrix(tvk_Panorama4EngineV2* variant, const double rotation[9],
                                                         int32_t slot);
tvk_Result tvk_Panorama4EngineV2_getBlockTracker(tvk_Panorama4EngineV2* variant, tvk_BlockTracker** tracker);
// Only the newest key image can be erased: TVK_BAD_ARGUMENT for any other index. Gives its guide targets back the
// statuses they had before it, and holds automatic captures off for a while.
tvk_Result tvk_Panorama4EngineV2_eraseImage(tvk_Panorama4EngineV2* variant, int32_t index);
}
