// The background refiner of the sensor-driven tracker. While the camera sweeps, a worker thread of its own registers
// each key image it is given against the earlier ones that overlap it. At the end of the capture it decides whether the
// sweep closed a full turn, estimates the angle of view anew and solves the rotations of all images together.
//
// Until end, a frame's motion comes from the device rotations alone; after it, from the solved rotations.
//
// The owner calls every operation from its own thread. The worker shares with it only the job queue and the state
// word: each job carries the device rotations of its image, and the image records, the pairs and the estimates are the
// worker's until end has joined it.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/containers/array_list.h"
#include "foundation/image/image.h"
#include "foundation/threads/blocking_queue.h"
#include "foundation/threads/thread.h"
#include "motion/tracker/block_tracker.h"
#include "panorama/engine/engine_param.h"
#include "panorama/projection/frame_camera.h"

namespace tvk {

enum RefinerState : uint32_t {
  kRefinerWorkerRunning = 0x1,  // the worker's own bit
  kRefinerMayRun = 0x2,
  kRefinerStopRequested = 0x8,  // the worker leaves once the queue is empty
};

enum RefinerJobKind : int32_t { kRegisterJob, kUndoJob };

// How a pair's motion came about.
enum PairSource : int32_t {
  kPairMeasured = 0,   // confirmed by the images, or the prediction for the previous image
  kPairPredicted = 1,  // the device rotation, unconfirmed, for an older image
  kPairChained = 3,    // a chain of other pairs, added by end
};

inline constexpr int32_t kRefinerQueueCapacity = 128;
inline constexpr int32_t kRefinerPollMillis = 10;

// The inverse motions of the device rotations last delivered for each sensor slot, with their angles.
using SlotMotions = std::array<tvk_Mvec8Real, kSensorSlotCount>;

}  // namespace tvk

// Two images and the motion that maps a position in the newer one into the older one.
struct tvk_Panorama4Engine2Pair {
  int32_t newer;
  int32_t older;
  double angleOfView;  // at registration
  tvk_Mvec8Real motion;
  struct {
    double trackedRatio;  // as tvk_BlockTrackerLevelStats gives them for the finest level, after this pair
    double inlierRatio;
    double meanScore;
  } trackerStats;
  double overlap;
  double reserved[6];
  tvk::PairSource source;
};

// What the refiner keeps of one posted image. The worker appends one for every frame job, registered or not.
struct tvk_Panorama4Engine2Image {
  tvk::SlotMotions slotMotions;  // as they stood when the image was posted
  tvk_Image* levels;             // owned, the block tracker's level images; null if the image was not registered
  int32_t levelCount;
  void* features;    // owned, the keypoint matcher's base set as its getData writes it; or null
  double elevation;  // the vertical angle at the start of the capture's angle of view; written by end
};

struct tvk_Panorama4Engine2Job {
  tvk::RefinerJobKind kind;
  tvk_Image image;
  int32_t number;  // of the image to register, or to remove
  int32_t slotStamps[tvk::kSensorSlotCount];
  tvk::SlotMotions slotMotions;
};

struct tvk_Panorama4Engine2 {
  tvk_Environment* env;
  int32_t width;
  int32_t height;
  double angleOfView;                         // diagonal, degrees; end puts the refined one here
  tvk_ArrayList snapshots;                    // of tvk::SlotMotions, one per posted image, under snapshotLock
  tvk_ArrayList refinedMotions;               // of tvk_Mvec8Real, each image's motion from image 0; empty until end
  tvk_ArrayList images;                       // of tvk_Panorama4Engine2Image
  tvk_ArrayList pairs;                        // of tvk_Panorama4Engine2Pair
  tvk_BlockTracker tracker;                   // the worker's; its base is the newest registered image
  int32_t registrationSlot;                   // an image is registered only if this slot was delivered for it
  int32_t slotStamps[tvk::kSensorSlotCount];  // the number of the image each slot was last delivered for, or -1
  tvk::SlotMotions slotMotions;
  double estimateSum;  // of the single estimates of the angle of view made by registration
  double estimateCount;
  int32_t provisionalSlot;          // the owner's: the slot whose rotations place a frame before end
  int32_t imageCounter;             // the number of the newest posted image, or -1
  int32_t loopClosed;               // written by end
  int32_t refined;                  // end has solved the motions
  tvk_Panorama4EngineParam* param;  // the owner's; end writes its angle of view and reads its alternativeSolve
  tvk::Rotation referenceRotation;  // the owner's: levels the device rotations before their angles are taken
  double lastSolveAngleOfView;
  tvk_ArrayList lastSolveMotions;  // of tvk_Mvec8Real: they start the next solve
  uint32_t state;                  // tvk::RefinerState, changed atomically
  int32_t snapshotLock;            // spin lock: the owner changes the snapshots, the worker reads some
  int32_t pollMillis;
  int32_t workerStarted;      // the owner's: a started thread is always joined
  tvk_Result workerShortage;  // the worker's: TVK_OUT_OF_MEMORY once a job ran short of memory; end reports it
  tvk_Thread worker;
  tvk_LinkedBlockingQueue jobs;  // of tvk_Panorama4Engine2Job*, each the taker's to free
};

extern "C" {

tvk_Result tvk_construct_Panorama4Engine2(tvk_Panorama4Engine2* refiner, tvk_Environment* env);
// Stops and joins the worker before it releases anything.
tvk_Result tvk_destruct_Panorama4Engine2(tvk_Panorama4Engine2* refiner);
// Starts the worker. A refiner whose worker could not start refuses frames with TVK_BAD_STATE.
tvk_Result tvk_Panorama4Engine2_init(tvk_Panorama4Engine2* refiner, int32_t width, int32_t height, double angleOfView);
tvk_Result tvk_Panorama4Engine2_memClear(tvk_Panorama4Engine2* refiner);

// Posts a copy of the frame with the rotations delivered so far. Waits while 128 jobs are pending. On any failure
// nothing is posted and the image counter stays.
tvk_Result tvk_Panorama4Engine2_detectMotion(tvk_Panorama4Engine2* refiner, const tvk_Image* image);
// Posts the removal of the newest image, whose number the next frame then takes. TVK_BAD_STATE if there is none.
tvk_Result tvk_Panorama4Engine2_undo(tvk_Panorama4Engine2* refiner);
// The rotation goes from the camera into the world, and counts for the next frame posted.
tvk_Result tvk_Panorama4Engine2_setSensorRotationMatrix(tvk_Panorama4Engine2* refiner, int32_t slot,
                                                        const double rotation[9]);
tvk_Result tvk_Panorama4Engine2_getCurMotionId(const tvk_Panorama4Engine2* refiner, tvk_Panorama4MotionId* id);
// By the id's newest key. The identity and TVK_FAILURE for an image that is not there.
tvk_Result tvk_Panorama4Engine2_getMotion(const tvk_Panorama4Engine2* refiner, tvk_Mvec8Real* motion,
                                          const tvk_Panorama4MotionId* id);
tvk_Result tvk_Panorama4Engine2_getAOV(const tvk_Panorama4Engine2* refiner, double* angleOfView);

// Lets the worker finish the pending jobs, joins it and solves. A capture of fewer than three images is left as it is.
tvk_Result tvk_Panorama4Engine2_end(tvk_Panorama4Engine2* refiner);
}
