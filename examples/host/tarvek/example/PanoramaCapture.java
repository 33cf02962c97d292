package tarvek.example;

import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.util.ArrayDeque;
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
  private static final int STEPS_COMPARED = 3; // before the last frame's, for keepsWhereItEnds
  private static final int JUMP_SLACK = 2; // pixels of the preview image, which the guidance is rounded to
  private static final int LIMIT = 30000; // upper limit of the image sides along the sweep, for nativeCalcImageSize
  private static final String[] STATUS_WORDS = {"normal", "out of memory", "", "failed", "hold still for a capture",
      "too fast", "too far from the last capture", "tracking lost", "off the axis", "off the axis", "complete"};

  private static final String[] DIRECTION_WORDS = {
      "horizontal", "vertical", "left", "right", "up", "down", "left and right", "up and down", "any"};

  private final Sweep sweep;
  private final TarvekVisteloParam param;
  private final int handle;
  private final double planned;
  private final int[] clip = new int[TarvekVistelo.RECT_SIZE], bounds = new int[TarvekVistelo.RECT_SIZE];
  private int stills, frames;
  private int direction;
  private int lostSince = -1; // the first frame of the lost ones at the end of the sweep
  // The path of the live frame's centre in the preview image, from where it was first shown.
  private int[] start, last;
  // The live frame's centre on the last frames, newest last: enough for a step and the mean of those before it.
  private final ArrayDeque<int[]> recentCentres = new ArrayDeque<>();
  private double[] heading;
  private double unit, forward, backward;
  private boolean towardSecond;
  private String cutAtEdge;

  /** Sets a capture up and starts it. */
  public PanoramaCapture(Sweep sweep, Settings settings) throws Failure {
    this.sweep = sweep;
    param = parameters(sweep, settings);
    direction = settings.direction;
    planned = settings.sweepDegrees;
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
      capture.sweep(log);
      capture.end();
      if (capture.cutAtEdge() != null)
        log.println(capture.cutAtEdge());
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

  /**
   * Every frame to the engine, and the still of every frame that it keeps; then the frame at which the sweep ends, if
   * the engine did not keep it (see {@link #keepsWhereItEnds}). Returns how many stills it took.
   */
  public int sweep(PrintStream log) throws Failure, IOException {
    Bitmap bitmap = new Bitmap(param.preview_img_width, param.preview_img_height);
    int[] id = new int[1], status = new int[1], direction = new int[1];
    int lastStatus = -1;
    for (int frame = 0; frame < sweep.frameCount(); frame++) {
      byte[] preview = sweep.preview(frame, param.preview_width, param.preview_height);
      boolean last = frame == sweep.frameCount() - 1;
      byte[] unmirrored = last ? preview.clone() : null; // the bridge may mirror the array that it is given
      check(
          TarvekVistelo.nativeAttachPreview(handle, preview, TarvekVistelo.FRAME_USE_ENGINE, id, null, status, bitmap),
          "track frame " + (frame + 1));
      if (id[0] >= 0) { // whatever the status
        attachStill(sweep.still(frame), id[0]);
        stills++;
      }
      frames = frame + 1;
      boolean lost = status[0] == TarvekVistelo.STATUS_TRACKING_LOST || status[0] == TarvekVistelo.STATUS_FAILED;
      lostSince = lost ? (lostSince < 0 ? frame : lostSince) : -1;
      check(TarvekVistelo.nativeGetCurrentDirection(handle, direction), "read the direction");
      if (direction[0] != this.direction && isVertical(direction[0]) && this.direction == TarvekVistelo.DIRECTION_ANY) {
        // The engine has turned both images on their side: so must the bitmap.
        bitmap = new Bitmap(param.preview_img_height, param.preview_img_width);
      }
      // The frame that fixes an automatic direction gets no guidance yet.
      boolean guided = !isAutomatic(this.direction);
      this.direction = direction[0];
      String guide = guided ? followGuide() : "";
      if (status[0] != lastStatus || id[0] >= 0 || frame % REPORT_EVERY == 0) {
        log.printf("frame %d of %d: %s%s%s%n", frame + 1, sweep.frameCount(), statusWord(status[0]), guide,
            id[0] >= 0 ? ", still " + stills : "");
        lastStatus = status[0];
      }
      if (status[0] == TarvekVistelo.STATUS_COMPLETE)
        break; // a frame that completes the sweep is always kept
      if (last && id[0] < 0 && keepsWhereItEnds(status[0])) {
        check(TarvekVistelo.nativeAttachPreview(
                  handle, unmirrored, TarvekVistelo.FRAME_USE_STORE, id, null, status, bitmap),
            "keep frame " + (frame + 1));
        if (id[0] >= 0) {
          attachStill(sweep.still(frame), id[0]);
          stills++;
          log.printf("frame %d of %d: kept where the sweep ends, still %d%n", frame + 1, sweep.frameCount(), stills);
        }
      }
    }
    return stills;
  }

  /**
   * Whether the frame at which the sweep ends, which the engine did not keep, is to be given once more for keeping.
   * The panorama reaches only as far as the last still: without one there, the stretch that the camera went beyond the
   * last kept frame, up to the key spacing, is lost. The frame is kept when the direction is fixed and the frame was
   * tracked on the sweep's axis. It is given again, rather than kept at once, because a kept frame reports {@link
   * TarvekVistelo#STATUS_NORMAL} however tracking went: only the first pass says whether it was lost, and the still of
   * a lost frame would be placed wrongly. One off the axis would lie across the panorama's edge.
   *
   * <p>The tracker may also take a featureless or jolted frame at a wrong place and report it as tracked. The frame
   * is therefore kept only when its centre went on as the frames before it went: its step from the frame before
   * differs from their mean step by no more than that step's length and {@link #JUMP_SLACK}, in pixels of the preview
   * image (x and y added up). A camera that stops, or goes on at up to twice its pace, passes; a jump does not.
   */
  private boolean keepsWhereItEnds(int status) {
    boolean tracked = status == TarvekVistelo.STATUS_NORMAL || status == TarvekVistelo.STATUS_CAPTURE_DUE
        || status == TarvekVistelo.STATUS_TOO_FAST || status == TarvekVistelo.STATUS_TOO_FAR;
    if (isAutomatic(direction) || !tracked || recentCentres.size() < STEPS_COMPARED + 2)
      return false;
    int[][] centres = recentCentres.toArray(new int[0][]);
    int[] newest = centres[centres.length - 1], before = centres[centres.length - 2], first = centres[0];
    double meanX = (before[0] - first[0]) / (double) STEPS_COMPARED;
    double meanY = (before[1] - first[1]) / (double) STEPS_COMPARED;
    double stepX = newest[0] - before[0], stepY = newest[1] - before[1];
    return Math.abs(stepX - meanX) + Math.abs(stepY - meanY) <= Math.abs(meanX) + Math.abs(meanY) + JUMP_SLACK;
  }

  /**
   * Waits for the last still and reads the panorama's extent. Fails, saying why, when the capture made no panorama:
   * tracking lost for good, a direction never decided or given against the sweep, or a sweep too short.
   */
  public void end() throws Failure {
    int ended = TarvekVistelo.nativeEnd(handle);
    if (lostSince >= 0) {
      throw new Failure(lostSince == 1
              ? "tracking was lost from frame 2 on: no frame after the first matched it, so there is no panorama"
              : String.format("tracking was lost at frame %d of %d and never regained: the panorama would stop there",
                  lostSince + 1, frames));
    }
    if (isAutomatic(direction)) {
      throw new Failure("the camera never moved an eighth of a frame along the sweep, so its direction was never"
          + " decided: the sweep is too short for a panorama");
    }
    if (!isTwoSided(direction) && forward < unit / 8 && backward > unit / 8) {
      throw new Failure(String.format("the camera moved %.1f frames %s, against the direction %d (%s) given: only the"
              + " first still is in the panorama",
          backward / unit, DIRECTION_WORDS[opposite(direction)], direction, DIRECTION_WORDS[direction]));
    }
    check(ended, "end");
    // A sweep in any direction that turned out vertical has exchanged the sides of the images.
    int[] outputSize = new int[2];
    check(TarvekVistelo.nativeGetImageSize(handle, new int[2], outputSize), "read the image sizes");
    check(TarvekVistelo.nativeGetClippingRect(handle, clip), "read the panorama's extent");
    check(TarvekVistelo.nativeGetBoundingRect(handle, bounds), "read what the stills cover");
    heading = headingOf(direction, param.output_rotation);
    boolean acrossX = heading[0] == 0;
    int still = isVertical(direction) ? param.still_height : param.still_width; // along the sweep, turned or not
    int length = acrossX ? clip[3] - clip[1] : clip[2] - clip[0];
    if (clip[2] - clip[0] < 2 || clip[3] - clip[1] < 2 || length < still + still / 4) {
      throw new Failure(String.format("the sweep is too short: the panorama would be %d px long, hardly more than one"
              + " still (%d px)",
          Math.max(length, 0), still));
    }
    int end = acrossX ? outputSize[1] : outputSize[0];
    // The stills reach the end of the output image that the sweep heads for: the first still lies at the other end,
    // or in the middle for a two-sided sweep.
    int first = acrossX ? bounds[1] : bounds[0], last = acrossX ? bounds[3] : bounds[2];
    boolean headsForEnd = (acrossX ? heading[1] : heading[0]) > 0;
    if (isTwoSided(direction) ? first <= 0 || last >= end : headsForEnd ? last >= end : first <= 0) {
      cutAtEdge = String.format("the sweep went on past the %.0f degrees planned: the panorama is cut where the output"
              + " image ends, %d px long",
          planned, end);
    }
  }

  /** Why the panorama is shorter than the sweep, or null. */
  public String cutAtEdge() {
    return cutAtEdge;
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

  /**
   * How far the live frame is from where the guide wants it next, in preview pixels: for a two-sided sweep, the target
   * on the side to which the camera is heading. Keeps count of how far the camera went along the sweep and against it.
   */
  private String followGuide() throws Failure {
    int[] guide = new int[TarvekVistelo.GUIDANCE_SIZE];
    check(TarvekVistelo.nativeGetGuidancePos(handle, guide), "read the guidance");
    heading = headingOf(direction, param.output_rotation);
    int x = guide[0], y = guide[1];
    if (start == null) {
      start = new int[] {x, y};
      last = start.clone();
      unit = (isVertical(direction) ? param.preview_height : param.preview_width) / (double) param.preview_shrink_ratio;
    }
    double along = (x - start[0]) * heading[0] + (y - start[1]) * heading[1];
    forward = Math.max(forward, along);
    backward = Math.max(backward, -along);
    int target = 0;
    if (guide[2] > 1) {
      double moved = (x - last[0]) * heading[0] + (y - last[1]) * heading[1];
      if (moved != 0) {
        double toFirst = (guide[3] - x) * heading[0] + (guide[4] - y) * heading[1];
        towardSecond = moved * toFirst < 0;
      }
      target = towardSecond ? 1 : 0;
    }
    last = new int[] {x, y};
    recentCentres.addLast(last);
    if (recentCentres.size() > STEPS_COMPARED + 2)
      recentCentres.removeFirst();
    long away = Math.round(Math.hypot(guide[3 + 2 * target] - x, guide[4 + 2 * target] - y));
    return ", the guide is " + away + " px ahead";
  }

  /**
   * Where the sweep goes in the preview image and the output image, which are turned by the output rotation: a unit
   * step in x and y; toward the first target for a two-sided sweep.
   */
  private static double[] headingOf(int direction, int rotation) {
    double[][] steps = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {1, 0}, {0, 1}}; // directions 2 to 7 unturned
    double[] step = steps[direction - TarvekVistelo.DIRECTION_LEFT];
    for (int turn = 0; turn < rotation / 90; turn++) step = new double[] {-step[1], step[0]}; // a quarter turn
    return step;
  }

  private static boolean isAutomatic(int direction) {
    return direction == TarvekVistelo.DIRECTION_HORIZONTAL || direction == TarvekVistelo.DIRECTION_VERTICAL
        || direction == TarvekVistelo.DIRECTION_ANY;
  }

  private static boolean isVertical(int direction) {
    return direction == TarvekVistelo.DIRECTION_VERTICAL || direction == TarvekVistelo.DIRECTION_UP
        || direction == TarvekVistelo.DIRECTION_DOWN || direction == TarvekVistelo.DIRECTION_UP_AND_DOWN;
  }

  private static boolean isTwoSided(int direction) {
    return direction == TarvekVistelo.DIRECTION_LEFT_AND_RIGHT || direction == TarvekVistelo.DIRECTION_UP_AND_DOWN;
  }

  private static int opposite(int direction) {
    return direction ^ 1; // left and right, up and down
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
