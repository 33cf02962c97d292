package tarvek.vistelo.test;

import static tarvek.vistelo.test.Checks.expect;
import static tarvek.vistelo.test.Checks.expectCode;

import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.atomic.AtomicBoolean;
import tarvek.example.PaintedScene;
import tarvek.example.PanoramaCapture;
import tarvek.example.PanoramaDemo;
import tarvek.vistelo.NativeMemoryAllocator;
import tarvek.vistelo.TarvekVistelo;
import tarvek.vistelo.desktop.Bitmap;

/** A camera application's threads on one capture at once: frame callbacks on a pool, a still taker and the UI. */
final class ThreadChecks {
  private static final int FEEDERS = 2;
  private static final int ROUNDS = 3;
  private static final int NO_MORE = -1; // tells the still taker that the sweep is over
  private static final int STEP = 8; // still pixels from one frame to the next

  private enum Feeding { ONE_THREAD, OVERLAPPING, IN_ORDER }

  private ThreadChecks() {}

  static void addTo(Checks checks, Path work) {
    checks.add("Threads.FramesStillsAndGuidanceFromFourThreadsMakeThePanorama", () -> fourThreadsOnOneCapture(work));
    checks.add("Threads.EveryDeletionWaitsForTheStillBeingDecoded", () -> everyDeletionWaits(work));
  }

  /** A failure on any thread, kept for the check's own thread to report. */
  private static final class Errors {
    private final List<AssertionError> seen = java.util.Collections.synchronizedList(new ArrayList<>());

    Thread start(String name, Checks.Body body) {
      Thread thread = new Thread(() -> {
        try {
          body.run();
        } catch (Throwable failure) {
          seen.add(new AssertionError(name + ": " + failure.getMessage(), failure));
        }
      }, name);
      thread.start();
      return thread;
    }

    void rethrow() {
      if (!seen.isEmpty())
        throw seen.get(0);
    }
  }

  /** What a capture made of the sweep: each frame's status and id, the panorama's extent, and the file. */
  private static final class Outcome {
    final int[] statuses, ids;
    int[] clip;
    int stills, reads;

    Outcome(int frames) {
      statuses = new int[frames];
      ids = new int[frames];
    }
  }

  /**
   * Frames go to the engine from two feeders by turns. In the camera's rounds each feeder calls as soon as the frame
   * before has been handed over, so that the feeders' natives overlap, and now and then the later frame gets its turn
   * first, as it may in a camera application. In the last round a feeder calls once the frame before has been tracked,
   * so that the engine sees what one thread shows it. The still taker attaches the still of every frame that the engine
   * keeps; the UI thread reads guidance and direction all the while.
   *
   * Measured against the capture that one thread makes of the same frames: every frame has the same status, the engine
   * asks for as many stills, and the panorama, which shows the scene, spans the same extent to within a frame's step;
   * in the last round the same ids, extent and picture.
   */
  private static void fourThreadsOnOneCapture(Path work) throws Exception {
    PanoramaCapture.Settings settings = CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_LEFT, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, STEP);
    Path alone = work.resolve("alone.jpg");
    Outcome expected = capture(scene, settings, alone, Feeding.ONE_THREAD);
    Pictures.Grey picture = Pictures.decodeWithDjpeg(alone);
    CaptureChecks.expectScene(alone, scene, 0);

    for (int round = 0; round <= ROUNDS; round++) {
      Feeding feeding = round < ROUNDS ? Feeding.OVERLAPPING : Feeding.IN_ORDER;
      Path saved = work.resolve("threads-" + round + ".jpg");
      Outcome outcome = capture(scene, settings, saved, feeding);
      String what = "round " + round + ": ";
      expectSame(outcome.statuses, expected.statuses, what + "the statuses");
      expect(outcome.stills == expected.stills, what + outcome.stills + " stills, alone " + expected.stills);
      expect(outcome.reads > 0, what + "the UI read nothing");
      for (int side = 0; side < 4; side++) {
        expect(Math.abs(outcome.clip[side] - expected.clip[side]) <= STEP,
            what + "the extent is " + Arrays.toString(outcome.clip) + ", alone " + Arrays.toString(expected.clip));
      }
      Pictures.Grey panorama = Pictures.decodeWithDjpeg(saved);
      expect(panorama.width == (outcome.clip[2] - outcome.clip[0] & ~1)
              && panorama.height == (outcome.clip[3] - outcome.clip[1] & ~1),
          what + "the file is " + panorama.width + " x " + panorama.height + " for the extent "
              + Arrays.toString(outcome.clip));
      CaptureChecks.expectScene(saved, scene, 0);
      if (feeding == Feeding.IN_ORDER) {
        expectSame(outcome.ids, expected.ids, what + "the ids");
        expectSame(outcome.clip, expected.clip, what + "the extent");
        expect(Arrays.equals(panorama.values, picture.values), what + "the picture differs from one thread's");
      }
    }
  }

  /**
   * The app pauses and is destroyed at once while the still taker decodes a large still: two threads delete the
   * capture, and the one that returns first frees the still's buffer, as a host may once a deletion has returned.
   * Neither deletion may return while the still is being decoded, which the address sanitizer reports as a use of
   * freed memory; the still is decoded whole, or refused when the deletion came first, and the handle stays refused.
   */
  private static void everyDeletionWaits(Path work) throws Exception {
    PanoramaCapture.Settings settings = CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_LEFT, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, STEP);
    byte[] jpeg = noiseJpeg(work.resolve("noise.jpg"), 2048, 1536); // some megabytes, long to decode
    for (int round = 0; round < ROUNDS; round++) {
      try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
        int handle = capture.handle();
        int[] id = new int[1], status = new int[1];
        expectCode(TarvekVistelo.OK,
            TarvekVistelo.nativeAttachPreview(
                handle, preview(capture, scene, 0), TarvekVistelo.FRAME_USE_STORE, id, null, status, null),
            "the first frame");
        ByteBuffer buffer = NativeMemoryAllocator.allocateBuffer(jpeg.length);
        expect(buffer != null, "no buffer for a still");
        buffer.put(jpeg);
        int[] attached = {TarvekVistelo.OK - 1};
        AtomicBoolean freed = new AtomicBoolean();
        Errors errors = new Errors();
        List<Thread> threads = new ArrayList<>();
        threads.add(errors.start(
            "still taker", () -> attached[0] = TarvekVistelo.nativeAttachStillImageExt(handle, buffer, id[0], null)));
        Thread.sleep(10); // the still is being decoded now, unless its thread is slow to start
        for (int deleter = 0; deleter < 2; deleter++) {
          threads.add(errors.start("deleter " + deleter, () -> {
            TarvekVistelo.deleteNativeObject(handle);
            if (!freed.getAndSet(true))
              NativeMemoryAllocator.freeBuffer(buffer);
          }));
        }
        for (Thread thread : threads) thread.join();
        errors.rethrow();
        expect(attached[0] == TarvekVistelo.OK || attached[0] == TarvekVistelo.FAILURE,
            String.format("round %d: the still gave 0x%08X", round, attached[0]));
        expectCode(TarvekVistelo.FAILURE, TarvekVistelo.nativeStart(handle), "a start after the deletions");
      }
    }
  }

  /** A JPEG of random pixels, which compresses badly. */
  private static byte[] noiseJpeg(Path path, int width, int height) throws Exception {
    byte[] pixels = new byte[width * height * 3 / 2];
    new java.util.Random(7).nextBytes(pixels);
    expectCode(TarvekVistelo.OK,
        TarvekVistelo.nativeSaveJpeg(path.toString(), pixels, TarvekVistelo.FORMAT_YVU420_SEMIPLANAR, width, height,
            TarvekVistelo.ORIENTATION_NORMAL),
        "saving the noise");
    return java.nio.file.Files.readAllBytes(path);
  }

  private static void expectSame(int[] actual, int[] expected, String what) {
    expect(Arrays.equals(actual, expected),
        what + " are " + Arrays.toString(actual) + ", alone " + Arrays.toString(expected));
  }

  private static Outcome capture(PaintedScene scene, PanoramaCapture.Settings settings, Path saved, Feeding feeding)
      throws Exception {
    Outcome outcome = new Outcome(scene.frameCount());
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      if (feeding == Feeding.ONE_THREAD) {
        sweepOnOneThread(capture, scene, outcome);
      } else {
        sweepOnFourThreads(capture, scene, outcome, feeding == Feeding.OVERLAPPING);
      }
      capture.end();
      outcome.clip = capture.clip();
      expectCode(TarvekVistelo.OK, capture.save(saved.toString()), "save");
    }
    return outcome;
  }

  private static void sweepOnOneThread(PanoramaCapture capture, PaintedScene scene, Outcome outcome) throws Exception {
    int handle = capture.handle();
    Bitmap bitmap = new Bitmap(capture.param().preview_img_width, capture.param().preview_img_height);
    int[] id = new int[1], status = new int[1];
    for (int frame = 0; frame < scene.frameCount(); frame++) {
      expectCode(TarvekVistelo.OK,
          TarvekVistelo.nativeAttachPreview(
              handle, preview(capture, scene, frame), TarvekVistelo.FRAME_USE_ENGINE, id, null, status, bitmap),
          "frame " + frame);
      outcome.statuses[frame] = status[0];
      outcome.ids[frame] = id[0];
      if (id[0] >= 0) {
        attachStill(handle, scene, frame, id[0]);
        outcome.stills++;
      }
    }
  }

  private static byte[] preview(PanoramaCapture capture, PaintedScene scene, int frame) {
    return scene.preview(frame, capture.param().preview_width, capture.param().preview_height);
  }

  private static void attachStill(int handle, PaintedScene scene, int frame, int id) throws Exception {
    byte[] jpeg = scene.still(frame);
    ByteBuffer buffer = NativeMemoryAllocator.allocateBuffer(jpeg.length);
    expect(buffer != null, "no buffer for a still");
    buffer.put(jpeg);
    int attached = TarvekVistelo.nativeAttachStillImageExt(handle, buffer, id, null);
    NativeMemoryAllocator.freeBuffer(buffer);
    expectCode(TarvekVistelo.OK, attached, "the still of frame " + frame);
  }

  private static void sweepOnFourThreads(
      PanoramaCapture capture, PaintedScene scene, Outcome outcome, boolean overlapping) throws Exception {
    int handle = capture.handle();
    int frames = scene.frameCount();
    byte[][] previews = new byte[frames][];
    for (int frame = 0; frame < frames; frame++) previews[frame] = preview(capture, scene, frame);
    Errors errors = new Errors();
    BlockingQueue<int[]> kept = new LinkedBlockingQueue<>(); // frame, id
    Object turns = new Object();
    int[] handedOver = {0}; // frames whose native has been called, or has returned; guarded by turns
    AtomicBoolean sweeping = new AtomicBoolean(true);
    CountDownLatch guiding = new CountDownLatch(1);

    List<Thread> threads = new ArrayList<>();
    threads.add(errors.start("ui", () -> {
      int[] guidance = new int[TarvekVistelo.GUIDANCE_SIZE], direction = new int[1];
      do {
        expectCode(TarvekVistelo.OK, TarvekVistelo.nativeGetGuidancePos(handle, guidance), "guidance");
        expect(guidance[2] == 0 || guidance[2] == 1, "a one-sided sweep has " + guidance[2] + " targets");
        expectCode(TarvekVistelo.OK, TarvekVistelo.nativeGetCurrentDirection(handle, direction), "direction");
        expectCode(TarvekVistelo.DIRECTION_LEFT, direction[0], "the direction given");
        outcome.reads++;
        guiding.countDown();
      } while (sweeping.get());
    }));
    guiding.await();
    threads.add(errors.start("still taker", () -> {
      for (int[] still = kept.take(); still[0] != NO_MORE; still = kept.take()) {
        attachStill(handle, scene, still[0], still[1]);
        outcome.stills++;
      }
    }));
    List<Thread> feeders = new ArrayList<>();
    for (int feeder = 0; feeder < FEEDERS; feeder++) {
      int first = feeder;
      feeders.add(errors.start("frames " + feeder, () -> {
        Bitmap bitmap = new Bitmap(capture.param().preview_img_width, capture.param().preview_img_height);
        int[] id = new int[1], status = new int[1];
        for (int frame = first; frame < frames; frame += FEEDERS) {
          synchronized (turns) {
            while (handedOver[0] != frame) turns.wait();
          }
          if (overlapping)
            handOver(turns, handedOver);
          expectCode(TarvekVistelo.OK,
              TarvekVistelo.nativeAttachPreview(
                  handle, previews[frame], TarvekVistelo.FRAME_USE_ENGINE, id, null, status, bitmap),
              "frame " + frame);
          outcome.statuses[frame] = status[0];
          outcome.ids[frame] = id[0];
          if (id[0] >= 0)
            kept.put(new int[] {frame, id[0]});
          if (!overlapping)
            handOver(turns, handedOver);
        }
      }));
    }
    for (Thread feeder : feeders) feeder.join();
    kept.put(new int[] {NO_MORE, 0});
    sweeping.set(false);
    for (Thread thread : threads) thread.join();
    errors.rethrow();
  }

  private static void handOver(Object turns, int[] handedOver) {
    synchronized (turns) {
      handedOver[0]++;
      turns.notifyAll();
    }
  }
}
