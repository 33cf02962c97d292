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
 *   the frame where the sweep ends        when it got no id: attachPreview again to store it, and its still
 *                                         (see attachPreview)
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
 * (tarvek_ImageData), in the format that the parameters name (the list above tarvek_Vistelo_InitParam). The output
 * image is written by the still-image thread from start to end: read it after end.
 *
 * The host images. Once the direction is fixed (in start for a fixed direction, on the frame that decides an automatic
 * one) the engine paints the whole of both images black itself; whatever the host put there is gone. A capture whose
 * direction is never fixed leaves both as the host gave them.
 *
 * Standard output. The engine prints two kinds of line there, which a host cannot turn off. On the host's thread,
 * during attachPreview, "_tvk_Panorama4EngineV1_changeRefImage:2532 A->B" when the tracker changes its reference from
 * key image A to key image B, which now lies nearer (the camera has come back over ground it covered). On the
 * still-image thread, "baseidx : I  status:S, deform_flag:F", one line for each still I held so far every time the
 * composer draws a still, so that their count grows with the square of the stills (13 lines for a sweep of 4).
 * Nothing is written to standard error.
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
 * Where the camera moves, as seen in the frames as they are given: a camera that pans right, so that the scene moves
 * to the left through the frames, sweeps TVK_SWEEP_RIGHT, and one that tilts up sweeps TVK_SWEEP_UP. (The Java bridge
 * mirrors the frames of the two semi-planar 4:2:0 formats left to right, so there a right pan sweeps TVK_SWEEP_LEFT.)
 * An automatic direction is fixed, once, by the first frame whose centre lies more than an eighth of the frame's width
 * from the first frame's along the axis (either axis for TVK_SWEEP_ANY); until then nothing is drawn into the preview
 * image and no still is composed. The direction is fixed when getCurrentDirection gives neither TVK_SWEEP_HORIZONTAL
 * (0), TVK_SWEEP_VERTICAL (1) nor TVK_SWEEP_ANY (8), that is one of 2 to 7; a direction of 2 to 7 given in the
 * parameters is fixed from the start.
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
  TVK_STATUS_CAPTURE_DUE = 4,       /* the camera should pause here for a still; also for a frame that is due but not
                                       stored, because the camera moves at the motionless threshold or faster */
  TVK_STATUS_TOO_FAST = 5,          /* the frame's centre went more than the frame's longer side in the last four
                                       frames (see setMotionlessThreshold) */
  TVK_STATUS_TOO_FAR = 6,           /* the frame lies beyond the spacing from every stored frame */
  TVK_STATUS_TRACKING_LOST = 7,     /* the tracker lost the frame */
  TVK_STATUS_OFF_AXIS_POSITIVE = 8, /* off the sweep's axis: the first frame's centre shows in the live frame too far
                                       toward positive y of a horizontal sweep or x of a vertical one, as it does when
                                       the camera has turned toward negative y or x */
  TVK_STATUS_OFF_AXIS_NEGATIVE = 9, /* the same toward negative y or x; these two hide all others */
  TVK_STATUS_COMPLETE = 10 /* a two-sided sweep has covered its length; a one-sided sweep ends when the host says so */
};

/* The bytes of the JPEG segment that getPostviewData writes. */
enum { TVK_POSTVIEW_SIZE = 47 };

/*
 * Formats, by name. Frames, stills and both host images share one. Rows follow each other without padding, and the
 * planes of tarvek_ImageData are, for a width w and height h:
 *
 *   "YUV420_SEMIPLANAR"   planes[0]: w x h luma bytes; planes[1]: (h + 1) / 2 rows of w bytes, chroma pairs U V
 *   "YVU420_SEMIPLANAR"   the same with the pairs V U (the camera preview's usual layout)
 *   "YUV422_SEMIPLANAR"   as "YUV420_SEMIPLANAR" with h rows of chroma pairs, one for each row of luma
 *   "YVU422_SEMIPLANAR"   the same with the pairs V U
 *   "YUV420_PLANAR"       planes[0]: luma; planes[1]: U and planes[2]: V, each (h + 1) / 2 rows of w / 2 bytes
 *   "YUV422_PLANAR"       the same with h rows of U and of V
 *   "YUV422_YUYV"         planes[0] only: 2 x w bytes a row, each pair of pixels as Y0 U Y1 V; "YUV422_YVYU",
 *                         "YUV422_UYVY", "YUV422_VYUY", "YUV422_YYUV", "YUV422_YYVU", "YUV422_UVYY" and
 *                         "YUV422_VUYY" spell the other orders of those four bytes
 *   "YUV444_YUV"          planes[0] only: 3 x w bytes a row, Y U V
 *   "RGB888"              planes[0] only: 3 x w bytes a row, R G B
 *   "RGBA8888"            planes[0] only: 4 x w bytes a row, in the order that the name spells; "BGRA8888",
 *                         "BRGA8888", "GBRA8888", "GRBA8888", "RBGA8888", "ABGR8888", "ABRG8888", "AGBR8888",
 *                         "AGRB8888", "ARBG8888" and "ARGB8888" likewise
 *
 * The widths above are those of an even w. An odd width is taken in every format, but where two columns share their
 * chroma (all but "YUV444_YUV", "RGB888" and the four-byte formats) the engine then reads each chroma row one byte
 * shorter than the usual layout, which rounds w up to even, and the colours shear from row to row: give an even width
 * there. Odd heights work in every format. "BGR888" is taken too, but no frame of it can be tracked (each one reports
 * TVK_STATUS_FAILED). initialize refuses any other name with TVK_UNSUPPORTED. The Java bridge takes five of these:
 * the two semi-planar 4:2:0 formats, "YUV422_YUYV", "YUV444_YUV" and "RGB888".
 */

/* Read by calcImageSize, getBufferSize and initialize; initialize copies what it needs. */
typedef struct tarvek_Vistelo_InitParam {
  int32_t direction;    /* a tarvek_Vistelo_Direction */
  const char* format;   /* of frames, stills and both host images: one of the names above */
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
 * needs; the planes are not touched. `sweepAngle` is how far the camera turns along the sweep, from the first frame to
 * the last (for a two-sided sweep from one end to the other, half on either side of the first frame): not the view that
 * the panorama shows, which adds the frame's own angle of view. The output image then holds that turn with a little to
 * spare; the panorama of a camera that turns further is cut where the output image ends. Measured with 960 x 720 stills
 * and a 70-degree lens: for 90 degrees the output image is 2448 px long, and the last still of a 90-degree pan ends
 * about 60 px before its end; one of 93 degrees is cut where it ends. Along the sweep the sizes that come in are upper
 * limits, and the two images keep the same share of a frame. Across the sweep the sizes that come in do not count: the
 * output image gets the still's side across the sweep, the preview image the frame's side divided by the shrink ratio.
 * For TVK_SWEEP_ANY every side is at least the still's longer side (the frame's for the preview image), so that either
 * turn fits. Every size is even. The sweep counts for at most 360 degrees less the frame's angle of view along it: the
 * horizontal one for the horizontal and automatic directions, the vertical one for the vertical directions, both worked
 * out from angleOfView and the preview size; a larger `sweepAngle` gives the sizes of that. `buffer` holds `size` bytes
 * of scratch (getBufferSizeForCalc), used during the call only. TVK_BAD_ARGUMENT for parameters out of range, a preview
 * width below the shrink ratio, a negative sweep, or no buffer; TVK_OUT_OF_MEMORY for a buffer too small. Needs no
 * context; any thread.
 */
tvk_Result tarvek_Vistelo_calcImageSize(tarvek_Vistelo_InitParam* param, double sweepAngle, void* buffer, int32_t size);
/*
 * The bytes of the work buffer: positive, or TVK_BAD_ARGUMENT for parameters out of range and TVK_OUT_OF_MEMORY for
 * 2 GiB and more. Needs no context. The buffer is sized for the stills that the key spacing (useThreshold) puts along
 * the preview image: n = ceil((L - f) / (f x spacing)), with L the longer side of param->previewImage and f the frame's
 * width (its height for output rotation 90 or 270) divided by the shrink ratio; 1.5 MiB for each of them, 18 MiB
 * besides, and two frames. Each stored frame and the still attached to it hold part of the buffer until finalize, and
 * composing a still needs room on top, so a capture that stores many more frames than n, such as one that gives a
 * positive frameUse on every frame, runs out of memory: see end. Measured with calcImageSize for 100 degrees, 640 x 480
 * frames, a shrink ratio of 4 and useThreshold 6 (n = 5, 27,660,288 bytes) and every frame stored, 1.5 degrees apart:
 * 15 stills of 960 x 720 and 20 of 2560 x 1920 ended TVK_OK, 16 and 25 ended TVK_OUT_OF_MEMORY, and a sweep of 61
 * frames with stills of 2560 x 1920 could run out while tracking (TVK_STATUS_OUT_OF_MEMORY).
 */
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
 * was never decided (they are handed back unprocessed, and the output image keeps what the host put there); the codes
 * of a canvas that could not be laid out. Before start it does nothing; a second call gives the same result again.
 *
 * TVK_OUT_OF_MEMORY means that the work buffer was full (getBufferSize says what it is sized for). Every still has
 * still been handed back, and the output image holds what could be drawn, which is not the panorama of the sweep:
 * stills left out at the end make it shorter than the sweep, and stills drawn without their seams, colour matching or
 * shape correction show steps and doubled edges. The rectangles describe what was drawn; getClippingRect may itself
 * lack the memory it needs and then returns TVK_OUT_OF_MEMORY with an empty rectangle.
 */
tvk_Result tarvek_Vistelo_end(tarvek_Vistelo* handle);

/*
 * Tracks one frame of the preview size in the capture's format, which is read during the call only, and redraws the
 * preview image once the direction is fixed. `frameUse`: positive stores the frame, 0 leaves it to the engine,
 * negative stores it only when the engine has just made it a key image. `imageId` receives the id of a stored frame,
 * for its still, or -1; `status` a tarvek_Vistelo_Status, which tells how tracking went: the result is TVK_OK even
 * for a frame that was lost. `motionBuffer` is not used. TVK_BAD_ARGUMENT for a frame smaller than the preview size
 * or without its planes; TVK_BAD_STATE before start and after end. A larger frame is taken, but the tracker reads all
 * of it as a frame of the preview size: it sees the picture shrunk by the ratio of the two, so the camera's movement,
 * and the panorama along the sweep, come out shorter by that ratio, and the preview image draws only the frame's top
 * left part. Give every frame the preview size.
 *
 * The end of a sweep. The panorama reaches only as far as the last still, and the engine stores frames 0.2 to 0.5 of a
 * frame apart (useThreshold), so the frame at which the user stops is seldom stored: without a still there, what the
 * camera saw beyond the last stored frame is missing from the panorama. A host therefore gives the frame at which the
 * sweep ends, when it got no id, once more with a positive frameUse, and attaches the still taken there under the id it
 * gets. It does so only when the direction is fixed (getCurrentDirection gives 2 to 7) and the frame was tracked on the
 * axis: its status was TVK_STATUS_NORMAL, _CAPTURE_DUE, _TOO_FAST or _TOO_FAR, and its centre did not jump from the
 * path of the frames before it, as the tracker may take a featureless or jolted frame at a wrong place. The centre is
 * the live frame's, x and y of getGuidancePos, read after every frame from the first one after the direction was fixed
 * (the frame that fixes an automatic direction leaves the guidance at 0). Of the last five centres c0 to c4, c4 the
 * last frame's, the mean step of the three before the last is m = (c3 - c0) / 3 and the last step s = c4 - c3; the
 * frame passes when |s.x - m.x| + |s.y - m.y| <= |m.x| + |m.y| + 2, in pixels of the preview image (the 2 for the
 * guidance's rounding to whole pixels). A camera that stops, or goes on at up to twice its pace, passes; a jump does
 * not; with fewer than five centres the frame is not stored. The frame is given again rather than stored at once,
 * because a stored frame reports TVK_STATUS_NORMAL however tracking went: only a frame left to the engine tells. A lost
 * frame's still would be placed wrongly, and one off the axis would lie across the panorama's edge; with either, the
 * panorama ends at the last still. A two-sided sweep that ends with TVK_STATUS_COMPLETE ends on a stored frame; one
 * that the host ends before is ended in the same way as a one-sided one. examples/c/host.c shows it.
 */
tvk_Result tarvek_Vistelo_attachPreview(tarvek_Vistelo* handle, const tarvek_ImageData* image, int32_t frameUse,
                                        int32_t* imageId, void* motionBuffer, int32_t* status);
/*
 * Queues the still taken at the stored frame `id`: of the still size, in the capture's format. Its planes are the
 * caller's until `release` (which may be null) is called with `releaseArgument` on the still-image thread: once for
 * each still that was accepted, in their order, at the latest during end (or finalize). The engine reads the planes
 * until then, long after this call has returned, so each still needs planes of its own: a host that fills one buffer
 * for every still gets the later pictures in place of the earlier ones. A still that is refused is not released: it
 * stays the caller's. Waits while 128 stills are queued. TVK_BAD_ARGUMENT for a still smaller than the still size or
 * without its planes; TVK_FAILURE for an id that is not stored; TVK_BAD_STATE before start and after end, and for a
 * full queue while the direction is undecided; TVK_OUT_OF_MEMORY.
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
/* The direction as it is now: an automatic one (0, 1 or 8) until a frame fixes it, then the fixed one (2 to 7). */
tvk_Result tarvek_Vistelo_getCurrentDirection(tarvek_Vistelo* handle, int32_t* direction);
/* Of the two host images, as they are now: TVK_SWEEP_ANY turned up or down exchanges width and height of both. */
tvk_Result tarvek_Vistelo_getImageSize(tarvek_Vistelo* handle, int32_t* previewWidth, int32_t* previewHeight,
                                       int32_t* outputWidth, int32_t* outputHeight);

/*
 * Around everything drawn into the output image, clamped to it. This and getClippingRect wait while the still-image
 * thread composes a still, so call them after end. All 0 until the direction is fixed.
 */
tvk_Result tarvek_Vistelo_getBoundingRect(tarvek_Vistelo* handle, tarvek_Rect* rect);
/*
 * The largest rectangle of whole canvas cells without a gap, in the output image; the part to save. The cells are
 * squares on a grid that the first still fixes (at output rotation 0, through its top left corner). Their side is a
 * tenth of the still's shorter side rounded up to a power of two, from 8 to 32 px, or to 64 px when the still's longer
 * side is above 2048: 32 for stills of 960 x 720 or 320 x 240, 64 for 2560 x 1920. So each end of the rectangle may
 * fall short of what the stills cover by up to a cell. The last column and the last row of every still are never drawn
 * (a pixel there lacks the neighbour that interpolation takes). A sweep that goes left or up (at output rotation 0) has
 * its first still at the right or bottom end of the panorama, so the cell that holds that still's outer edge is never
 * whole: the rectangle begins a cell inside the first still's edge when the still's side along the sweep is a multiple
 * of the cell (32 px for 960 x 720 stills swept left), and up to a cell inside otherwise. A sweep that goes right or
 * down begins on the first still's edge. TVK_OUT_OF_MEMORY, with an empty rectangle, when there is no room to work it
 * out (see end).
 */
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

/*
 * 0 to 32768 (the default), read on every frame: the camera's speed from which no frame is stored unasked. The speed is
 * the way that the frame's centre went over the last four frames, |dx| + |dy| of each step added up, in units of
 * 1 / 32768 of the frame's longer side: 32768 is a longer side in four frames. A frame that is due while the speed is
 * at the threshold or above is not stored (TVK_STATUS_CAPTURE_DUE, and no id) unless `frameUse` asks for it or the
 * tracker makes it a key image.
 */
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
