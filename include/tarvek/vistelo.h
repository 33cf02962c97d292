/*
 * The panorama interface. One context serves one capture, in this order:
 *
 *   getBufferSizeForCalc, calcImageSize   the sizes of the two host images for a sweep (optional, no context)
 *   getBufferSize, initialize             over a work buffer of at least that many bytes
 *   the setters                           each says when its value is read
 *   start
 *   for each preview frame:
 *     attachPreview                       then the guidance getters, getCurrentDirection, getImageSize
 *     attachStillImage                    when the frame got an id: the still taken at that frame
 *   end                                   waits for the last still
 *   the rectangles, getPostviewData
 *   finalize
 *
 * Results. Every function returns TVK_OK (0) or a negative code of result.h; a function that runs several steps ORs
 * their codes together, so test `result < 0` for failure and `(result & CODE) == CODE` for one cause. A null handle,
 * a handle without a context, or a null pointer where one is needed gives TVK_BAD_ARGUMENT and changes nothing (but
 * finalize takes a handle without a context as done).
 *
 * Threads. Call the functions of one context one at a time, from any thread (calls of different contexts may run at
 * once). The engine runs threads of its own: initialize starts the controller's worker, which lives until finalize;
 * start starts the still-image thread, which lives until end; while it composes a still, the still-image thread runs
 * up to four workers (no more than there are processors), and joins them before it takes the next. The still-image
 * thread calls the release callback of attachStillImage; nothing else of the caller's runs on an engine thread.
 *
 * Memory. The engine allocates only from the work buffer and frees nothing of the caller's. The work buffer, the
 * planes of the two host images and those of every still stay the caller's; the buffer and the host images must live
 * until finalize, a still until its release callback. Images are packed: rows follow each other without padding
 * (tarvek_ImageData). The output image is written by the still-image thread from start to end: read it after end.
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

/*
 * Where the camera moves, as seen in the frames. An automatic direction is fixed, once, by the first frame whose centre
 * lies more than an eighth of the frame's width from the first frame's along the axis (either axis for
 * TVK_SWEEP_ANY); until then nothing is drawn into the preview image and no still is composed.
 */
enum tarvek_Vistelo_Direction {
  TVK_SWEEP_HORIZONTAL, /* automatic: left or right */
  TVK_SWEEP_VERTICAL,   /* automatic: up or down */
  TVK_SWEEP_LEFT,
  TVK_SWEEP_RIGHT,
  TVK_SWEEP_UP,
  TVK_SWEEP_DOWN,
  TVK_SWEEP_LEFT_AND_RIGHT, /* two-sided: the first frame lies in the middle */
  TVK_SWEEP_UP_AND_DOWN,
  TVK_SWEEP_ANY /* automatic: if it turns out up or down, both host images are turned on their side (getImageSize) */
};

/* What attachPreview reports of each frame. Status 2 is never given. */
enum tarvek_Vistelo_Status {
  TVK_STATUS_NORMAL = 0,
  TVK_STATUS_OUT_OF_MEMORY = 1,     /* tracking the frame ran out of memory */
  TVK_STATUS_FAILED = 3,            /* the frame could not be tracked for another reason */
  TVK_STATUS_CAPTURE_DUE = 4,       /* the camera should pause here for a still */
  TVK_STATUS_TOO_FAST = 5,          /* no frame is stored while the camera moves this fast */
  TVK_STATUS_TOO_FAR = 6,           /* the frame lies beyond the spacing from every stored frame */
  TVK_STATUS_TRACKING_LOST = 7,     /* the tracker lost the frame */
  TVK_STATUS_OFF_AXIS_POSITIVE = 8, /* the frame's centre is off the sweep's axis, toward positive y of a horizontal */
  TVK_STATUS_OFF_AXIS_NEGATIVE = 9, /* sweep or x of a vertical one, or negative; these two hide all others */
  TVK_STATUS_COMPLETE = 10 /* a two-sided sweep has covered its length; a one-sided sweep ends when the host says so */
};

/* The bytes of the JPEG segment that getPostviewData writes. */
enum { TVK_POSTVIEW_SIZE = 47 };

/* Read by calcImageSize, getBufferSize and initialize; initialize copies what it needs. */
typedef struct tarvek_Vistelo_InitParam {
  int32_t direction;    /* a tarvek_Vistelo_Direction */
  const char* format;   /* of frames, stills and both host images, such as "YVU420_SEMIPLANAR" */
  int32_t previewWidth; /* of every frame; each side of a frame and of a still is 1 to 32767 */
  int32_t previewHeight;
  int32_t stillWidth;
  int32_t stillHeight;
  double angleOfView;            /* the camera's diagonal field of view, above 0 and below 180 degrees */
  int32_t previewShrinkRatio;    /* 1 or more: frame pixels to a pixel of the preview image */
  tarvek_ImageData previewImage; /* receives the preview canvas with the live frame, on each attachPreview */
  tarvek_ImageData outputImage;  /* receives the panorama, on the still-image thread */
  int32_t outputRotation;        /* 0, 90, 180 or 270: the panorama turns clockwise by so much in both images */
  int32_t drawCurrentImage;      /* non-zero: draw the live frame over the preview canvas */
  int32_t useThreshold;          /* 0 to 10: stored frames lie 0.2 to 0.5 of a frame apart */
} tarvek_Vistelo_InitParam;

/* A constant text. Any time, from any thread. */
const char* tarvek_Vistelo_getVersion(void);

/* The scratch bytes that calcImageSize needs: 1 MiB. */
int32_t tarvek_Vistelo_getBufferSizeForCalc(void);
/*
 * Writes into param->previewImage and param->outputImage the width and height that a sweep of `sweepAngle` degrees
 * needs; the planes are not touched. Along the sweep the sizes that come in are upper limits, and the two images
 * keep the same share of a frame. Across the sweep the sizes that come in do not count: the output image gets the
 * still's side across the sweep, the preview image the frame's side divided by the shrink ratio. For TVK_SWEEP_ANY
 * every side is at least the still's longer side (the frame's for the preview image), so that either turn fits.
 * Every size is even. `buffer` holds `size` bytes of scratch (getBufferSizeForCalc), used during the call only.
 * TVK_BAD_ARGUMENT for parameters out of range, a preview width below the shrink ratio, a negative sweep, or no
 * buffer; TVK_OUT_OF_MEMORY for a buffer too small. Needs no context; any thread.
 */
tvk_Result tarvek_Vistelo_calcImageSize(tarvek_Vistelo_InitParam* param, double sweepAngle, void* buffer, int32_t size);
/* The bytes of the work buffer: positive, or TVK_BAD_ARGUMENT for parameters out of range and TVK_OUT_OF_MEMORY for
 * 2 GiB and more. Needs no context. */
int32_t tarvek_Vistelo_getBufferSize(const tarvek_Vistelo_InitParam* param);

/*
 * Builds the engine in `buffer` and points the handle at it; starts the controller's worker thread. The buffer should
 * hold getBufferSize bytes: with fewer, the work of frames and stills runs out of memory later on. The host images are
 * taken as they are and must have the planes of their format. TVK_BAD_ARGUMENT for a null handle, buffer or param, a
 * buffer too small for the context itself, parameters out of range (those of calcImageSize, and the use threshold), a
 * host image without planes, and for TVK_SWEEP_ANY an odd side of a host image in a format that shares chroma;
 * TVK_UNSUPPORTED for a format that the panorama side lacks; TVK_OUT_OF_MEMORY, or the code of the part that failed.
 * A failure leaves the handle without a context and no thread running.
 */
tvk_Result tarvek_Vistelo_initialize(tarvek_Vistelo* handle, void* buffer, int32_t size,
                                     const tarvek_Vistelo_InitParam* param);
/*
 * Ends a capture that still runs, as end does, stops the controller's worker, and clears the handle; the buffer is
 * then the caller's again. TVK_OK also for a handle without a context; TVK_BAD_STATE if the work buffer's heap was
 * left with blocks in use.
 */
tvk_Result tarvek_Vistelo_finalize(tarvek_Vistelo* handle);
/*
 * Starts the capture: reads the use and sensor thresholds, lays out both canvases for a fixed direction, and starts
 * the still-image thread. TVK_BAD_STATE the second time, also after end: a context serves one capture. The code of a
 * canvas that cannot be laid out, or TVK_SYSTEM_ERROR when the thread cannot be started; the capture has not started
 * then.
 */
tvk_Result tarvek_Vistelo_start(tarvek_Vistelo* handle);
/*
 * Waits until the still-image thread has composed every queued still, drawn the last one, handed each back through
 * its release callback, and stopped. TVK_OK, or the OR of what went wrong on the way: TVK_OUT_OF_MEMORY when a still,
 * or work on one, was left out; TVK_BAD_STATE when stills were accepted but none was composed, because the direction
 * was never decided (they are handed back unprocessed, and the output image stays black); the codes of a canvas
 * that could not be laid out. Before start it does nothing; a second call gives the same result again.
 */
tvk_Result tarvek_Vistelo_end(tarvek_Vistelo* handle);

/*
 * Tracks one frame of the preview size in the capture's format, which is read during the call only, and redraws the
 * preview image once the direction is fixed. `frameUse`: positive stores the frame, 0 leaves it to the engine,
 * negative stores it only when the engine has just made it a key image. `imageId` receives the id of a stored frame,
 * for its still, or -1; `status` a tarvek_Vistelo_Status, which tells how tracking went: the result is TVK_OK even
 * for a frame that was lost. `motionBuffer` is not used. TVK_BAD_ARGUMENT for a frame smaller than the preview size
 * or without its planes; TVK_BAD_STATE before start and after end.
 */
tvk_Result tarvek_Vistelo_attachPreview(tarvek_Vistelo* handle, const tarvek_ImageData* image, int32_t frameUse,
                                        int32_t* imageId, void* motionBuffer, int32_t* status);
/*
 * Queues the still taken at the stored frame `id`: of the still size, in the capture's format. Its planes are the
 * caller's until `release` (which may be null) is called with `releaseArgument` on the still-image thread: once for
 * each still that was accepted, in their order, at the latest during end (or finalize). A still that is refused is not
 * released: it stays the caller's. Waits while 128 stills are queued. TVK_BAD_ARGUMENT for a still smaller than the
 * still size or without its planes; TVK_FAILURE for an id that is not stored; TVK_BAD_STATE before start and after end,
 * and for a full queue while the direction is undecided; TVK_OUT_OF_MEMORY.
 */
tvk_Result tarvek_Vistelo_attachStillImage(tarvek_Vistelo* handle, const tarvek_ImageData* image, int32_t id,
                                           void* motionBuffer, void (*release)(void* argument), void* releaseArgument);

/*
 * In pixels of the preview image, as the last frame left them: the live frame's centre, and where it should go next.
 * All 0 until the direction is fixed; the frame that fixes an automatic direction leaves them so.
 */
tvk_Result tarvek_Vistelo_getGuidancePos(tarvek_Vistelo* handle, int32_t* x, int32_t* y, int32_t* targetX,
                                         int32_t* targetY);
/* The same with `count` targets as pairs of x and y: one, or two for a two-sided sweep (one on either side). */
tvk_Result tarvek_Vistelo_getGuidancePos2(tarvek_Vistelo* handle, int32_t* x, int32_t* y, int32_t* count,
                                          int32_t targets[4]);
/* The direction as it is now: an automatic one until a frame fixes it, then the fixed one. */
tvk_Result tarvek_Vistelo_getCurrentDirection(tarvek_Vistelo* handle, int32_t* direction);
/* Of the two host images, as they are now: TVK_SWEEP_ANY turned up or down exchanges width and height of both. */
tvk_Result tarvek_Vistelo_getImageSize(tarvek_Vistelo* handle, int32_t* previewWidth, int32_t* previewHeight,
                                       int32_t* outputWidth, int32_t* outputHeight);

/*
 * Around everything drawn into the output image, clamped to it. This and getClippingRect wait while the still-image
 * thread composes a still, so call them after end. All 0 until the direction is fixed.
 */
tvk_Result tarvek_Vistelo_getBoundingRect(tarvek_Vistelo* handle, tarvek_Rect* rect);
/* The largest rectangle of whole canvas cells without a gap, in the output image; the part to save. */
tvk_Result tarvek_Vistelo_getClippingRect(tarvek_Vistelo* handle, tarvek_Rect* rect);
/* The same in the preview image, without waiting. All 0 until the direction is fixed. */
tvk_Result tarvek_Vistelo_getPreviewClippingRect(tarvek_Vistelo* handle, tarvek_Rect* rect);
/*
 * Writes the JPEG segment APP9 for a panorama cropped to `rect`: TVK_POSTVIEW_SIZE bytes into `buffer`, and that
 * length into `length`, which comes in as the buffer's size. The segment holds the projection, the still size, the
 * angle of view and `rect` as given. TVK_BAD_ARGUMENT, writing nothing, for a size below TVK_POSTVIEW_SIZE.
 */
tvk_Result tarvek_Vistelo_getPostviewData(tarvek_Vistelo* handle, void* buffer, int32_t* length,
                                          const tarvek_Rect* rect);

/*
 * Each setter refuses a value out of range with TVK_BAD_ARGUMENT, keeping the one it had, and says when its value is
 * read: a value set later than that changes nothing.
 */

/* 0 to 32768 (the default), read on every frame: the camera's speed from which no frame is stored unasked
 * (TVK_STATUS_TOO_FAST). */
tvk_Result tarvek_Vistelo_setMotionlessThreshold(tarvek_Vistelo* handle, int32_t value);
/* 0 to 10, as the parameter it replaces; read by start. */
tvk_Result tarvek_Vistelo_setUseThreshold(tarvek_Vistelo* handle, int32_t index);
/* 0 (the default) to 32768, read by start: the tracking score up to which a frame counts as lost. */
tvk_Result tarvek_Vistelo_setUseSensorThreshold(tarvek_Vistelo* handle, int32_t value);
tvk_Result tarvek_Vistelo_getUseSensorThreshold(tarvek_Vistelo* handle, int32_t* value);
/* Whether a sensor places the frames that tracking loses (on by default); `on` is taken as on & 1. The index must be
 * 0. Read on every frame, and by setAngleMatrix. */
tvk_Result tarvek_Vistelo_setUseSensorAssist(tarvek_Vistelo* handle, int32_t index, int32_t on);
tvk_Result tarvek_Vistelo_getUseSensorAssist(tarvek_Vistelo* handle, int32_t index, int32_t* on);
/* The device's rotation, nine values row by row, from sensor slot 0 or 1; slot 0 is preferred. Any time between
 * initialize and finalize. */
tvk_Result tarvek_Vistelo_setAngleMatrix(tarvek_Vistelo* handle, const double rotation[9], int32_t slot);
/* 0 or 1 (the default): whether the stills are matched in brightness and colour. The still-image thread reads it
 * before it composes each still, so a change holds from the next still on. */
tvk_Result tarvek_Vistelo_setBrightnessCorrection(tarvek_Vistelo* handle, int32_t on);
tvk_Result tarvek_Vistelo_getBrightnessCorrection(tarvek_Vistelo* handle, int32_t* on);

#ifdef __cplusplus
}
#endif

#endif
