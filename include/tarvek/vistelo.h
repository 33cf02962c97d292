/*
 * The panorama interface. One context serves one capture:
 *
 *   calcImageSize; getBufferSize; initialize; setters; start;
 *   for each preview frame: attachPreview, the guidance getters, and attachStillImage if the frame got an id;
 *   end; the rectangles; finalize
 *
 * All calls for one context come from one thread. The engine allocates only from the work buffer, and never frees an
 * image. Null pointers, and a handle without a context, give TVK_BAD_ARGUMENT.
 */
#ifndef TARVEK_VISTELO_H
#define TARVEK_VISTELO_H

#include <stdint.h>

#include "tarvek/image.h"
#include "tarvek/result.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tarvek_Vistelo {
  struct tarvek_Vistelo_Context* context;
} tarvek_Vistelo;

/* Where the camera moves, as seen in the frames. An automatic direction is fixed by the first clear movement. */
enum tarvek_Vistelo_Direction {
  TVK_SWEEP_HORIZONTAL, /* automatic: left or right */
  TVK_SWEEP_VERTICAL,   /* automatic: up or down */
  TVK_SWEEP_LEFT,
  TVK_SWEEP_RIGHT,
  TVK_SWEEP_UP,
  TVK_SWEEP_DOWN,
  TVK_SWEEP_LEFT_AND_RIGHT, /* two-sided: the first frame lies in the middle */
  TVK_SWEEP_UP_AND_DOWN,
  TVK_SWEEP_ANY /* automatic: if it turns out vertical, both host images exchange their sides */
};

enum tarvek_Vistelo_Status {
  TVK_STATUS_NORMAL = 0,
  TVK_STATUS_OUT_OF_MEMORY = 1,
  TVK_STATUS_FAILED = 3,
  TVK_STATUS_CAPTURE_DUE = 4, /* the camera should pause here */
  TVK_STATUS_TOO_FAST = 5,
  TVK_STATUS_TOO_FAR = 6, /* from every stored frame */
  TVK_STATUS_TRACKING_LOST = 7,
  TVK_STATUS_OFF_AXIS_POSITIVE = 8, /* these two hide all others */
  TVK_STATUS_OFF_AXIS_NEGATIVE = 9,
  TVK_STATUS_COMPLETE = 10 /* two-sided sweeps only */
};

enum { TVK_POSTVIEW_SIZE = 47 };

typedef struct tarvek_Vistelo_InitParam {
  int32_t direction;
  const char* format; /* of every image, such as "YVU420_SEMIPLANAR" */
  int32_t previewWidth;
  int32_t previewHeight;
  int32_t stillWidth;
  int32_t stillHeight;
  double angleOfView;            /* diagonal, in degrees */
  int32_t previewShrinkRatio;    /* frame pixels to a pixel of the preview image */
  tarvek_ImageData previewImage; /* receives the live preview; like the next, it must stay until finalize */
  tarvek_ImageData outputImage;  /* receives the panorama; not to be read before end */
  int32_t outputRotation;        /* 0, 90, 180 or 270 */
  int32_t drawCurrentImage;      /* non-zero: blend the live frame over the preview */
  int32_t useThreshold;          /* 0 to 10: stills lie 0.2 to 0.5 of a frame apart */
} tarvek_Vistelo_InitParam;

const char* tarvek_Vistelo_getVersion(void);

/* The scratch bytes that calcImageSize needs. */
int32_t tarvek_Vistelo_getBufferSizeForCalc(void);
/* Replaces the sizes of the two host images, which come in as upper limits, by what a sweep of so many degrees needs.
 */
tvk_Result tarvek_Vistelo_calcImageSize(tarvek_Vistelo_InitParam* param, double sweepAngle, void* buffer, int32_t size);
/* The bytes of the work buffer; TVK_BAD_ARGUMENT for parameters out of range, TVK_OUT_OF_MEMORY for 2 GiB and more. */
int32_t tarvek_Vistelo_getBufferSize(const tarvek_Vistelo_InitParam* param);

/* The buffer stays the caller's, and must outlive finalize. A failure leaves the handle without a context. */
tvk_Result tarvek_Vistelo_initialize(tarvek_Vistelo* handle, void* buffer, int32_t size,
                                     const tarvek_Vistelo_InitParam* param);
/* Ends a capture that is still running, and clears the handle. Does nothing to a handle without a context. */
tvk_Result tarvek_Vistelo_finalize(tarvek_Vistelo* handle);
/* Starts the still-image thread. TVK_BAD_STATE the second time. */
tvk_Result tarvek_Vistelo_start(tarvek_Vistelo* handle);
/* Waits until every still is composed and handed back. TVK_OUT_OF_MEMORY if a still, or work on one, was left out. */
tvk_Result tarvek_Vistelo_end(tarvek_Vistelo* handle);

/*
 * Tracks a frame, which is read only during the call, and redraws the preview image. A positive `frameUse` stores the
 * frame, 0 leaves that to the engine, a negative one does not store it. `imageId` receives the id of a stored frame or
 * -1, and `status` a tarvek_Vistelo_Status. `motionBuffer` is not used. TVK_BAD_STATE outside start and end.
 */
tvk_Result tarvek_Vistelo_attachPreview(tarvek_Vistelo* handle, const tarvek_ImageData* image, int32_t frameUse,
                                        int32_t* imageId, void* motionBuffer, int32_t* status);
/*
 * Queues the still of a stored frame, waiting while 128 are queued. Its pixels must stay until `release`, which may be
 * null, is called on the still-image thread: once for each still that was accepted, in their order. TVK_FAILURE for an
 * id that is not stored. TVK_BAD_STATE outside start and end, and for a full queue while the direction is undecided.
 */
tvk_Result tarvek_Vistelo_attachStillImage(tarvek_Vistelo* handle, const tarvek_ImageData* image, int32_t id,
                                           void* motionBuffer, void (*release)(void* argument), void* releaseArgument);

/* In pixels of the preview image: the live frame's centre, and where it should go. All 0 until the direction is fixed.
 */
tvk_Result tarvek_Vistelo_getGuidancePos(tarvek_Vistelo* handle, int32_t* x, int32_t* y, int32_t* targetX,
                                         int32_t* targetY);
/* The same with `count` targets, two for a two-sided sweep, as pairs of x and y. */
tvk_Result tarvek_Vistelo_getGuidancePos2(tarvek_Vistelo* handle, int32_t* x, int32_t* y, int32_t* count,
                                          int32_t targets[4]);
/* An automatic direction until it is fixed. */
tvk_Result tarvek_Vistelo_getCurrentDirection(tarvek_Vistelo* handle, int32_t* direction);
/* Of the two host images, as they are now. */
tvk_Result tarvek_Vistelo_getImageSize(tarvek_Vistelo* handle, int32_t* previewWidth, int32_t* previewHeight,
                                       int32_t* outputWidth, int32_t* outputHeight);

/* Around everything drawn into the output image. Like the next two, all 0 until the direction is fixed. */
tvk_Result tarvek_Vistelo_getBoundingRect(tarvek_Vistelo* handle, tarvek_Rect* rect);
/* The largest rectangle of whole canvas cells without a gap, in the output image and in the preview image. */
tvk_Result tarvek_Vistelo_getClippingRect(tarvek_Vistelo* handle, tarvek_Rect* rect);
tvk_Result tarvek_Vistelo_getPreviewClippingRect(tarvek_Vistelo* handle, tarvek_Rect* rect);
/* Writes the JPEG segment APP9 for a panorama cropped to `rect`. `length` comes in as at least TVK_POSTVIEW_SIZE. */
tvk_Result tarvek_Vistelo_getPostviewData(tarvek_Vistelo* handle, void* buffer, int32_t* length,
                                          const tarvek_Rect* rect);

/* 0 to 32768: the speed from which no frame is stored unasked. */
tvk_Result tarvek_Vistelo_setMotionlessThreshold(tarvek_Vistelo* handle, int32_t value);
/* As the parameter; read by start. */
tvk_Result tarvek_Vistelo_setUseThreshold(tarvek_Vistelo* handle, int32_t index);
/* 0 to 32768, read by start: the tracking score up to which a frame counts as lost. */
tvk_Result tarvek_Vistelo_setUseSensorThreshold(tarvek_Vistelo* handle, int32_t value);
tvk_Result tarvek_Vistelo_getUseSensorThreshold(tarvek_Vistelo* handle, int32_t* value);
/* Whether a sensor places the frames that are lost. The index must be 0. */
tvk_Result tarvek_Vistelo_setUseSensorAssist(tarvek_Vistelo* handle, int32_t index, int32_t on);
tvk_Result tarvek_Vistelo_getUseSensorAssist(tarvek_Vistelo* handle, int32_t index, int32_t* on);
/* The device's rotation, row by row, from sensor 0 or 1. Sensor 0 is preferred. */
tvk_Result tarvek_Vistelo_setAngleMatrix(tarvek_Vistelo* handle, const double rotation[9], int32_t slot);
/* 0 or 1 (the default): whether the stills composed from now on are matched in brightness and colour. */
tvk_Result tarvek_Vistelo_setBrightnessCorrection(tarvek_Vistelo* handle, int32_t on);
tvk_Result tarvek_Vistelo_getBrightnessCorrection(tarvek_Vistelo* handle, int32_t* on);

#ifdef __cplusplus
}
#endif

#endif
