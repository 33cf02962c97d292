// The panorama controller: it feeds preview frames to the engine, decides which of them to store, and gives each stored
// frame an id. If its options ask for it, it also stitches them into a canvas of its own, on its worker thread.
//
//   construct; write the settings; init; addImage for each frame; destruct
//
// Every call comes from one thread.
#pragma once

#include <cstdint>

#include "foundation/containers/array_list.h"
#include "panorama/canvas/binary_image.h"
#include "panorama/canvas/canvas.h"
#include "panorama/compose/stitcher.h"
#include "panorama/controller/image_store.h"
#include "panorama/engine/capture_guide.h"
#include "panorama/engine/engine.h"
#include "panorama/engine/velocity_ring.h"

struct tvk_Panorama4MT;

namespace tvk {

enum ControllerOption : uint16_t {
  kOwnStitching = 0x0001,
  kReservedControllerOption = 0x0002,
  kWorkAtTrackingScale = 0x0004,  // stitch from shrunk copies
  kEraseRedundantFrames = 0x0008,
  kIncrementalPreview = 0x0010,
  kCentreOnFrames = 0x0020,  // the base rotation turns the output to the middle of the stored frames...
  kLevelPitch = 0x0040,      // ...and takes out their mean pitch
  kLevelRoll = 0x0080,       // ...and their mean roll
  kKeepEngineAtEnd = 0x0100,
  kCorrectColourInComposer = 0x0400,
  kMatchColours = 0x0800,
  kApplyInitialMotion = 0x1000,
  kFeedSpeedToEngine = 0x2000,  // and make the key spacing the engine's key distance
  kAnchorPreview = 0x4000,      // at the window's corner, not centred
};

inline constexpr int32_t kNoImageId = -1;

// Y, U and V of the live frame's outline in the preview.
inline constexpr int32_t kPlainOutline[3] = {255, 128, 128};
inline constexpr int32_t kCaptureDueOutline[3] = {255, 128, 255};

struct LentImage {
  tvk_Image* image;
  int32_t id;
};

struct CanvasLimits {
  int32_t maxWidth;
  int32_t maxHeight;
  tvk_Rect allowedArea;

  friend constexpr bool operator==(const CanvasLimits&, const CanvasLimits&) = default;
};

}  // namespace tvk

// Fields marked "setting" are the owner's to write before init; the spacing and the thresholds also later.
// The four lists have one entry for each stored frame, in the order of their ids.
struct tvk_Panorama4 {
  tvk_Panorama4Engine engine;
  tvk_Panorama4Image canvas;  // its limits are settings, in frame pixels
  tvk_Panorama4Stitcher stitcher;
  int32_t width;  // of the stored frames
  int32_t height;
  int32_t format;
  int32_t cellSize;        // setting
  int32_t projectionType;  // setting
  int32_t shrinkRatio;     // setting: from frame pixels to the stitcher's; init computes it unless it is positive
  int32_t trackingPixels;  // setting: what a computed ratio aims at
  double keySpacing;       // setting: between stored frames, as a share of the frame's sides
  tvk_Panorama4BinaryImage previewCellMask;
  tvk_Panorama4BinaryImage previewRowMask;
  tvk_Rect previewWindow;  // of the latest preview
  int32_t previewStep;
  int32_t frameIndex;  // -1 before the first frame
  int32_t nextImageId;
  int32_t redrawGeneration;  // the solve generation of the latest redraw; the worker reads it atomically
  int32_t eraseGeneration;
  tvk_ArrayList ids;                          // of int32_t
  tvk_ArrayList motionIds;                    // of tvk_Panorama4MotionId
  tvk_ArrayList eraseFlags;                   // of int32_t: tvk::EraseFlag
  tvk_ArrayList reported;                     // of int32_t: 1 if the caller was given the id
  tvk_Panorama4ImageListManager frameStore;   // the frames as they are
  tvk_Panorama4ImageListManager stitchStore;  // the frames as the own stitcher takes them
  int32_t pendingStitchId;
  tvk_Mvec8Real previousMotion;
  tvk_Mvec8Real frameToFrameMotion;
  int32_t motionlessThreshold;  // setting: no frame is stored unasked at this speed
  int32_t fastThreshold;        // setting: above this speed a frame is flagged as too fast
  int32_t frameColour[3];
  tvk::VelocityRing speed;
  tvk_Panorama4Guide guide;
  int32_t guideMode;                           // setting: tvk::GuideMode
  int32_t guideHostValues[2];                  // setting
  double guideReach;                           // setting
  int32_t weightMode;                          // setting
  uint32_t status;                             // tvk::FrameStatus, of the latest frame
  tvk_Panorama4ImageCallbacks storeCallbacks;  // setting: for frameStore, which keeps no pixels itself
  void* progressUser;                          // setting
  void (*progress)(void* user, int32_t value);
  uint16_t options;               // setting: tvk::ControllerOption
  int32_t guideSphereMode;        // setting: tvk::GuideSphereMode
  tvk_Mvec8Real* refinedMotions;  // one for each stored frame, or null; dropped when a frame is stored or erased
  tvk_Mvec8Real initialMotion;
  tvk::Rotation initialRotation;
  tvk_LinkedBlockingQueue* taskQueue;
  tvk_LinkedBlockingQueue* resultQueue;
  tvk_Panorama4MT* worker;        // owned, with the two queues that it serves
  int32_t pendingJobs;            // stitches and redraws whose result is not back
  tvk_ArrayList lentImages;       // of tvk::LentImage, from stitchStore, until their cells are rendered
  tvk::CanvasLimits givenLimits;  // the canvas's, before and after the latest init scaled them
  tvk::CanvasLimits scaledLimits;
  tvk_Environment* env;
};

extern "C" {

// Must be matched by a destruct even if it fails. The controller must not move afterwards.
tvk_Result tvk_construct_Panorama4(tvk_Panorama4* controller, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4(tvk_Panorama4* controller);
// Starts the worker thread. `engineType` is a tvk::EngineType. May be repeated.
tvk_Result tvk_Panorama4_init(tvk_Panorama4* controller, int32_t width, int32_t height, int32_t format,
                              double angleOfView, int32_t engineType);
// Lets the worker finish, removes it, and forgets the stored frames.
tvk_Result tvk_Panorama4_memClear(tvk_Panorama4* controller);

// `*use` says whether to store the frame: above 0 yes, 0 as the controller sees fit, below 0 only if the engine
// captures it. It receives the frame's id, or tvk::kNoImageId. Afterwards `status` describes the frame.
tvk_Result tvk_Panorama4_addImage(tvk_Panorama4* controller, const tvk_Image* image, int32_t* use);
// Undoes the latest stored frame, whose id is then given again; TVK_UNSUPPORTED for any other. The frame is removed
// even if the engine cannot follow: the key-image tracker answers TVK_BAD_STATE.
tvk_Result tvk_Panorama4_eraseImage(tvk_Panorama4* controller, int32_t id);
// Whether every target of the guide sphere has been captured.
tvk_Result tvk_Panorama4_isEnd(const tvk_Panorama4* controller, int32_t* finished);

// Takes effect at the next init.
tvk_Result tvk_Panorama4_setCallback(tvk_Panorama4* controller, const tvk_Panorama4ImageCallbacks* callbacks);
// Sends the tasks to another worker until the next init. The queues stay the caller's, who also sees to it that all
// tasks are answered before the controller is cleared.
tvk_Result tvk_Panorama4_setMTTaskQueue(tvk_Panorama4* controller, tvk_LinkedBlockingQueue* taskQueue,
                                        tvk_LinkedBlockingQueue* resultQueue);
tvk_Result tvk_Panorama4_setAngleOfViewDegree(tvk_Panorama4* controller, double angleOfView);
tvk_Result tvk_Panorama4_getAngleOfViewDegree(const tvk_Panorama4* controller, double* angleOfView);
tvk_Result tvk_Panorama4_setInitialRotationMatrix(tvk_Panorama4* controller, const double rotation[9]);
tvk_Result tvk_Panorama4_setScene(tvk_Panorama4* controller, int32_t scene);
// The device's rotation, from the camera into the world, for one of the engine's sensor slots.
tvk_Result tvk_Panorama4_setSensorRotationMatrix(tvk_Panorama4* controller, const double rotation[9], int32_t slot);
}

namespace tvk {

inline int32_t storedFrameCount(const tvk_Panorama4& controller) { return controller.ids.count; }

// For the stored frames, whose size may come to differ from the engine's.
inline FrameCamera cameraOf(const tvk_Panorama4& controller) {
  return {controller.width, controller.height, controller.engine.param.angleOfView};
}

// The engine's name for a stored frame, or null; valid until the next frame.
inline const tvk_Panorama4MotionId* findMotionId(const tvk_Panorama4& controller, int32_t id) {
  const int32_t index = indexOfId(controller.ids, id);
  return index == kNotStored ? nullptr : &elementAt<tvk_Panorama4MotionId>(controller.motionIds, index);
}

}  // namespace tvk
