package tarvek.example;

import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import tarvek.vistelo.NativeMemoryAllocator;
import tarvek.vistelo.TarvekVistelo;
import tarvek.vistelo.TarvekVisteloParam;
import tarvek.vistelo.desktop.Bitmap;

/** One capture through the natives, as a camera application runs it. */
public final class PanoramaCapture implements AutoCloseable {
  /** What the host chooses; the defaults are those of a phone's front camera. */
  public static final class Settings {
    public double fieldOfView = 70; // diagonal degrees
    public int direction = TarvekVistelo.DIRECTION_HORIZONTAL;
    public int rotation = 0;
    public double sweepDegrees = 120;
    public int previewWidth = 640;
  }

  /** A capture that could not be finished, with the line that says why. */
  public static final class Failure extends Exception {
    private static final long serialVersionUID = 1;

    public Failure(String message) {
      super(message);
    }
  }

  private static final int REPORT_EVERY = 10; // frames
  private static final int LIMIT = 30000; // upper limit of every image side, for nativeCalcImageSize
  private static final String[] STATUS_WORDS = {"normal", "out of memory", "", "failed", "hold still for a capture",
      "too fast", "too far from the last capture", "tracking lost", "off the axis", "off the axis", "complete"};

  private final Sweep sweep;
  private final TarvekVisteloParam param;
  private final int handle;
  private final int[] clip = new int[TarvekVistelo.RECT_SIZE];
  private int stills;

  /** Sets a capture up and starts it. */
  public PanoramaCapture(Sweep sweep, Settings settings) throws Failure {
    this.sweep = sweep;
    param = parameters(sweep, settings);
    handle = TarvekVistelo.createNativeObject();
    if (handle == 0)
      throw new Failure("no memory for a capture");
    try {
      check(TarvekVistelo.nativeCalcImageSize(param, settings.sweepDegrees), "work out the image sizes");
      check(TarvekVistelo.nativeInitialize(handle, param, new int[1]), "initialise");
      check(TarvekVistelo.nativeStart(handle), "start");
    } catch (Failure failure) {
      close();
      throw failure;
    }
  }

  /** Runs the sweep and saves the panorama; returns the file's size. */
  public static long run(Sweep sweep, Settings settings, String path, PrintStream log) throws Failure, IOException {
    try (PanoramaCapture capture = new PanoramaCapture(sweep, settings)) {
      if (capture.sweep(log) < 2)
        throw new Failure("the camera never moved along the sweep: there is no panorama");
      capture.end();
      byte[] camera = sweep.exifSource();
      if (camera != null)
        capture.keepExif(camera, log);
      int saved = capture.save(path);
      if (saved != TarvekVistelo.OK)
        throw new Failure(String.format("cannot write %s (0x%08X)", path, saved));
      return new File(path).length();
    }
  }

  public int handle() {
    return handle;
  }

  public TarvekVisteloParam param() {
    return param;
  }

  /** Every frame to the engine, and the still of every frame that it keeps; returns how many stills it took. */
  public int sweep(PrintStream log) throws Failure, IOException {
    Bitmap bitmap = new Bitmap(param.preview_img_width, param.preview_img_height);
    int[] id = new int[1], status = new int[1];
    int lastStatus = -1;
    for (int frame = 0; frame < sweep.frameCount(); frame++) {
      byte[] preview = sweep.preview(frame, param.preview_width, param.preview_height);
      check(
          TarvekVistelo.nativeAttachPreview(handle, preview, TarvekVistelo.FRAME_USE_ENGINE, id, null, status, bitmap),
          "track frame " + (frame + 1));
      if (id[0] >= 0) { // whatever the status
        attachStill(sweep.still(frame), id[0]);
        stills++;
      }
      if (status[0] != lastStatus || id[0] >= 0 || frame % REPORT_EVERY == 0) {
        log.printf("frame %d of %d: %s%s%s%n", frame + 1, sweep.frameCount(), statusWord(status[0]), guidance(),
            id[0] >= 0 ? ", still " + stills : "");
        lastStatus = status[0];
      }
      if (status[0] == TarvekVistelo.STATUS_COMPLETE)
        break;
    }
    return stills;
  }

  /** Waits for the last still and reads the panorama's extent. */
  public void end() throws Failure {
    check(TarvekVistelo.nativeEnd(handle), "end");
    // A sweep in any direction that turned out vertical has exchanged the sides of the images.
    check(TarvekVistelo.nativeGetImageSize(handle, new int[2], new int[2]), "read the image sizes");
    check(TarvekVistelo.nativeGetClippingRect(handle, clip), "read the panorama's extent");
    if (clip[2] - clip[0] < 2 || clip[3] - clip[1] < 2) {
      throw new Failure("the camera never moved along the sweep: there is no panorama");
    }
  }

  /** The part of the output image that the panorama fills without a gap: x0, y0, x1, y1. */
  public int[] clip() {
    return clip.clone();
  }

  /** Keeps the EXIF data of a camera JPEG for the saved file; returns the result code. */
  public int keepExif(byte[] jpeg, PrintStream log) {
    ByteBuffer buffer = NativeMemoryAllocator.allocateBuffer(jpeg.length);
    if (buffer == null)
      return TarvekVistelo.OUT_OF_MEMORY;
    buffer.put(jpeg);
    int result = TarvekVistelo.nativeSetJpegForCopyingExif(handle, buffer);
    NativeMemoryAllocator.freeBuffer(buffer);
    if (result != TarvekVistelo.OK)
      log.printf("some of the camera's EXIF data is left out (0x%08X)%n", result);
    return result;
  }

  /** The panorama as a JPEG file; returns the result code. */
  public int save(String path) {
    return TarvekVistelo.nativeSaveOutputJpeg(
        handle, path, clip[0], clip[1], clip[2], clip[3], TarvekVistelo.ORIENTATION_NORMAL);
  }

  @Override
  public void close() {
    TarvekVistelo.nativeFinish(handle);
    TarvekVistelo.deleteNativeObject(handle);
  }

  public static TarvekVisteloParam parameters(Sweep sweep, Settings settings) {
    TarvekVisteloParam param = new TarvekVisteloParam();
    param.direction = settings.direction;
    param.still_width = sweep.stillWidth();
    param.still_height = sweep.stillHeight();
    // About 640 pixels wide, with the still's aspect, on even sizes.
    param.preview_width = Math.min(settings.previewWidth, param.still_width) & ~1;
    param.preview_height = (int) ((long) param.preview_width * param.still_height / param.still_width) & ~1;
    param.preview_shrink_ratio = 4;
    param.preview_img_width = LIMIT;
    param.preview_img_height = LIMIT;
    param.dst_img_width = LIMIT;
    param.dst_img_height = LIMIT;
    param.angle_of_view_degree = settings.fieldOfView;
    param.output_rotation = settings.rotation;
    param.use_threshold = 6;
    param.format = TarvekVistelo.FORMAT_YVU420_SEMIPLANAR;
    return param;
  }

  /** How far the live frame is from where the guide wants it next, in preview pixels. */
  private String guidance() {
    int[] guide = new int[TarvekVistelo.GUIDANCE_SIZE];
    if (TarvekVistelo.nativeGetGuidancePos(handle, guide) != TarvekVistelo.OK || guide[2] == 0)
      return "";
    long away = Math.round(Math.hypot(guide[3] - guide[0], guide[4] - guide[1]));
    return ", the guide is " + away + " px ahead";
  }

  public static String statusWord(int status) {
    return status >= 0 && status < STATUS_WORDS.length && !STATUS_WORDS[status].isEmpty() ? STATUS_WORDS[status]
                                                                                          : "status " + status;
  }

  private void attachStill(byte[] jpeg, int id) throws Failure {
    ByteBuffer buffer = NativeMemoryAllocator.allocateBuffer(jpeg.length);
    if (buffer == null)
      throw new Failure("no memory for a still");
    try {
      buffer.put(jpeg);
      check(TarvekVistelo.nativeAttachStillImageExt(handle, buffer, id, null), "attach still " + (stills + 1));
    } finally {
      NativeMemoryAllocator.freeBuffer(buffer); // the still was decoded into memory of the library's
    }
  }

  private static void check(int result, String what) throws Failure {
    if (result < 0)
      throw new Failure(String.format("could not %s (0x%08X)", what, result));
  }
}
