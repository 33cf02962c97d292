package tarvek.vistelo;

import java.nio.ByteBuffer;

/**
 * The natives of one panorama capture. A capture is known by an integer handle from {@link #createNativeObject()}:
 *
 * <pre>
 *   handle = createNativeObject();
 *   nativeCalcImageSize(param, sweepDegrees);      the four image sizes come in as upper limits
 *   nativeInitialize(handle, param, bufferSize);
 *   nativeStart(handle);
 *   for each preview frame:
 *     nativeAttachPreview(handle, frame, FRAME_USE_ENGINE, id, null, status, bitmap);
 *     if (id[0] &gt;= 0) nativeAttachStillImageExt(handle, jpeg, id[0], null);
 *   nativeEnd(handle);
 *   nativeGetClippingRect(handle, rect);
 *   nativeSetJpegForCopyingExif(handle, cameraJpeg);
 *   nativeSaveOutputJpeg(handle, path, rect[0], rect[1], rect[2], rect[3], orientation);
 *   nativeFinish(handle);
 *   deleteNativeObject(handle);
 * </pre>
 *
 * <p>Every native that takes a handle returns {@link #FAILURE} for a handle that is unknown or was deleted; those that
 * need the engine return {@link #BAD_STATE} before initialise and after finish. A null or short array, or a heap
 * buffer where a direct one is asked for, gives {@link #BAD_ARGUMENT}. No native throws. One capture's natives are
 * called one at a time.
 *
 * <p>The preview frames come from a front camera: the bridge mirrors them, and the still images given to {@link
 * #nativeAttachStillImageExt}, left to right (in the two semi-planar formats), so that directions and guidance refer
 * to the picture that the user sees. Saving mirrors back. {@link #nativeAttachStillImage} and {@link
 * #nativeAttachStillImageRaw} do not mirror.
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

  // ---- Result codes: 0 or positive for success ----

  public static final int OK = 0;
  /** A general failure; also an unknown handle and an image id that is not stored. */
  public static final int FAILURE = 0x80000000;
  public static final int BAD_ARGUMENT = 0x80000001;
  /** Out of order: before initialise, after finish, or outside start and end. */
  public static final int BAD_STATE = 0x80000002;
  public static final int OUT_OF_MEMORY = 0x80000004;
  /** Malformed data, a failed read or write, or no room left. */
  public static final int BAD_DATA = 0x80000008;
  public static final int UNSUPPORTED = 0x80000010;
  /** An EXIF tag that is not there. */
  public static final int NOT_FOUND = 0x80000020;

  // ---- Sweep directions, as seen in the mirrored frames ----

  /** Automatic: left or right. */
  public static final int DIRECTION_HORIZONTAL = 0;
  /** Automatic: up or down. */
  public static final int DIRECTION_VERTICAL = 1;
  public static final int DIRECTION_LEFT = 2;
  public static final int DIRECTION_RIGHT = 3;
  public static final int DIRECTION_UP = 4;
  public static final int DIRECTION_DOWN = 5;
  /** Two-sided: the first frame lies in the middle. */
  public static final int DIRECTION_LEFT_AND_RIGHT = 6;
  public static final int DIRECTION_UP_AND_DOWN = 7;
  /** Automatic: any of the four; a vertical sweep exchanges the sides of both images. */
  public static final int DIRECTION_ANY = 8;

  // ---- Capture statuses, one per preview frame ----

  public static final int STATUS_NORMAL = 0;
  public static final int STATUS_OUT_OF_MEMORY = 1;
  public static final int STATUS_FAILED = 3;
  /** The camera should pause here for a still. */
  public static final int STATUS_CAPTURE_DUE = 4;
  public static final int STATUS_TOO_FAST = 5;
  /** The frame is too far from every stored frame. */
  public static final int STATUS_TOO_FAR = 6;
  public static final int STATUS_TRACKING_LOST = 7;
  public static final int STATUS_OFF_AXIS_POSITIVE = 8;
  public static final int STATUS_OFF_AXIS_NEGATIVE = 9;
  /** Two-sided sweeps only. */
  public static final int STATUS_COMPLETE = 10;

  // ---- Frame use, for nativeAttachPreview ----

  /** Never store the frame unless the engine has just made it a key image. */
  public static final int FRAME_USE_SKIP = -1;
  /** Let the engine decide. */
  public static final int FRAME_USE_ENGINE = 0;
  /** Store the frame. */
  public static final int FRAME_USE_STORE = 1;

  // ---- Pixel formats, by the names that the parameter object carries ----

  public static final String FORMAT_YUV420_SEMIPLANAR = "YUV420_SEMIPLANAR";
  /** The camera preview's usual layout. */
  public static final String FORMAT_YVU420_SEMIPLANAR = "YVU420_SEMIPLANAR";
  public static final String FORMAT_YUV422_YUYV = "YUV422_YUYV";
  public static final String FORMAT_YUV444 = "YUV444_YUV";
  public static final String FORMAT_RGB888 = "RGB888";

  // ---- Array sizes ----

  /** The motion buffers, which the engine leaves as they are; a shorter one or null is accepted. */
  public static final int MOTION_SIZE = 256;
  /** x0, y0, x1, y1; right and bottom lie just outside. */
  public static final int RECT_SIZE = 4;
  /** x, y, the number of targets, and two targets as pairs of x and y. */
  public static final int GUIDANCE_SIZE = 7;

  /** EXIF orientation values for the saved file. */
  public static final short ORIENTATION_NORMAL = 1;
  public static final short ORIENTATION_TURNED_90 = 6;
  public static final short ORIENTATION_TURNED_180 = 3;
  public static final short ORIENTATION_TURNED_270 = 8;

  /** A new capture's handle, or 0 when there is no memory or room for another. */
  public static native int createNativeObject();

  /** Ends the capture if it runs and frees everything. An unknown handle is ignored. */
  public static native void deleteNativeObject(int handle);

  public static native String nativeGetVersion();

  /**
   * Replaces the four image sizes of {@code param}, which come in as upper limits, by what a sweep of so many degrees
   * needs. They are written back also when the calculation fails.
   */
  public static native int nativeCalcImageSize(TarvekVisteloParam param, double sweepDegrees);

  /**
   * Allocates the images and the work buffer, whose size goes into {@code bufferSize[0]}, and initialises the engine.
   * A capture that was initialised before is finished first. {@link #UNSUPPORTED} for a format that is not one of the
   * five above. Forgets the EXIF data set before.
   */
  public static native int nativeInitialize(int handle, TarvekVisteloParam param, int[] bufferSize);

  /** Ends a capture that still runs and frees what initialise allocated. A second call does nothing. */
  public static native int nativeFinish(int handle);

  public static native int nativeStart(int handle);

  /**
   * Tracks one frame of the preview size, mirrors it first for the semi-planar formats, and draws the engine's preview
   * image into {@code bitmap}: every k-th pixel of every k-th row for a bitmap of 1/k of the preview image's width.
   * Black pixels have alpha 0x40. {@code imageId[0]} receives the id of a stored frame, to be given with its still, or
   * -1; {@code status[0]} a status.
   *
   * @param bitmap an RGBA 8888 android.graphics.Bitmap on Android, a {@code tarvek.vistelo.desktop.Bitmap} elsewhere,
   *     or null
   */
  public static native int nativeAttachPreview(
      int handle, byte[] frame, int frameUse, int[] imageId, byte[] motion, int[] status, Object bitmap);

  /** Decodes a JPEG still of the still size and queues it under the id of its frame. Not mirrored. */
  public static native int nativeAttachStillImage(int handle, byte[] jpeg, int imageId, byte[] motion);

  /** The same from a direct buffer, mirrored as the preview frames are: the still for a front camera's frames. */
  public static native int nativeAttachStillImageExt(int handle, ByteBuffer jpeg, int imageId, ByteBuffer motion);

  /** A still of the still size in the capture's format, copied from a direct buffer that holds at least all of it. */
  public static native int nativeAttachStillImageRaw(int handle, ByteBuffer raw, int imageId, ByteBuffer motion);

  /** Keeps the EXIF data of a camera JPEG for the saved panorama, in place of what was kept before. */
  public static native int nativeSetJpegForCopyingExif(int handle, ByteBuffer jpeg);

  /** Waits until every still is composed. */
  public static native int nativeEnd(int handle);

  /** Around everything drawn into the output image. All 0 until the direction is fixed. */
  public static native int nativeGetBoundingRect(int handle, int[] rect);

  /** The largest part of the output image without a gap. */
  public static native int nativeGetClippingRect(int handle, int[] rect);

  /** In pixels of the preview image. */
  public static native int nativeGetGuidancePos(int handle, int[] guidance);

  public static native int nativeGetCurrentDirection(int handle, int[] direction);

  /**
   * The sizes of the preview image and the output image as they are now: a vertical sweep in {@link #DIRECTION_ANY}
   * exchanges their sides.
   */
  public static native int nativeGetImageSize(int handle, int[] previewSize, int[] outputSize);

  public static native int nativeSetMotionlessThreshold(int handle, int value);

  public static native int nativeSetUseThreshold(int handle, int value);

  public static native int nativeSetUseSensorThreshold(int handle, int value);

  public static native int nativeSetUseSensorAssist(int handle, int index, int on);

  public static native int setBrightnessCorrection(int handle, int on);

  /** The device's rotation, nine values row by row, from sensor slot 0 or 1. */
  public static native int nativeSetAngleMatrix(int handle, double[] matrix, int slot);

  /** Writes nothing into {@code value}; returns 0. Kept for hosts that call it. */
  public static native int nativeGetMotionlessThreshold(int handle, int[] value);

  /** Writes nothing into {@code value}; returns 0. Kept for hosts that call it. */
  public static native int nativeGetUseThreshold(int handle, int[] value);

  /** Writes nothing into {@code value}; returns 0. Kept for hosts that call it. */
  public static native int nativeGetUsedHeapSize(int handle, int[] value);

  /** Writes nothing into {@code on}; returns 0. Kept for hosts that call it. */
  public static native int nativeGetUseSensorAssist(int handle, int index, int[] on);

  /**
   * Saves the part (x0, y0) to (x1, y1) of the output image as a JPEG with the EXIF data kept, the new sizes, the
   * orientation, a 160 x 120 thumbnail and the postview segment. The crop starts on an even column and row and has an
   * even size for the semi-planar formats. {@link #BAD_ARGUMENT} for an empty rectangle or one that reaches outside,
   * {@link #BAD_STATE} between start and end.
   */
  public static native int nativeSaveOutputJpeg(
      int handle, String path, int x0, int y0, int x1, int y1, short orientation);

  /** Saves a host image of the given format as a JPEG with only the orientation in its EXIF data. */
  public static native int nativeSaveJpeg(
      String path, byte[] image, String format, int width, int height, short orientation);

  /**
   * Decodes a JPEG file pixel for pixel into {@code image}, centred: a larger picture is cut, a smaller one leaves the
   * edges as they were.
   */
  public static native int nativeDecodeJpeg(String path, byte[] image, String format, int width, int height);
}
