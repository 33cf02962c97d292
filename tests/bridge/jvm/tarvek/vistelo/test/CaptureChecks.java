package tarvek.vistelo.test;

import static tarvek.vistelo.test.Checks.expect;
import static tarvek.vistelo.test.Checks.expectCode;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import tarvek.example.PaintedScene;
import tarvek.example.PanoramaCapture;
import tarvek.example.PanoramaDemo;
import tarvek.example.RecordedSweep;
import tarvek.example.Sweep;
import tarvek.example.Yvu420;
import tarvek.vistelo.TarvekVistelo;
import tarvek.vistelo.TarvekVisteloParam;

/** Whole captures of the painted scene, saved and read back by djpeg. */
final class CaptureChecks {
  static final java.io.PrintStream QUIET = new java.io.PrintStream(java.io.OutputStream.nullOutputStream());

  private CaptureChecks() {}

  static void addTo(Checks checks, Path work) {
    checks.add("Capture.AnyDirectionThatGoesUp", () -> anyDirectionThatGoesUp(work));
    checks.add("Capture.StillsFromAnArray", () -> unmirroredStillNativesServeAHostThatMirrors(work, false));
    checks.add("Capture.RawStills", () -> unmirroredStillNativesServeAHostThatMirrors(work, true));
    for (String format :
        new String[] {TarvekVistelo.FORMAT_YUV422_YUYV, TarvekVistelo.FORMAT_YUV444, TarvekVistelo.FORMAT_RGB888}) {
      checks.add("Capture.OtherFormatsComeOutAsTheyWent/" + format,
          () -> otherFormatsComeOutAsTheyWent(work, format, 320, 240));
    }
    // Odd sides, of frames of about 640 x 480: the stills' aligner then works at no whole fraction of an odd width.
    for (String format : new String[] {TarvekVistelo.FORMAT_YUV444, TarvekVistelo.FORMAT_RGB888}) {
      for (int[] size : new int[][] {{641, 480}, {639, 481}}) {
        checks.add("Capture.OddSidesComeOutAsTheyWent/" + format + " " + size[0] + " x " + size[1],
            () -> otherFormatsComeOutAsTheyWent(work, format, size[0], size[1]));
      }
    }
    int[][] cases = {
        {TarvekVistelo.DIRECTION_LEFT, 0},
        {TarvekVistelo.DIRECTION_LEFT, 90},
        {TarvekVistelo.DIRECTION_LEFT_AND_RIGHT, 0},
        {TarvekVistelo.DIRECTION_LEFT_AND_RIGHT, 90},
    };
    for (int[] row : cases) {
      checks.add("Capture.ComesOutUnmirrored/direction " + row[0] + " rotation " + row[1],
          () -> comesOutUnmirrored(work, row[0], row[1]));
    }
    for (int rotation : new int[] {90, 180, 270}) {
      checks.add("Capture.OrientationForTheRotationShowsItUpright/rotation " + rotation,
          () -> orientationForTheRotationShowsItUpright(work, rotation));
    }
    for (Ending ending : ENDINGS) {
      checks.add(
          "Demo.StoresTheFrameWhereTheSweepEnds/" + ending.name, () -> storesTheFrameWhereTheSweepEnds(work, ending));
    }
    checks.add("Demo.SaysWhyThereIsNoPanorama", CaptureChecks::saysWhyThereIsNoPanorama);
    checks.add("Demo.TakesRecordedFramesInNaturalOrder", CaptureChecks::takesRecordedFramesInNaturalOrder);
  }

  /**
   * Saved with the orientation that goes with its output rotation, a panorama is upright once a viewer does what the
   * EXIF tag 274, as exiftool reads it, asks: 6 turns the picture a quarter turn clockwise, 3 a half turn, 8 three
   * quarter turns.
   */
  private static void orientationForTheRotationShowsItUpright(Path work, int rotation) throws Exception {
    short orientation = rotation == 90 ? TarvekVistelo.ORIENTATION_TURNED_90
        : rotation == 180              ? TarvekVistelo.ORIENTATION_TURNED_180
                                       : TarvekVistelo.ORIENTATION_TURNED_270;
    PanoramaCapture.Settings settings = smallSweep(TarvekVistelo.DIRECTION_LEFT, rotation);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    Path saved = work.resolve("turned.jpg");
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      capture.sweep(QUIET);
      capture.end();
      int[] clip = capture.clip();
      expectCode(TarvekVistelo.OK,
          TarvekVistelo.nativeSaveOutputJpeg(
              capture.handle(), saved.toString(), clip[0], clip[1], clip[2], clip[3], orientation),
          "save");
    }
    String tag = Pictures.text(Pictures.output("exiftool", "-n", "-s3", "-Orientation", saved.toString()));
    int[] clockwiseTurns = {-1, 0, -1, 2, -1, -1, 1, -1, 3}; // by EXIF orientation; -1 for the mirrored ones
    int turns = tag != null && tag.matches("[1-8]") ? clockwiseTurns[Integer.parseInt(tag)] : -1;
    expect(turns >= 0, "exiftool reads the orientation as " + tag);
    expectScene(saved, scene, turns);
  }

  /**
   * Painted sweeps that make no panorama, each with the reason the example host must give: the direction painted, the
   * direction the host gives, the sweep's degrees, whether the first frame is blank, and the message as a pattern. The
   * camera slides 298 still pixels in a sweep of 60 degrees: 0.93 of a frame's width, 1.24 of its height, which the
   * tracker measures up to a tenth of a frame longer.
   */
  private static void saysWhyThereIsNoPanorama() throws Exception {
    Object[][] cases = {
        {TarvekVistelo.DIRECTION_LEFT, TarvekVistelo.DIRECTION_RIGHT, 60.0, false,
            "the camera moved (0\\.9|1\\.0) frames left, against the direction 3 \\(right\\) given.*"},
        {TarvekVistelo.DIRECTION_UP, TarvekVistelo.DIRECTION_DOWN, 60.0, false,
            "the camera moved 1\\.[23] frames up, against the direction 5 \\(down\\) given.*"},
        {TarvekVistelo.DIRECTION_HORIZONTAL, TarvekVistelo.DIRECTION_HORIZONTAL, 8.0, false,
            "the camera never moved an eighth of a frame.*"},
        {TarvekVistelo.DIRECTION_LEFT, TarvekVistelo.DIRECTION_LEFT, 8.0, false, "the sweep is too short.*"},
        {TarvekVistelo.DIRECTION_LEFT, TarvekVistelo.DIRECTION_LEFT, 60.0, true, "tracking was lost from frame 2 on.*"},
        {TarvekVistelo.DIRECTION_LEFT, TarvekVistelo.DIRECTION_LEFT, 60.0, false, null},
    };
    for (Object[] row : cases) {
      PanoramaCapture.Settings settings = smallSweep((int) row[0], 0);
      settings.sweepDegrees = (double) row[2];
      PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
      settings.direction = (int) row[1];
      Sweep sweep = (boolean) row[3] ? blankFirstFrame(scene) : scene;
      String reason = null;
      try (PanoramaCapture capture = new PanoramaCapture(sweep, settings)) {
        capture.sweep(QUIET);
        capture.end();
      } catch (PanoramaCapture.Failure failure) {
        reason = failure.getMessage();
      }
      String expected = (String) row[4], what = java.util.Arrays.toString(row);
      expect(expected == null ? reason == null : reason != null && reason.matches(expected),
          what + ": the host says " + reason);
    }
  }

  /** The scene's sweep, but the camera's first frame is a flat grey, against which nothing can be tracked. */
  private static Sweep blankFirstFrame(PaintedScene scene) {
    return new Sweep() {
      @Override
      public int stillWidth() {
        return scene.stillWidth();
      }

      @Override
      public int stillHeight() {
        return scene.stillHeight();
      }

      @Override
      public int frameCount() {
        return scene.frameCount();
      }

      @Override
      public byte[] preview(int index, int width, int height) throws java.io.IOException {
        if (index > 0)
          return scene.preview(index, width, height);
        byte[] grey = new byte[Yvu420.size(width, height)];
        java.util.Arrays.fill(grey, (byte) 128);
        return grey;
      }

      @Override
      public byte[] still(int index) throws java.io.IOException {
        return scene.still(index);
      }

      @Override
      public byte[] exifSource() {
        return null;
      }
    };
  }

  private static void takesRecordedFramesInNaturalOrder() {
    String[][] cases = {
        {"frame1.jpg", "frame2.jpg", "frame10.jpg", "frame11.jpg"},
        {"a9.jpg", "a010.jpg", "a11.jpg"},
        {"IMG_0099.jpg", "IMG_100.jpg", "IMG_0101.jpg"},
        {"frame.jpg", "frame1.jpg", "frame1b.jpg", "frame2.jpg"},
        {"scan 2 of 3.jpg", "scan 10 of 3.jpg", "scan 10 of 12.jpg"},
    };
    for (String[] ordered : cases) {
      java.util.List<String> names = new java.util.ArrayList<>(java.util.Arrays.asList(ordered));
      java.util.Collections.reverse(names);
      names.sort(RecordedSweep::compareNaturally);
      expect(names.equals(java.util.Arrays.asList(ordered)), "the order is " + names);
    }
  }

  /**
   * The still natives that do not mirror, given stills that the host mirrored itself as the bridge mirrors the frames:
   * JPEG data in an array, and raw pixels in a direct buffer.
   */
  private static void unmirroredStillNativesServeAHostThatMirrors(Path work, boolean raw) throws Exception {
    PanoramaCapture.Settings settings = smallSweep(TarvekVistelo.DIRECTION_LEFT, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    Path saved = work.resolve("stills.jpg"), still = work.resolve("still.jpg");
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      int handle = capture.handle();
      int[] id = new int[1], status = new int[1], clip = new int[4];
      for (int frame = 0; frame < scene.frameCount(); frame++) {
        expectCode(TarvekVistelo.OK,
            TarvekVistelo.nativeAttachPreview(handle, scene.preview(frame, 320, 240), 0, id, null, status, null),
            "frame " + frame);
        if (id[0] < 0)
          continue;
        int[] rgb = scene.rgbWindow(frame);
        for (int y = 0; y < 240; y++) {
          for (int left = y * 320, right = left + 319; left < right; left++, right--) {
            int swap = rgb[left];
            rgb[left] = rgb[right];
            rgb[right] = swap;
          }
        }
        byte[] mirrored = Yvu420.fromRgb(rgb, 320, 0, 0, 320, 240);
        int result;
        if (raw) {
          result = TarvekVistelo.nativeAttachStillImageRaw(
              handle, MisuseChecks.direct(mirrored), id[0], ByteBuffer.allocateDirect(TarvekVistelo.MOTION_SIZE));
        } else {
          expectCode(TarvekVistelo.OK,
              TarvekVistelo.nativeSaveJpeg(still.toString(), mirrored, TarvekVistelo.FORMAT_YVU420_SEMIPLANAR, 320, 240,
                  TarvekVistelo.ORIENTATION_NORMAL),
              "encode");
          result = TarvekVistelo.nativeAttachStillImage(handle, Files.readAllBytes(still), id[0], new byte[0]);
        }
        expectCode(TarvekVistelo.OK, result, "still");
      }
      capture.end();
      expectCode(TarvekVistelo.OK, capture.save(saved.toString()), "save");
    }
    expectScene(saved, scene, 0);
  }

  /** A sweep in any direction that turns out to go up: both images exchange their sides on the way. */
  private static void anyDirectionThatGoesUp(Path work) throws Exception {
    PanoramaCapture.Settings settings = smallSweep(TarvekVistelo.DIRECTION_UP, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    settings.direction = TarvekVistelo.DIRECTION_ANY;
    Path saved = work.resolve("any.jpg");
    int[] before, after = new int[2];
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      before = new int[] {capture.param().dst_img_width, capture.param().dst_img_height};
      capture.sweep(QUIET);
      capture.end();
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeGetImageSize(capture.handle(), new int[2], after), "sizes");
      expectCode(TarvekVistelo.OK, capture.save(saved.toString()), "save");
    }
    expect(after[0] == before[1] && after[1] == before[0],
        "the output image is " + after[0] + " x " + after[1] + ", was " + before[0] + " x " + before[1]);
    expectScene(saved, scene, 0);
  }

  /**
   * Whole-pixel layouts that the bridge neither mirrors nor subsamples across: the file shows what went in, frames and
   * stills of any width and height, each frame tracked.
   */
  private static void otherFormatsComeOutAsTheyWent(Path work, String format, int width, int height) throws Exception {
    // The painted sweep pans right through the scene, which the engine sees unmirrored now.
    PanoramaCapture.Settings settings = smallSweep(TarvekVistelo.DIRECTION_LEFT, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, width, height, width / 40);
    Path saved = work.resolve("format.jpg");
    TarvekVisteloParam param = PanoramaCapture.parameters(scene, settings);
    param.direction = TarvekVistelo.DIRECTION_RIGHT;
    param.format = format;
    param.preview_width = width;
    param.preview_height = height;
    int handle = TarvekVistelo.createNativeObject();
    try {
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeCalcImageSize(param, settings.sweepDegrees), "sizes");
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeInitialize(handle, param, new int[1]), "initialise");
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeStart(handle), "start");
      int[] id = new int[1], status = new int[1], clip = new int[4];
      for (int frame = 0; frame < scene.frameCount(); frame++) {
        byte[] pixels = inFormat(scene.rgbWindow(frame), format);
        expectCode(TarvekVistelo.OK, TarvekVistelo.nativeAttachPreview(handle, pixels, 0, id, null, status, null),
            "frame " + frame);
        expect(status[0] != TarvekVistelo.STATUS_FAILED && status[0] != TarvekVistelo.STATUS_OUT_OF_MEMORY
                && status[0] != TarvekVistelo.STATUS_TRACKING_LOST,
            "frame " + frame + " has status " + status[0]);
        if (id[0] >= 0) {
          expectCode(
              TarvekVistelo.OK, MisuseChecks.attachStill(handle, stillOf(scene, frame, format, work), id[0]), "still");
        }
      }
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeEnd(handle), "end");
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeGetClippingRect(handle, clip), "clip");
      // An odd left edge: a pixel of these layouts is whole on its own, except for YUYV's pairs.
      expectCode(TarvekVistelo.OK,
          TarvekVistelo.nativeSaveOutputJpeg(
              handle, saved.toString(), clip[0] + 1, clip[1] + 1, clip[2], clip[3], TarvekVistelo.ORIENTATION_NORMAL),
          "save");
    } finally {
      TarvekVistelo.deleteNativeObject(handle);
    }
    expectScene(saved, scene, 0);
  }

  /** The camera's JPEG of a frame, which the library encodes from the frame's own pixels. */
  private static byte[] stillOf(PaintedScene scene, int frame, String format, Path work) throws Exception {
    Path file = work.resolve("still.jpg");
    expectCode(TarvekVistelo.OK,
        TarvekVistelo.nativeSaveJpeg(file.toString(), inFormat(scene.rgbWindow(frame), format), format,
            scene.stillWidth(), scene.stillHeight(), TarvekVistelo.ORIENTATION_NORMAL),
        "encode the still of frame " + frame);
    return Files.readAllBytes(file);
  }

  /** 0xRRGGBB pixels in one of the layouts YUV422_YUYV, YUV444_YUV and RGB888. */
  private static byte[] inFormat(int[] rgb, String format) {
    boolean pairs = format.equals(TarvekVistelo.FORMAT_YUV422_YUYV);
    byte[] out = new byte[rgb.length * (pairs ? 2 : 3)];
    for (int i = 0; i < rgb.length; i++) {
      int r = rgb[i] >> 16 & 255, g = rgb[i] >> 8 & 255, b = rgb[i] & 255;
      int y = (299 * r + 587 * g + 114 * b) / 1000;
      int u = Math.max(0, Math.min(255, 128 + (-169 * r - 331 * g + 500 * b) / 1000));
      int v = Math.max(0, Math.min(255, 128 + (500 * r - 419 * g - 81 * b) / 1000));
      if (format.equals(TarvekVistelo.FORMAT_RGB888)) {
        out[3 * i] = (byte) r;
        out[3 * i + 1] = (byte) g;
        out[3 * i + 2] = (byte) b;
      } else if (pairs) {
        out[2 * i] = (byte) y;
        out[2 * i + 1] = (byte) (i % 2 == 0 ? u : v); // Y0 U Y1 V
      } else {
        out[3 * i] = (byte) y;
        out[3 * i + 1] = (byte) u;
        out[3 * i + 2] = (byte) v;
      }
    }
    return out;
  }

  /** A small sweep: stills and frames of 320 x 240, 8 pixels apart. */
  static PanoramaCapture.Settings smallSweep(int direction, int rotation) {
    PanoramaCapture.Settings settings = new PanoramaCapture.Settings();
    settings.direction = direction;
    settings.rotation = rotation;
    settings.sweepDegrees = 60;
    settings.previewWidth = 320;
    return settings;
  }

  private static void comesOutUnmirrored(Path work, int direction, int rotation) throws Exception {
    PanoramaCapture.Settings settings = smallSweep(direction, rotation);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    Path first = work.resolve("first.jpg"), second = work.resolve("second.jpg");
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      capture.sweep(QUIET);
      capture.end();
      expectCode(TarvekVistelo.OK, capture.save(first.toString()), "first save");
      expectCode(TarvekVistelo.OK, capture.save(second.toString()), "second save");
    }
    expect(Pictures.sameBytes(Files.readAllBytes(first), Files.readAllBytes(second)), "two saves differ");

    // The engine turns the mirrored picture clockwise; mirrored back, the scene is turned the other way.
    expectScene(first, scene, rotation / 90);
  }

  /** The file, turned clockwise by so many quarter turns, shows the scene; no other turn, nor a mirror, does. */
  static void expectScene(Path file, PaintedScene scene, int quarterTurns) throws Exception {
    Pictures.Grey panorama = Pictures.decodeWithDjpeg(file);
    Pictures.Grey truth = Pictures.ofRgb(scene.pixels(), scene.width(), scene.height());
    double[] differences = new double[8];
    for (int turns = 0; turns < 4; turns++) {
      for (int mirrored = 0; mirrored < 2; mirrored++) {
        differences[turns * 2 + mirrored] = Pictures.bestDifference(panorama, truth, turns, mirrored == 1);
      }
    }
    int expected = quarterTurns * 2;
    for (int other = 0; other < differences.length; other++) {
      if (other != expected) {
        expect(differences[other] > differences[expected] + 10,
            "the panorama is no clear match of the scene: " + java.util.Arrays.toString(differences));
      }
    }
    expect(differences[expected] < 8, "the panorama differs from the scene by " + differences[expected]);
  }

  /** What the example host is to do with the frame at which a sweep ends, and why. */
  private enum LastFrame {
    STORED_BY_HOST, // tracked on the axis without a jump, and left by the engine
    STORED_BY_ENGINE,
    JUMPED, // reported tracked, but its centre went elsewhere than the frames before it went
    OFF_THE_AXIS;

    /** Whether the id and status of the last frame's first pass make this the host's answer. */
    boolean follows(int id, int status) {
      boolean tracked = status == TarvekVistelo.STATUS_NORMAL || status == TarvekVistelo.STATUS_CAPTURE_DUE
          || status == TarvekVistelo.STATUS_TOO_FAST || status == TarvekVistelo.STATUS_TOO_FAR;
      switch (this) {
        case STORED_BY_ENGINE:
          return id >= 0;
        case OFF_THE_AXIS:
          return id < 0
              && (status == TarvekVistelo.STATUS_OFF_AXIS_POSITIVE || status == TarvekVistelo.STATUS_OFF_AXIS_NEGATIVE);
        default:
          return id < 0 && tracked;
      }
    }
  }

  private static final int DRIFTING = 7; // the steps at the end of a sweep that may drift across it
  private static final int MARGIN = 120; // the landscape's rows above and below the sweep, room for the drift
  private static final int CELL = 32; // the side of the output canvas's cells for stills of 320 x 240
  private static PaintedScene landscape; // painted once for every ending

  /**
   * A sweep of 320 x 240 stills to the right through the landscape, which ends in its own way. The engine stores a
   * frame every 128 pixels, and of a sweep that drifts the one before the last.
   */
  private static final class Ending {
    final String name;
    final int frames;
    final int pace; // landscape pixels a frame
    final int[] lastStep; // along the sweep and across it, down
    final int drift; // down, in each of the DRIFTING - 1 steps before the last
    final boolean grey; // the last frame is a flat grey
    final LastFrame expected; // what the host is to do with the last frame

    Ending(String name, int frames, int pace, int[] lastStep, int drift, boolean grey, LastFrame expected) {
      this.name = name;
      this.frames = frames;
      this.pace = pace;
      this.lastStep = lastStep;
      this.drift = drift;
      this.grey = grey;
      this.expected = expected;
    }
  }

  private static final Ending[] ENDINGS = {
      new Ending("goes on", 41, 8, new int[] {8, 0}, 0, false, LastFrame.STORED_BY_HOST),
      new Ending("ends at a key frame", 33, 8, new int[] {8, 0}, 0, false, LastFrame.STORED_BY_ENGINE),
      new Ending("stops", 21, 16, new int[] {0, 0}, 0, false, LastFrame.STORED_BY_HOST),
      new Ending("goes on twice as fast", 21, 16, new int[] {32, 0}, 0, false, LastFrame.STORED_BY_HOST),
      new Ending("jumps four steps", 41, 8, new int[] {32, 0}, 0, false, LastFrame.JUMPED),
      new Ending("jumps four steps across", 41, 8, new int[] {8, 32}, 0, false, LastFrame.JUMPED),
      new Ending("jumps a frame", 41, 8, new int[] {320, 0}, 0, false, LastFrame.JUMPED),
      new Ending("ends grey", 41, 8, new int[] {8, 0}, 0, true, LastFrame.JUMPED),
      new Ending("drifts down off the axis", 41, 8, new int[] {8, 16}, 16, false, LastFrame.OFF_THE_AXIS),
      new Ending("drifts up off the axis", 41, 8, new int[] {8, -16}, -16, false, LastFrame.OFF_THE_AXIS),
  };

  /**
   * The example host stores the frame at which a sweep ends, when the engine left it and it was tracked on the axis
   * without a jump: its file is that of a capture of the same sweep through the natives that stores the last frame
   * explicitly, and its panorama then reaches the last frame's far edge in the landscape, within a cell; otherwise it
   * is that of the capture that leaves the last frame to the engine.
   */
  private static void storesTheFrameWhereTheSweepEnds(Path work, Ending ending) throws Exception {
    int last = ending.frames - 1;
    LastFrame expected = ending.expected;
    int[][] corners = new int[ending.frames][];
    for (int frame = 0; frame < last; frame++) {
      corners[frame] = new int[] {frame * ending.pace, MARGIN + ending.drift * Math.max(0, frame - (last - DRIFTING))};
    }
    corners[last] = new int[] {corners[last - 1][0] + ending.lastStep[0], corners[last - 1][1] + ending.lastStep[1]};
    int farEdge = corners[last][0] + 320;
    if (ending.grey)
      corners[last] = null;
    Sweep sweep = new FramedSweep(landscape(), corners, work.resolve("framed.jpg"));
    PanoramaCapture.Settings settings = smallSweep(TarvekVistelo.DIRECTION_LEFT, 0);
    settings.sweepDegrees = 90; // room in the output image for every ending

    Outcome plain = captureByHand(sweep, settings, false, work.resolve("plain.jpg"));
    expect(expected.follows(plain.lastId, plain.lastStatus),
        String.format("the engine gives the last frame id %d, status %d", plain.lastId, plain.lastStatus));
    boolean stored = expected == LastFrame.STORED_BY_HOST;
    Outcome wanted = stored ? captureByHand(sweep, settings, true, work.resolve("kept.jpg")) : plain;

    Path saved = work.resolve("host.jpg");
    int stills;
    int[] clip;
    try (PanoramaCapture capture = new PanoramaCapture(sweep, settings)) {
      stills = capture.sweep(QUIET);
      capture.end();
      clip = capture.clip();
      expectCode(TarvekVistelo.OK, capture.save(saved.toString()), "save");
    }
    expect(stills == wanted.stills, "the host took " + stills + " stills, not " + wanted.stills);
    expect(Pictures.sameBytes(Files.readAllBytes(saved), wanted.saved),
        "the host's panorama is not that of the capture that " + (stored ? "stores" : "leaves") + " the last frame");
    if (stored) {
      expect(clip[2] - clip[0] > plain.clip[2] - plain.clip[0],
          "the host's panorama is no longer than " + java.util.Arrays.toString(plain.clip) + ": "
              + java.util.Arrays.toString(clip));
      int end = endInLandscape(saved);
      expect(Math.abs(end - farEdge) <= CELL,
          "the panorama ends at column " + end + " of the landscape, not at the last frame's far edge " + farEdge);
    }
  }

  /** What a capture through the natives alone gave. */
  private static final class Outcome {
    int stills;
    int lastId, lastStatus; // on the last frame's first pass
    int[] clip = new int[TarvekVistelo.RECT_SIZE];
    byte[] saved;
  }

  /**
   * A capture through the natives alone: every frame given for the engine to decide and the still of each one that it
   * stores; with {@code storeLast}, the last frame once more to be stored, and its still.
   */
  private static Outcome captureByHand(Sweep sweep, PanoramaCapture.Settings settings, boolean storeLast, Path file)
      throws Exception {
    TarvekVisteloParam param = PanoramaCapture.parameters(sweep, settings);
    Outcome outcome = new Outcome();
    int handle = TarvekVistelo.createNativeObject();
    try {
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeCalcImageSize(param, settings.sweepDegrees), "sizes");
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeInitialize(handle, param, new int[1]), "initialise");
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeStart(handle), "start");
      int[] id = new int[1], status = new int[1];
      int last = sweep.frameCount() - 1;
      for (int frame = 0; frame <= last + (storeLast ? 1 : 0); frame++) {
        int use = frame <= last ? TarvekVistelo.FRAME_USE_ENGINE : TarvekVistelo.FRAME_USE_STORE;
        byte[] preview = sweep.preview(Math.min(frame, last), param.preview_width, param.preview_height);
        expectCode(TarvekVistelo.OK, TarvekVistelo.nativeAttachPreview(handle, preview, use, id, null, status, null),
            "frame " + frame);
        if (frame == last) {
          outcome.lastId = id[0];
          outcome.lastStatus = status[0];
        }
        if (id[0] >= 0) {
          expectCode(TarvekVistelo.OK, MisuseChecks.attachStill(handle, sweep.still(Math.min(frame, last)), id[0]),
              "still of frame " + frame);
          outcome.stills++;
        }
      }
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeEnd(handle), "end");
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeGetClippingRect(handle, outcome.clip), "clip");
      int[] clip = outcome.clip;
      expectCode(TarvekVistelo.OK,
          TarvekVistelo.nativeSaveOutputJpeg(
              handle, file.toString(), clip[0], clip[1], clip[2], clip[3], TarvekVistelo.ORIENTATION_NORMAL),
          "save");
      outcome.saved = Files.readAllBytes(file);
    } finally {
      TarvekVistelo.nativeFinish(handle);
      TarvekVistelo.deleteNativeObject(handle);
    }
    return outcome;
  }

  /**
   * The column of the landscape at which the panorama in the file ends on the right, where the sweeps end: that of
   * the best place there of its last cell's width of columns.
   */
  private static int endInLandscape(Path file) throws Exception {
    Pictures.Grey panorama = Pictures.decodeWithDjpeg(file);
    PaintedScene scene = landscape();
    Pictures.Grey truth = Pictures.ofRgb(scene.pixels(), scene.width(), scene.height());
    Pictures.Placement end =
        Pictures.bestPlacement(panorama.cropped(panorama.width - CELL, 0, panorama.width, panorama.height), truth);
    expect(end.difference < 8, "the panorama's end differs from the landscape by " + end.difference);
    return end.x + CELL;
  }

  /** A landscape large enough for every sweep of ENDINGS, and its jumps and drifts. */
  private static PaintedScene landscape() throws java.io.IOException {
    if (landscape == null)
      landscape = new PaintedScene(960, 240 + 2 * MARGIN, 0, 1, 1, 0, false);
    return landscape;
  }

  /**
   * A camera that looks at a painted landscape through windows of 320 x 240 whose top left corners are given, or, for
   * a null corner, at a flat grey.
   */
  private static final class FramedSweep implements Sweep {
    private final PaintedScene landscape;
    private final int[][] corners;
    private final Path scratch;

    FramedSweep(PaintedScene landscape, int[][] corners, Path scratch) {
      this.landscape = landscape;
      this.corners = corners;
      this.scratch = scratch;
    }

    @Override
    public int stillWidth() {
      return 320;
    }

    @Override
    public int stillHeight() {
      return 240;
    }

    @Override
    public int frameCount() {
      return corners.length;
    }

    @Override
    public byte[] preview(int index, int width, int height) {
      expect(width == 320 && height == 240, "frames of " + width + " x " + height + " asked for");
      if (corners[index] == null) {
        byte[] grey = new byte[Yvu420.size(width, height)];
        java.util.Arrays.fill(grey, (byte) 128);
        return grey;
      }
      return Yvu420.fromRgb(landscape.pixels(), landscape.width(), corners[index][0], corners[index][1], width, height);
    }

    @Override
    public byte[] still(int index) throws java.io.IOException {
      expectCode(TarvekVistelo.OK,
          TarvekVistelo.nativeSaveJpeg(scratch.toString(), preview(index, 320, 240),
              TarvekVistelo.FORMAT_YVU420_SEMIPLANAR, 320, 240, TarvekVistelo.ORIENTATION_NORMAL),
          "encode a still");
      return Files.readAllBytes(scratch);
    }

    @Override
    public byte[] exifSource() {
      return null;
    }
  }
}
