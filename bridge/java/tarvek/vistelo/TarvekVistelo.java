package tarvek.vistelo;

import java.nio.ByteBuffer;

/**
 * The natives of panorama captures. A capture is known by an integer handle from {@link #createNativeObject()}:
 *
 * <pre>
 *   handle = createNativeObject();
 *   nativeCalcImageSize(param, sweepDegrees);      writes the sizes of the preview image and the panorama
 *   nativeInitialize(handle, param, bufferSize);
 *   nativeStart(handle);
 *   for each preview frame:
 *     nativeAttachPreview(handle, frame, FRAME_USE_ENGINE, id, null, status, bitmap);
 *     if (id[0] &gt;= 0) nativeAttachStillImageExt(handle, jpeg, id[0], null);
 *     nativeGetGuidancePos(handle, guidance);
 *   nativeEnd(handle);
 *   nativeGetClippingRect(handle, rect);
 *   nativeSetJpegForCopyingExif(handle, cameraJpeg);
 *   nativeSaveOutputJpeg(handle, path, rect[0], rect[1], rect[2], rect[3], orientation);
 *   nativeFinish(handle);
 *   deleteNativeObject(handle);
 * </pre>
 *
 * <p><b>Results.</b> Every native that returns an int returns {@link #OK} (0), another value of 0 or more, or a
 * negative code. A code is a set of bits: a native that runs several steps ORs their codes together, so test
 * {@code result < 0} for a failure and {@code (result & CODE) == CODE} for one cause. Every failure holds the bit of
 * {@link #FAILURE}, so {@code FAILURE} alone is to be compared with {@code ==}. No native throws.
 *
 * <p>Every native that takes a handle returns {@link #FAILURE} for a handle that is 0, unknown or deleted, and does
 * nothing else; those that need the engine return {@link #BAD_STATE} before {@link #nativeInitialize} and after
 * {@link #nativeFinish}. A null or short array, a heap buffer where a direct one is asked for, or a null string gives
 * {@link #BAD_ARGUMENT}.
 *
 * <p><b>Threads.</b> The natives of one handle may be called from several threads at once: they run one at a time, in
 * the order in which they were called, each after those called before it and before those called after it; none is
 * refused or lost. Natives of other handles never wait for them. Two calls that race on two threads may go either way,
 * so start each frame's call after the previous one has returned, or make them all on one thread, to keep the camera's
 * order. A native waits out the whole of each one ahead of it, {@link #nativeEnd} or a still's decoding included.
 * {@link #deleteNativeObject} waits for the natives called on its handle before it, however many threads delete the
 * handle: each deletion returns once the capture is finished and freed. Every later call with that handle returns
 * {@link #FAILURE} (0x80000000); once {@link #nativeFinish} has run, on any thread, those that need the engine return
 * {@link #BAD_STATE}. The natives run on the calling thread. The engine's own threads (a worker from initialise to
 * finish, the still-image thread from start to end, and up to four helpers while that thread composes a still) never
 * call back into Java, and each native has stopped touching the arrays and buffers it was given when it returns.
 *
 * <p><b>Pixels.</b> Frames, stills and images are packed: rows follow each other without padding, in the format of
 * the parameter object. {@link #FORMAT_YUV420_SEMIPLANAR} and {@link #FORMAT_YVU420_SEMIPLANAR} hold width x height
 * luma bytes and then (height + 1) / 2 rows of width bytes of chroma pairs (U then V, or V then U); {@link
 * #FORMAT_YUV422_YUYV} 2 x width bytes a row (Y0 U Y1 V); {@link #FORMAT_YUV444} and {@link #FORMAT_RGB888} 3 x width
 * bytes a row (Y U V, or R G B). Those widths are for an even width: in the three formats whose columns share chroma,
 * give frames and stills an even width (see {@link TarvekVisteloParam}). A direct buffer is read from address 0 to its
 * capacity, whatever its position and limit.
 *
 * <p><b>Mirroring.</b> The preview frames come from a front camera: the bridge mirrors them, and the still images
 * given to {@link #nativeAttachStillImageExt}, left to right (in the two semi-planar formats), so that directions and
 * guidance refer to the picture that the user sees: a camera that pans to the right through the scene sweeps {@link
 * #DIRECTION_LEFT}. In the three other formats nothing is mirrored, and the same pan sweeps {@link #DIRECTION_RIGHT}.
 * Up and down are not changed. Saving mirrors back. {@link #nativeAttachStillImage} and {@link
 * #nativeAttachStillImageRaw} do not mirror.
 *
 * <p><b>Turns.</b> {@code output_rotation} turns the picture that the user sees clockwise in the preview image and
 * the output image; the saved file, mirrored back, shows the scene turned counter-clockwise by as much. Saved with
 * {@link #ORIENTATION_TURNED_90}, {@link #ORIENTATION_TURNED_180} or {@link #ORIENTATION_TURNED_270} for 90, 180 or
 * 270, a viewer shows it upright. With {@link #DIRECTION_ANY} a sweep that turns out to go up or down turns both
 * images on their side: from the frame on which {@link #nativeGetCurrentDirection} first gives {@link #DIRECTION_UP}
 * or {@link #DIRECTION_DOWN}, the preview image is {@code preview_img_height} wide and {@code preview_img_width} high
 * ({@link #nativeGetImageSize} says so too), and the host hands in a bitmap of that size from the next frame on.
 *
 * <p>The library is loaded from the file named by the system property {@code tarvek.vistelo.library} if it is set,
 * else as "vistelo" from the library path.
 */
public final class TarvekVistelo {
  static {
    String library = System.getProperty("tarvek.vistelo.library");
    if (library != null) {
      System.load(library);
    } else {
      System.loadLibrary("vistelo");
    }
  }

  private TarvekVistelo() {}

  // ---- Result codes: sets of bits, negative for a failure ----

  public static final int OK = 0;
  /**
   * A failure of no other kind; alone, from a native that takes a handle, the handle is 0, unknown or deleted. The
   * still natives also give it for an image id that is not stored: the code cannot tell the two apart, so a host that
   * keeps its handle valid gets it there only for the id.
   */
  public static final int FAILURE = 0x80000000;
  /** An argument out of range, a null or short array, a heap buffer where a direct one is needed. */
  public static final int BAD_ARGUMENT = 0x80000001;
  /** Out of order: before initialise, after finish, outside start and end, or a second start. */
  public static final int BAD_STATE = 0x80000002;
  public static final int OUT_OF_MEMORY = 0x80000004;
  /** Malformed data, a failed read or write, or no room left. */
  public static final int BAD_DATA = 0x80000008;
  /** A format that the bridge does not lay out, or a JPEG feature that the decoder lacks. */
  public static final int UNSUPPORTED = 0x80000010;
  /** An EXIF tag or a value that is not there. */
  public static final int NOT_FOUND = 0x80000020;
  /** A call of the operating system failed, such as starting a thread. It holds the bit of {@link #FAILURE}. */
  public static final int SYSTEM_ERROR = 0xC0000000;

  // ---- Sweep directions, as seen in the mirrored frames ----

  /** Automatic: left or right, fixed by the first frame an eighth of a frame's width along. */
  public static final int DIRECTION_HORIZONTAL = 0;
  /** Automatic: up or down. */
  public static final int DIRECTION_VERTICAL = 1;
  /**
   * The first frame lies at the right edge of the panorama. A camera that pans right through the scene sweeps left in
   * the mirrored frames of the two semi-planar formats.
   */
  public static final int DIRECTION_LEFT = 2;
  /** A camera that pans left through the scene, in the semi-planar formats; one that pans right in the others. */
  public static final int DIRECTION_RIGHT = 3;
  public static final int DIRECTION_UP = 4;
  public static final int DIRECTION_DOWN = 5;
  /** Two-sided: the first frame lies in the middle, with a target on either side. */
  public static final int DIRECTION_LEFT_AND_RIGHT = 6;
  public static final int DIRECTION_UP_AND_DOWN = 7;
  /** Automatic: any of the four; a sweep up or down turns both images on their side (see the class comment). */
  public static final int DIRECTION_ANY = 8;

  // ---- Capture statuses, one per preview frame; 2 is never given ----

  public static final int STATUS_NORMAL = 0;
  public static final int STATUS_OUT_OF_MEMORY = 1;
  /** The frame could not be tracked for another reason. */
  public static final int STATUS_FAILED = 3;
  /** The camera should pause here for a still. */
  public static final int STATUS_CAPTURE_DUE = 4;
  /** No frame is stored while the camera moves this fast. */
  public static final int STATUS_TOO_FAST = 5;
  /** The frame lies beyond the spacing from every stored frame. */
  public static final int STATUS_TOO_FAR = 6;
  public static final int STATUS_TRACKING_LOST = 7;
  /**
   * The camera is off the sweep's axis: where the first frame's centre shows in the live frame lies too far toward
   * positive y of a horizontal sweep or x of a vertical one, so the camera has turned toward negative y or x. A camera
   * turned down in a horizontal sweep gets {@link #STATUS_OFF_AXIS_NEGATIVE}.
   */
  public static final int STATUS_OFF_AXIS_POSITIVE = 8;
  /** The same on the other side: the camera has turned toward positive y or x. */
  public static final int STATUS_OFF_AXIS_NEGATIVE = 9;
  /** A two-sided sweep has covered its length. A one-sided sweep never reports it: the host decides when it ends. */
  public static final int STATUS_COMPLETE = 10;

  // ---- Frame use, for nativeAttachPreview ----

  /** Store the frame only when the engine has just made it a key image. */
  public static final int FRAME_USE_SKIP = -1;
  /** Let the engine decide: for every frame of a sweep. */
  public static final int FRAME_USE_ENGINE = 0;
  /**
   * Store the frame, however it was tracked: for the frame at which a sweep ends, given a second time (see {@link
   * #nativeAttachPreview}).
   */
  public static final int FRAME_USE_STORE = 1;

  // ---- Pixel formats, by the names that the parameter object carries ----

  public static final String FORMAT_YUV420_SEMIPLANAR = "YUV420_SEMIPLANAR";
  /** The camera preview's usual layout. */
  public static final String FORMAT_YVU420_SEMIPLANAR = "YVU420_SEMIPLANAR";
  public static final String FORMAT_YUV422_YUYV = "YUV422_YUYV";
  public static final String FORMAT_YUV444 = "YUV444_YUV";
  public static final String FORMAT_RGB888 = "RGB888";

  // ---- Array sizes ----

  /**
   * The motion buffers, which the engine does not use: {@link #nativeAttachPreview} sets the first so many bytes of its
   * array to 0; the still natives take theirs (a direct buffer for the two that take direct buffers) and pass it on
   * unread. A shorter one or null is accepted.
   */
  public static final int MOTION_SIZE = 256;
  /** x0, y0, x1, y1; right and bottom lie just outside. */
  public static final int RECT_SIZE = 4;
  /** x, y, the number of targets, and two targets as pairs of x and y. */
  public static final int GUIDANCE_SIZE = 7;

  // ---- EXIF orientations (tag 274) for the saved file: what a viewer does to show the stored picture ----

  /** Shown as stored. */
  public static final short ORIENTATION_NORMAL = 1;
  /** Mirrored left to right. */
  public static final short ORIENTATION_MIRRORED = 2;
  /** Turned by a half turn. */
  public static final short ORIENTATION_TURNED_180 = 3;
  /** Mirrored left to right and turned by a half turn: mirrored top to bottom. */
  public static final short ORIENTATION_MIRRORED_TURNED_180 = 4;
  /** Mirrored left to right, then turned a quarter turn counter-clockwise. */
  public static final short ORIENTATION_MIRRORED_TURNED_270 = 5;
  /** Turned a quarter turn clockwise: for a panorama saved with {@code output_rotation} 90. */
  public static final short ORIENTATION_TURNED_90 = 6;
  /** Mirrored left to right, then turned a quarter turn clockwise. */
  public static final short ORIENTATION_MIRRORED_TURNED_90 = 7;
  /** Turned a quarter turn counter-clockwise: for a panorama saved with {@code output_rotation} 270. */
  public static final short ORIENTATION_TURNED_270 = 8;

  /**
   * A new handle, or 0 when there is no memory or 256 handles are in use. Any thread. Handles are the positive ints in
   * turn, skipping those in use, so that a stale handle stays refused with {@link #FAILURE} for as long as an int
   * allows: its number is given out again only after every other positive int has been given out or found in use, that
   * is after 2,147,483,646 other handles when none is kept meanwhile, and after 2,147,483,390 at the least.
   */
  public static native int createNativeObject();

  /**
   * Finishes the capture as {@link #nativeFinish} does and frees the handle, once the natives called on it before have
   * returned, those still waiting their turn included; natives called with this handle from then on return {@link
   * #FAILURE}. A deletion of the same handle on another thread meanwhile waits as this one does and returns once the
   * capture is freed, so that whichever deletion returns, nothing of the library touches the arrays and buffers given
   * to the capture's natives any more. A handle that is 0, unknown or already deleted is ignored.
   */
  public static native void deleteNativeObject(int handle);

  /** The engine's version text. */
  public static native String nativeGetVersion();

  /**
   * Writes {@code preview_img_width}, {@code preview_img_height}, {@code dst_img_width} and {@code dst_img_height} for
   * a sweep of {@code sweepDegrees} (0 or more; at most 360 less the frame's field of view along the sweep counts: the
   * horizontal one for the horizontal and automatic directions, the vertical one for the vertical directions, both
   * worked out from {@code angle_of_view_degree} and the preview size). {@code sweepDegrees} is how far the camera
   * turns along the sweep from the first frame to the last (for a two-sided sweep from one end to the other, half on
   * either side of the first frame), not the view that the panorama shows, which adds the frame's own field of view.
   * The panorama then holds that turn with a little to spare, and a camera that turns further is cut where it ends:
   * with 960 x 720 stills and a 70-degree lens, a sweep of 90 gives a panorama 2448 px long, the last still of a
   * 90-degree pan ends about 60 px before its end, and one of 93 degrees is cut where it ends. Along the sweep the
   * sizes that come in are upper limits; across it they do not count: the panorama gets the still's side, the preview
   * image the frame's side divided by {@code preview_shrink_ratio}. For {@link #DIRECTION_ANY} each side is at least
   * the still's longer side (the shrunk frame's for the preview image). Every size is even. The sizes are written back
   * also when the calculation fails. Needs no handle.
   *
   * @return {@link #OK}; {@link #BAD_ARGUMENT} for a null object, a field missing, a value out of range (see {@link
   *     TarvekVisteloParam}) or a negative sweep; {@link #OUT_OF_MEMORY}
   */
  public static native int nativeCalcImageSize(TarvekVisteloParam param, double sweepDegrees);

  /**
   * Reads {@code param}, allocates the preview image and the panorama (black) at the sizes it holds and the work
   * buffer, whose size in bytes goes into {@code bufferSize[0]} (what it is sized for: see {@link #nativeEnd}), and
   * initialises the engine; the engine's worker thread starts. A capture that was initialised on this handle before is
   * finished first, and the EXIF data kept before is forgotten. The parameter object is read now only: later changes to
   * it count for nothing.
   *
   * @param bufferSize at least one element
   * @return {@link #OK}; {@link #UNSUPPORTED} for a format that is not one of the five {@code FORMAT_} names; {@link
   *     #BAD_ARGUMENT} for a field missing or out of range; {@link #OUT_OF_MEMORY}. On failure nothing stays
   *     allocated and the handle is as before its first initialise.
   */
  public static native int nativeInitialize(int handle, TarvekVisteloParam param, int[] bufferSize);

  /**
   * Ends a capture that still runs, as {@link #nativeEnd} does, stops the engine's threads and frees what initialise
   * allocated. The handle stays valid for another initialise. A second call does nothing and returns {@link #OK}.
   *
   * @return {@link #OK}, or {@link #BAD_STATE} if the engine's memory was left with blocks in use
   */
  public static native int nativeFinish(int handle);

  /**
   * Starts the capture and the still-image thread; {@code use_threshold} and the sensor threshold are read now.
   *
   * @return {@link #OK}; {@link #BAD_STATE} before initialise and for a second start, also after end: a capture is
   *     started once; {@link #SYSTEM_ERROR} when the thread cannot be started
   */
  public static native int nativeStart(int handle);

  /**
   * Tracks one frame and draws the engine's preview image into {@code bitmap}.
   *
   * <p>The frame has the preview size ({@code preview_width} x {@code preview_height}) in the capture's format,
   * packed; the array may be longer. The semi-planar formats are mirrored first in the elements that the native takes:
   * on a virtual machine that hands out the array itself, the array comes back mirrored.
   *
   * <p>The bitmap shows the preview image: the frames stitched so far, with the live frame drawn over them when {@code
   * draw_cur_image} is set; black until the direction is fixed. For a bitmap of 1/k of the preview image's width it
   * holds every k-th pixel of every k-th row (k = 1 for the same width); rows are taken at the bitmap's stride, and
   * pixels beyond the picture are left as they are. Each pixel is the word R | G &lt;&lt; 8 | B &lt;&lt; 16 | A
   * &lt;&lt; 24 with A = 0xFF, except that pure black has A = 0x40, so that the host can tell the empty canvas from the
   * picture. The colours are the full-range conversion R = Y + 1.402 (V - 128), G = Y - 0.344 (U - 128) - 0.714 (V -
   * 128), B = Y + 1.772 (U - 128), with U and V per format: the first and second byte of each chroma pair in {@link
   * #FORMAT_YUV420_SEMIPLANAR}, the second and first in {@link #FORMAT_YVU420_SEMIPLANAR}, the bytes of each pixel pair
   * in {@link #FORMAT_YUV422_YUYV} and of each pixel in {@link #FORMAT_YUV444}; {@link #FORMAT_RGB888} is copied. A
   * bitmap that is not RGBA 8888 or cannot be locked is left as it is.
   *
   * <p>The panorama reaches only as far as the last still, and the engine stores frames {@code use_threshold} apart, so
   * the frame at which the user stops is seldom stored. When the frame at which a sweep ends gets no id, give it once
   * more (a copy taken before the first call, which may mirror the array) with {@link #FRAME_USE_STORE}, and attach the
   * still taken there under the id it gets; but only when the direction is fixed ({@link #nativeGetCurrentDirection}
   * gives neither {@link #DIRECTION_HORIZONTAL}, {@link #DIRECTION_VERTICAL} nor {@link #DIRECTION_ANY}) and the first
   * call reported {@link #STATUS_NORMAL}, {@link #STATUS_CAPTURE_DUE}, {@link #STATUS_TOO_FAST} or {@link
   * #STATUS_TOO_FAR}, with a live frame's centre that went on as those of the frames before it: a lost frame, one off
   * the axis or one taken at a wrong place would put its still where it does not belong. Not {@link #FRAME_USE_STORE}
   * at once: a stored frame reports {@link #STATUS_NORMAL} however tracking went. A frame that reports {@link
   * #STATUS_COMPLETE} is always stored.
   *
   * <p>The centres are elements 0 and 1 of {@link #nativeGetGuidancePos}, read after every frame from the first one
   * after the direction was fixed (the frame that fixes an automatic direction leaves the guidance at 0). Of the last
   * five, c0 to c4 with c4 the last frame's, the mean step of the three before the last is m = (c3 - c0) / 3 and the
   * last step is s = c4 - c3; the last frame went on as the others when
   * |s.x - m.x| + |s.y - m.y| &lt;= |m.x| + |m.y| + 2, in pixels of the preview image (the 2 for the guidance's
   * rounding to whole pixels). A camera that stops, or goes on at up to twice its pace, passes; a jump does not. With
   * fewer than five centres, do not store the frame. The example host's {@code keepsWhereItEnds} does this, with {@code
   * STEPS_COMPARED} = 3 and {@code JUMP_SLACK} = 2.
   *
   * @param frameUse {@link #FRAME_USE_STORE}, {@link #FRAME_USE_ENGINE} or {@link #FRAME_USE_SKIP}: any positive,
   *     zero or negative value
   * @param imageId receives the id of a stored frame, to be given with its still, or -1; at least one element
   * @param motion null or any length: its first {@link #MOTION_SIZE} bytes are set to 0
   * @param status receives a {@code STATUS_} value, which tells how tracking went; at least one element
   * @param bitmap an RGBA 8888 android.graphics.Bitmap on Android, a {@code tarvek.vistelo.desktop.Bitmap} elsewhere,
   *     or null
   * @return {@link #OK}, also for a frame that tracking lost; {@link #BAD_STATE} before start and after end; {@link
   *     #BAD_ARGUMENT} for a frame array shorter than the frame
   */
  public static native int nativeAttachPreview(
      int handle, byte[] frame, int frameUse, int[] imageId, byte[] motion, int[] status, Object bitmap);

  /**
   * Decodes a camera JPEG into a still of the still size ({@code still_width} x {@code still_height}) and queues it
   * under the id that {@link #nativeAttachPreview} gave its frame. A JPEG of another size is drawn pixel for pixel,
   * centred: a larger picture is cut, a smaller one is laid on black. Not mirrored. The bytes are decoded during the
   * call; the still is the bridge's and is freed once composed.
   *
   * @param motion null or any length: not used
   * @return {@link #OK}; {@link #FAILURE} for an id that is not stored (see {@link #FAILURE}); {@link #BAD_STATE}
   *     before start and after end; {@link #BAD_DATA} or {@link #UNSUPPORTED} for a JPEG that cannot be decoded,
   *     which is then not queued; {@link #BAD_ARGUMENT} for a null or empty array; {@link #OUT_OF_MEMORY}
   */
  public static native int nativeAttachStillImage(int handle, byte[] jpeg, int imageId, byte[] motion);

  /**
   * The same from a direct buffer, read from address 0 to its capacity, and mirrored as the preview frames are: the
   * still for a front camera's frames. The buffer may be freed when the native returns.
   *
   * @param motion null or a direct buffer of any capacity: not used
   */
  public static native int nativeAttachStillImageExt(int handle, ByteBuffer jpeg, int imageId, ByteBuffer motion);

  /**
   * A still of the still size in the capture's format, packed, copied from a direct buffer whose capacity holds at
   * least all of it. Not mirrored. Codes as {@link #nativeAttachStillImage}, with {@link #BAD_ARGUMENT} for a buffer
   * that is too small or not direct.
   */
  public static native int nativeAttachStillImageRaw(int handle, ByteBuffer raw, int imageId, ByteBuffer motion);

  /**
   * Keeps the EXIF data of a camera JPEG, in a direct buffer read from address 0 to its capacity, for the saved
   * panorama, in place of what was kept before. The saved file gets its own image sizes and orientation in place of
   * the camera's.
   *
   * @return {@link #OK}, also for a JPEG without EXIF data, of which nothing is kept: the saved file then has only the
   *     tags that saving writes itself; {@link #BAD_DATA} when some tags did not fit (the rest is kept), or for data
   *     that cannot be read as a JPEG, of which nothing is kept; {@link #OUT_OF_MEMORY}
   */
  public static native int nativeSetJpegForCopyingExif(int handle, ByteBuffer jpeg);

  /**
   * Waits until every queued still is composed into the panorama and the still-image thread has stopped. A sweep whose
   * direction was never decided composes nothing: its stills are freed unused and {@link #BAD_STATE} comes back.
   *
   * <p>{@link #OUT_OF_MEMORY} means that the engine's work buffer was full. It is sized, by {@link #nativeInitialize},
   * for the frames that {@code use_threshold} spaces along the preview image, n = ceil((L - f) / (f x spacing)) with L
   * the preview image's longer side and f the frame's width (its height for {@code output_rotation} 90 or 270) divided
   * by {@code preview_shrink_ratio}: 1.5 MiB for each, 18 MiB besides, and two frames. Each stored frame and its still
   * hold part of it until {@link #nativeFinish}, and composing needs room on top, so a capture that stores many more
   * frames than n, as one that gives {@link #FRAME_USE_STORE} with every frame, runs out. Measured after {@link
   * #nativeCalcImageSize} for 100 degrees, 640 x 480 frames, {@code preview_shrink_ratio} 4 and {@code use_threshold} 6
   * (n = 5, 27,660,288 bytes), every frame stored 1.5 degrees apart: 15 stills of 960 x 720 and 20 of 2560 x 1920 ended
   * {@link #OK}, 16 and 25 ended {@link #OUT_OF_MEMORY}. What the panorama then holds is not the sweep's: stills left
   * out at the end make it shorter, and stills drawn without their seams, colour matching or shape correction show
   * steps and doubled edges. The rectangles describe what was drawn, and {@link #nativeGetClippingRect} may itself lack
   * the memory it needs.
   *
   * @return {@link #OK}, also before start; {@link #BAD_STATE} when stills were queued but none was composed; {@link
   *     #OUT_OF_MEMORY} when a still, or work on one, was left out. A second call returns the same again.
   */
  public static native int nativeEnd(int handle);

  /**
   * Around everything drawn into the output image, clamped to it: x0, y0, x1, y1. This and {@link
   * #nativeGetClippingRect} wait while a still is being composed: call them after {@link #nativeEnd}. All 0 until the
   * direction is fixed.
   *
   * @param rect at least {@link #RECT_SIZE} elements
   */
  public static native int nativeGetBoundingRect(int handle, int[] rect);

  /**
   * The largest part of the output image that the panorama fills without a gap: the part to save. All 0 until the
   * direction is fixed.
   *
   * <p>It is made of whole cells of the engine's canvas, squares on a grid that the first still fixes (at {@code
   * output_rotation} 0, through its top left corner), whose side is a tenth of the still's shorter side rounded up to a
   * power of two, from 8 to 32 px, or to 64 px for stills whose longer side is above 2048: 32 for 960 x 720 or
   * 320 x 240, 64 for 2560 x 1920. Each end may therefore fall short of what the stills cover by up to a cell. The last
   * column and row of every still are never drawn (a pixel there lacks the neighbour that interpolation takes). A sweep
   * that goes left or up in the engine's frames (at {@code output_rotation} 0), such as {@link #DIRECTION_LEFT} for a
   * camera that pans right in the semi-planar formats, has its first still at the right or bottom end, so the cell that
   * holds that still's outer edge is never whole: the panorama begins a cell inside the first frame's edge when the
   * still's side along the sweep is a multiple of the cell (32 px for 960 x 720 stills), up to a cell inside otherwise.
   * A sweep that goes right or down begins on the first frame's edge. The mirroring plays no part: {@link
   * #FORMAT_RGB888} swept left loses as much.
   *
   * @param rect at least {@link #RECT_SIZE} elements
   * @return {@link #OK}; {@link #OUT_OF_MEMORY}, with an empty rectangle, when there is no room left to work it out
   *     (see {@link #nativeEnd})
   */
  public static native int nativeGetClippingRect(int handle, int[] rect);

  /**
   * In pixels of the preview image, as the last frame left them: the live frame's centre x and y, the number of targets
   * (1, or 2 for a two-sided sweep, one on either side), and each target's x and y: where the frame's centre should go
   * next. All 0 until the direction is fixed; the frame that fixes an automatic direction leaves them so.
   *
   * @param guidance at least {@link #GUIDANCE_SIZE} elements
   */
  public static native int nativeGetGuidancePos(int handle, int[] guidance);

  /**
   * The direction as it is now: an automatic one ({@link #DIRECTION_HORIZONTAL}, {@link #DIRECTION_VERTICAL} or {@link
   * #DIRECTION_ANY}: 0, 1 or 8) until a frame fixes it, then {@link #DIRECTION_LEFT} to {@link #DIRECTION_DOWN}; a
   * direction given as 2 to 7 is fixed from the start. So the direction is fixed when this gives 2 to 7.
   *
   * @param direction at least one element
   */
  public static native int nativeGetCurrentDirection(int handle, int[] direction);

  /**
   * The width and height of the preview image and of the output image as they are now: a sweep in {@link
   * #DIRECTION_ANY} that turned out to go up or down has exchanged them.
   *
   * @param previewSize at least two elements
   * @param outputSize at least two elements
   * @return {@link #OK}, or {@link #OUT_OF_MEMORY} when the images' buffers could not hold the sizes (a turn keeps
   *     their bytes)
   */
  public static native int nativeGetImageSize(int handle, int[] previewSize, int[] outputSize);

  /**
   * 0 to 32768 (the default), read on every frame: the camera's speed from which no frame is stored unasked. The speed
   * is the way that the frame's centre went over the last four frames, |dx| + |dy| of each step added up, in units of
   * 1 / 32768 of the frame's longer side: 32768 is a longer side in four frames. A frame that is due while the speed
   * is at the threshold or above is not stored ({@link #STATUS_CAPTURE_DUE}, and no id) unless the frame use asks for
   * it or the tracker makes it a key image.
   *
   * @return {@link #OK}, or {@link #BAD_ARGUMENT} for a value out of range
   */
  public static native int nativeSetMotionlessThreshold(int handle, int value);

  /**
   * 0 to 10, in place of {@code use_threshold}: read by {@link #nativeStart}, so set it before.
   *
   * @return {@link #OK}, or {@link #BAD_ARGUMENT} for a value out of range
   */
  public static native int nativeSetUseThreshold(int handle, int value);

  /**
   * 0 (the default) to 32768, read by {@link #nativeStart}: the tracking score up to which a frame counts as lost.
   *
   * @return {@link #OK}, or {@link #BAD_ARGUMENT} for a value out of range
   */
  public static native int nativeSetUseSensorThreshold(int handle, int value);

  /**
   * Whether the device's rotation places the frames that tracking loses (on by default); {@code on} counts by its
   * lowest bit. Read on every frame and by {@link #nativeSetAngleMatrix}.
   *
   * @param index must be 0
   * @return {@link #OK}, or {@link #BAD_ARGUMENT} for another index
   */
  public static native int nativeSetUseSensorAssist(int handle, int index, int on);

  /**
   * 0 or 1 (the default): whether the stills are matched in brightness and colour. The still-image thread reads it
   * before it composes each still, so a change holds from the next still on.
   *
   * @return {@link #OK}, or {@link #BAD_ARGUMENT} for another value
   */
  public static native int setBrightnessCorrection(int handle, int on);

  /**
   * The device's rotation, nine values row by row, from sensor slot 0 or 1; slot 0 is preferred once it has sent one.
   *
   * @param matrix at least nine elements
   * @return {@link #OK}, or {@link #BAD_ARGUMENT} for another slot
   */
  public static native int nativeSetAngleMatrix(int handle, double[] matrix, int slot);

  /** Writes nothing into {@code value}, which must have an element; returns 0. Kept for hosts that call it. */
  public static native int nativeGetMotionlessThreshold(int handle, int[] value);

  /** Writes nothing into {@code value}, which must have an element; returns 0. Kept for hosts that call it. */
  public static native int nativeGetUseThreshold(int handle, int[] value);

  /** Writes nothing into {@code value}, which must have an element; returns 0. Kept for hosts that call it. */
  public static native int nativeGetUsedHeapSize(int handle, int[] value);

  /** Writes nothing into {@code on}, which must have an element; returns 0. Kept for hosts that call it. */
  public static native int nativeGetUseSensorAssist(int handle, int index, int[] on);

  /**
   * Saves the part (x0, y0) to (x1, y1) of the output image, mirrored back, as a JPEG with the EXIF data kept, the new
   * sizes, the orientation, a 160 x 120 thumbnail and the postview segment. The output image is as before when the
   * native returns, so it may save again.
   *
   * <p>The chroma of the semi-planar formats covers two columns and two rows, so for them the native rounds the
   * rectangle itself: it starts at column x0 and row y0 each rounded down to even, and the width x1 - x0 and height
   * y1 - y0 are each rounded down to even. A rectangle of 2301 x 894 at (3, 10) is saved as 2300 x 894 from (2, 10).
   * For {@link #FORMAT_YUV422_YUYV} only the column and the width are rounded; {@link #FORMAT_YUV444} and {@link
   * #FORMAT_RGB888} are saved as given. The sizes in the EXIF data and the postview segment are those saved. The
   * clipping rectangle has even corners already.
   *
   * <p>The file name is written in UTF-8, as Android names files. A desktop virtual machine whose file-name encoding
   * (the property {@code sun.jnu.encoding}, from the locale) is not UTF-8, as under the C or POSIX locale, spells a
   * name with other than ASCII characters otherwise: {@code java.io.File} then does not find the file that the native
   * saved, nor the natives a file that Java named. Keep names in ASCII there, or run the virtual machine in a UTF-8
   * locale.
   *
   * @param path the file's name, in UTF-8 at most 511 bytes long (a character beyond U+FFFF takes four)
   * @param orientation the EXIF orientation (tag 274) written into the file: 1 to 8, one of the {@code ORIENTATION_}
   *     values
   * @return {@link #OK}; {@link #BAD_ARGUMENT} for an empty rectangle or one that reaches outside, a path that is
   *     null, longer or holds U+0000 or half of a surrogate pair, or an orientation outside 1 to 8; {@link
   *     #BAD_STATE} between start and end; {@link #BAD_DATA} when the file cannot be written
   */
  public static native int nativeSaveOutputJpeg(
      int handle, String path, int x0, int y0, int x1, int y1, short orientation);

  /**
   * Saves a packed host image of the given format and size as a JPEG with only the orientation in its EXIF data. Needs
   * no handle.
   *
   * @param path as for {@link #nativeSaveOutputJpeg}
   * @param orientation the EXIF orientation (tag 274) written into the file: 1 to 8, one of the {@code ORIENTATION_}
   *     values
   * @return {@link #OK}; {@link #UNSUPPORTED} for a format that is not one of the five; {@link #BAD_ARGUMENT} for an
   *     array shorter than the image, a path that {@link #nativeSaveOutputJpeg} refuses, a null format or an
   *     orientation outside 1 to 8; {@link #BAD_DATA} when the file cannot be written
   */
  public static native int nativeSaveJpeg(
      String path, byte[] image, String format, int width, int height, short orientation);

  /**
   * Decodes a JPEG file pixel for pixel into {@code image}, packed in the given format and size, centred: a larger
   * picture is cut, a smaller one leaves the edges as they were. Needs no handle.
   *
   * @param path as for {@link #nativeSaveOutputJpeg}
   * @return {@link #OK}; {@link #UNSUPPORTED} for a format that is not one of the five, or a JPEG feature the decoder
   *     lacks; {@link #BAD_ARGUMENT} for an array shorter than the image, a path that {@link #nativeSaveOutputJpeg}
   *     refuses or a null format; {@link #BAD_DATA} for a file that cannot be read or is no JPEG
   */
  public static native int nativeDecodeJpeg(String path, byte[] image, String format, int width, int height);
}
