// The state of one capture. It lies at the start of the host's work buffer, and its heap in the rest.
#pragma once

#include "front/sweep.h"
#include "panorama/compose/composer.h"
#include "panorama/compose/preview_maker.h"
#include "panorama/controller/controller.h"

// The luma of a stored frame at the still aligner's size, kept until its still comes.
struct tarvek_Vistelo_PreviewNode {
  int32_t id;
  tvk_Image image;
  int32_t used;  // from then on the image is the still-image thread's
  tarvek_Vistelo_PreviewNode* next;
};

// Both motions are at the still's scale.
struct tarvek_Vistelo_StillRecord {
  int32_t id;
  tvk_Image image;          // the host's pixels
  tvk_Mvec8Real motion;     // the translation that places the frame
  tvk_Mvec8Real keyMotion;  // the frame's motion as measured, with its perspective
  void (*release)(void* argument);
  void* releaseArg;
};

namespace tvk {

enum StillThreadState : int32_t {
  kStillThreadRunning = 1,
  kCaptureStarted = 2,
  kStillThreadIdle = 4,
  kEndRequested = 8
};

// Of the preview image's middle, along the sweep.
enum class ProgressSide : int32_t { kNone, kAfter, kBefore };

inline constexpr int32_t kGuidePositionSlots = 10;

}  // namespace tvk

// Unless a lock is named, a field is the host thread's, or does not change after start.
struct tarvek_Vistelo_Context {
  tvk_Environment env;
  int32_t format;
  int32_t shrinkRatio;
  tvk_Image previewCanvasImage;
  tvk_Image outputImage;
  int32_t previewWidth;
  int32_t previewHeight;
  int32_t stillWidth;
  int32_t stillHeight;
  tvk_Panorama4 controller;
  double angleOfView;  // all three in degrees
  double horizontalAngleOfView;
  double verticalAngleOfView;
  int32_t sensorMatrixReceived[2];
  int32_t direction;
  int32_t canvasReady;  // written by the host's thread under setupLock
  int32_t outputRotation;
  tvk_Mvec8Real previewRotation;  // the half turn of rotation 180
  tvk_Mvec8Real guideTargetMotion[2];
  tvk_Mvec8Real guideTargetBase[2];  // from a stored frame to the next target
  tvk_Panorama4ImageMaker canvasMaker;
  tvk_Mvec8Real composerRotation;  // the quarter turn of rotations 90 and 270; this and the next three: setupLock
  tvk_Panorama4CorrespondenceManager correspondenceManager;
  tvk_Panorama4ImageMaker2 outputComposer;
  tvk_ArrayList stillList;                   // of tarvek_Vistelo_StillRecord
  tvk_ArrayList keptPreviewImages;           // of tvk_Image: the frames stored while the direction is automatic
  tvk_ArrayList keptPreviewMotions;          // of tvk_Mvec8Real
  tarvek_Vistelo_PreviewNode* previewNodes;  // newest first; lock
  tvk_BlockTracker stillAligner;             // the still-image thread's
  int32_t useThreshold;
  int32_t sensorThreshold;
  int32_t stillThreadState;  // tvk::StillThreadState; lock
  int32_t stillPollMillis;
  tvk_Thread stillThread;
  tvk_LinkedBlockingQueue stillQueue;  // of tarvek_Vistelo_StillRecord*
  int32_t guideCurrentX;
  int32_t guideCurrentY;
  int32_t guideTargetX[tvk::kGuidePositionSlots];
  int32_t guideTargetY[tvk::kGuidePositionSlots];
  int32_t drawCurrentImage;
  tvk_Lock lock;
  tvk_Lock setupLock;
  tvk::ProgressSide progressSide;
  double progressRight;
  double progressLeft;
  tvk_Point alignerSize;
  int32_t brightnessCorrection;  // lock; the still-image thread passes it on to the composer
  tvk_Result captureResult;      // what end will report
};

namespace tvk {

using CaptureContext = tarvek_Vistelo_Context;

inline CaptureContext* contextOf(const tarvek_Vistelo* handle) { return handle ? handle->context : nullptr; }

inline int32_t threadState(CaptureContext& context) {
  const LockGuard guard(context.lock);
  return context.stillThreadState;
}

inline void setThreadState(CaptureContext& context, StillThreadState bit, bool on) {
  const LockGuard guard(context.lock);
  context.stillThreadState = on ? context.stillThreadState | bit : context.stillThreadState & ~bit;
}

inline bool isCapturing(CaptureContext& context) {
  return (threadState(context) & (kCaptureStarted | kEndRequested)) == kCaptureStarted;
}

// A view of one of the host's images. TVK_BAD_ARGUMENT if it lacks a plane or is smaller than `least`.
tvk_Result wrapHostImage(CaptureContext& context, tvk_Image& image, const tarvek_ImageData& data, tvk_Point least);

// Lays out both canvases once the direction is fixed; does nothing for an automatic one.
tvk_Result _tvk_Vistelo_setupCanvases(CaptureContext& context, int32_t direction);
tvk_Result _tvk_Vistelo_stillWorkerMain(void* context);

}  // namespace tvk
