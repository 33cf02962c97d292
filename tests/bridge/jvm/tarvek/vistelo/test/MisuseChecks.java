package tarvek.vistelo.test;

import static tarvek.vistelo.TarvekVistelo.BAD_ARGUMENT;
import static tarvek.vistelo.TarvekVistelo.BAD_DATA;
import static tarvek.vistelo.TarvekVistelo.BAD_STATE;
import static tarvek.vistelo.TarvekVistelo.FAILURE;
import static tarvek.vistelo.TarvekVistelo.OK;
import static tarvek.vistelo.TarvekVistelo.UNSUPPORTED;
import static tarvek.vistelo.test.Checks.expect;
import static tarvek.vistelo.test.Checks.expectCode;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import tarvek.example.PaintedScene;
import tarvek.example.PanoramaCapture;
import tarvek.example.PanoramaDemo;
import tarvek.vistelo.NativeMemoryAllocator;
import tarvek.vistelo.TarvekVistelo;
import tarvek.vistelo.TarvekVisteloParam;
import tarvek.vistelo.desktop.Bitmap;

/** What a careless host may do: every call gets a code, and the JVM lives on. */
final class MisuseChecks {
  private MisuseChecks() {}

  interface Call {
    int run() throws Exception;
  }

  static void addTo(Checks checks, Path work) {
    checks.add("Misuse.OutOfOrderCallsAreRefused", MisuseChecks::outOfOrderCallsAreRefused);
    checks.add("Misuse.BadArgumentsAreRefused", () -> badArgumentsAreRefused(work));
    checks.add("Misuse.EveryNativeRefusesANullOrEmptyArgumentWhereOneIsNeeded", () -> absentArguments(work));
    checks.add("Misuse.ReinitialisingAndDeletingStopTheThreads", MisuseChecks::reinitialisingAndDeletingStopTheThreads);
    checks.add("Misuse.FreeingABufferNotHandedOutIsRefused", MisuseChecks::freeingABufferNotHandedOutIsRefused);
    checks.add("Misuse.DeletingWaitsForAStillOnAnotherThread", () -> deletingWaitsForAStillOnAnotherThread(work));
  }

  private static final int W = 320, H = 240;

  private static PaintedScene scene() throws Exception {
    return PanoramaDemo.paintedSweep(CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_LEFT, 0), W, H, 8);
  }

  private static TarvekVisteloParam param(PaintedScene scene) {
    TarvekVisteloParam param =
        PanoramaCapture.parameters(scene, CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_LEFT, 0));
    expectCode(OK, TarvekVistelo.nativeCalcImageSize(param, 60), "image sizes");
    return param;
  }

  private static void expectAll(Object[][] table) throws Exception {
    for (Object[] row : table) expectCode((Integer) row[1], ((Call) row[2]).run(), (String) row[0]);
  }

  private static void outOfOrderCallsAreRefused() throws Exception {
    PaintedScene scene = scene();
    TarvekVisteloParam param = param(scene);
    byte[] frame = scene.preview(0, W, H);
    int[] out = new int[8];
    // Handles are given out in increasing order, so the top of the range names nothing this early.
    int unknown = Integer.MAX_VALUE, deleted = TarvekVistelo.createNativeObject();
    TarvekVistelo.deleteNativeObject(deleted);
    int handle = TarvekVistelo.createNativeObject();
    try {
      expectAll(new Object[][] {
          {"start with handle 0", FAILURE, (Call) () -> TarvekVistelo.nativeStart(0)},
          {"start with an invented handle", FAILURE, (Call) () -> TarvekVistelo.nativeStart(unknown)},
          {"start with a negative handle", FAILURE, (Call) () -> TarvekVistelo.nativeStart(-handle)},
          {"initialise with a deleted handle", FAILURE,
              (Call) () -> TarvekVistelo.nativeInitialize(deleted, param, out)},
          {"start before initialise", BAD_STATE, (Call) () -> TarvekVistelo.nativeStart(handle)},
          {"a frame before initialise", BAD_STATE,
              (Call) () -> TarvekVistelo.nativeAttachPreview(handle, frame, 0, out, null, out, null)},
          {"a rectangle before initialise", BAD_STATE, (Call) () -> TarvekVistelo.nativeGetClippingRect(handle, out)},
          {"saving before initialise", BAD_STATE,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, "x.jpg", 0, 0, 2, 2, (short) 1)},
          {"finish before initialise", OK, (Call) () -> TarvekVistelo.nativeFinish(handle)},
          {"initialise", OK, (Call) () -> TarvekVistelo.nativeInitialize(handle, param, out)},
          {"a frame before start", BAD_STATE,
              (Call) () -> TarvekVistelo.nativeAttachPreview(handle, frame, 0, out, null, out, null)},
          {"start", OK, (Call) () -> TarvekVistelo.nativeStart(handle)},
          {"start again", BAD_STATE, (Call) () -> TarvekVistelo.nativeStart(handle)},
          {"a still of an id that was never given", FAILURE, (Call) () -> attachStill(handle, scene.still(0), 7)},
          {"finish", OK, (Call) () -> TarvekVistelo.nativeFinish(handle)},
          {"finish again", OK, (Call) () -> TarvekVistelo.nativeFinish(handle)},
          {"a frame after finish", BAD_STATE,
              (Call) () -> TarvekVistelo.nativeAttachPreview(handle, frame, 0, out, null, out, null)},
          {"end after finish", BAD_STATE, (Call) () -> TarvekVistelo.nativeEnd(handle)},
      });
    } finally {
      TarvekVistelo.deleteNativeObject(handle);
    }
    expectCode(FAILURE, TarvekVistelo.nativeStart(handle), "start after delete");
  }

  private static void badArgumentsAreRefused(Path work) throws Exception {
    PaintedScene scene = scene();
    byte[] frame = scene.preview(0, W, H), still = scene.still(0);
    String good = work.resolve("good.jpg").toString();
    String odd = work.resolve("odd.jpg").toString(), even = work.resolve("even.jpg").toString();
    Files.write(work.resolve("corrupt.jpg"), Arrays.copyOf(still, 400));
    String corrupt = work.resolve("corrupt.jpg").toString();
    // The longest path that the savers take: 511 bytes of UTF-8, which U+1F600 makes 513 of JNI's modified UTF-8.
    String longest = pathOfLength(work, 511, "\uD83D\uDE00"), tooLong = pathOfLength(work, 512, ".jpg");
    try (PanoramaCapture capture =
             new PanoramaCapture(scene, CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_LEFT, 0))) {
      int handle = capture.handle();
      int[] id = new int[1], status = new int[1];
      expectCode(OK, TarvekVistelo.nativeAttachPreview(handle, frame, 1, id, new byte[0], status, null),
          "the first frame, with an empty motion array");
      expect(id[0] >= 0, "the first frame is stored");
      int stored = id[0];
      // A motion array of any length gets its first MOTION_SIZE bytes set to 0 and keeps the rest.
      final byte kept = 0x5A;
      for (int length : new int[] {1, 2, TarvekVistelo.MOTION_SIZE - 1, TarvekVistelo.MOTION_SIZE, 300}) {
        byte[] motionArray = new byte[length];
        Arrays.fill(motionArray, kept);
        expectCode(OK, TarvekVistelo.nativeAttachPreview(handle, frame, 0, id, motionArray, status, null),
            "a frame with a motion array of " + length + " bytes");
        for (int at = 0; at < length; ++at) {
          byte expected = at < TarvekVistelo.MOTION_SIZE ? 0 : kept;
          if (motionArray[at] != expected) {
            expect(false, "byte " + at + " of a motion array of " + length + " bytes is " + motionArray[at]);
            break;
          }
        }
      }
      ByteBuffer motion = ByteBuffer.allocateDirect(16);
      int[] untouched = {-5}, clip = new int[4];
      expectAll(new Object[][] {
          {"a short frame", BAD_ARGUMENT,
              (Call) ()
                  -> TarvekVistelo.nativeAttachPreview(
                      handle, Arrays.copyOf(frame, frame.length - 1), 0, id, null, status, null)},
          {"a null frame", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeAttachPreview(handle, null, 0, id, null, status, null)},
          {"an empty id array", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeAttachPreview(handle, frame, 0, new int[0], null, status, null)},
          {"no status array", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeAttachPreview(handle, frame, 0, id, null, null, null)},
          {"a short rectangle", BAD_ARGUMENT, (Call) () -> TarvekVistelo.nativeGetBoundingRect(handle, new int[3])},
          {"a short guidance array", BAD_ARGUMENT, (Call) () -> TarvekVistelo.nativeGetGuidancePos(handle, new int[6])},
          {"a short size array", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeGetImageSize(handle, new int[2], new int[1])},
          {"a short matrix", BAD_ARGUMENT, (Call) () -> TarvekVistelo.nativeSetAngleMatrix(handle, new double[8], 0)},
          {"no direction array", BAD_ARGUMENT, (Call) () -> TarvekVistelo.nativeGetCurrentDirection(handle, null)},
          {"a still in a heap buffer", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeAttachStillImageExt(handle, ByteBuffer.wrap(still), stored, null)},
          {"motion in a heap buffer", BAD_ARGUMENT,
              (Call) ()
                  -> TarvekVistelo.nativeAttachStillImageExt(handle, direct(still), stored, ByteBuffer.allocate(4))},
          {"no still", BAD_ARGUMENT, (Call) () -> TarvekVistelo.nativeAttachStillImage(handle, null, stored, null)},
          {"a short raw still", BAD_ARGUMENT,
              (Call) ()
                  -> TarvekVistelo.nativeAttachStillImageRaw(handle, ByteBuffer.allocateDirect(W * H), stored, motion)},
          {"a corrupt still", BAD_DATA,
              (Call) () -> TarvekVistelo.nativeAttachStillImage(handle, Arrays.copyOf(still, 400), stored, null)},
          {"no EXIF source", BAD_ARGUMENT, (Call) () -> TarvekVistelo.nativeSetJpegForCopyingExif(handle, null)},
          {"a getter that writes nothing", OK, (Call) () -> TarvekVistelo.nativeGetUseThreshold(handle, untouched)},
          {"the still after all", OK, (Call) () -> attachStill(handle, still, stored)},
          {"the sizes", OK, (Call) () -> TarvekVistelo.nativeGetImageSize(handle, new int[2], new int[2])},
          {"saving while the capture runs", BAD_STATE,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, good, 0, 0, 64, 48, (short) 1)},
          {"end", OK, (Call) () -> TarvekVistelo.nativeEnd(handle)},
          {"the clipping rectangle", OK, (Call) () -> TarvekVistelo.nativeGetClippingRect(handle, clip)},
          {"an odd crop of the picture", OK,
              (Call) ()
                  -> TarvekVistelo.nativeSaveOutputJpeg(
                      handle, odd, clip[0] + 3, clip[1] + 5, clip[0] + 64, clip[1] + 49, (short) 1)},
          {"the even crop that it stands for", OK,
              (Call) ()
                  -> TarvekVistelo.nativeSaveOutputJpeg(handle, even, (clip[0] + 3) & ~1, (clip[1] + 5) & ~1,
                      ((clip[0] + 3) & ~1) + 60, ((clip[1] + 5) & ~1) + 44, (short) 1)},
          {"an empty crop", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, good, 10, 10, 10, 50, (short) 1)},
          {"a crop of one column", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, good, 10, 10, 11, 50, (short) 1)},
          {"a crop past the right edge", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, good, 0, 0, 100000, 50, (short) 1)},
          {"a crop above the top", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, good, 0, -2, 50, 50, (short) 1)},
          {"an odd crop", OK, (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, good, 3, 5, 64, 49, (short) 1)},
          {"no path", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, null, 0, 0, 64, 48, (short) 1)},
          {"a full disk", BAD_DATA,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, "/dev/full", 0, 0, 64, 48, (short) 1)},
          {"a folder that is not there", BAD_DATA,
              (Call) ()
                  -> TarvekVistelo.nativeSaveOutputJpeg(
                      handle, work.resolve("no/such.jpg").toString(), 0, 0, 64, 48, (short) 1)},
          {"a path of 512 bytes", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, tooLong, 0, 0, 64, 48, (short) 1)},
          {"a host image to it", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveJpeg(tooLong, frame, "YVU420_SEMIPLANAR", W, H, (short) 1)},
          {"decoding from it", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeDecodeJpeg(tooLong, new byte[W * H * 3], "RGB888", W, H)},
          {"the longest path", OK,
              (Call) () -> TarvekVistelo.nativeSaveOutputJpeg(handle, longest, 0, 0, 64, 48, (short) 1)},
          {"decoding from it", OK,
              (Call) () -> TarvekVistelo.nativeDecodeJpeg(longest, new byte[64 * 48 * 3], "RGB888", 64, 48)},
          {"a host image that is short", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveJpeg(good, frame, "YVU420_SEMIPLANAR", W, H + 2, (short) 1)},
          {"an odd host image, whose chroma rounds up", BAD_ARGUMENT,
              (Call) ()
                  -> TarvekVistelo.nativeSaveJpeg(good, new byte[5 * 3 * 3 / 2], "YVU420_SEMIPLANAR", 5, 3, (short) 1)},
          {"decoding into an odd image, whose chroma rounds up", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeDecodeJpeg(good, new byte[5 * 3 * 3 / 2], "YVU420_SEMIPLANAR", 5, 3)},
          {"a host image too large to count", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeSaveJpeg(good, frame, "RGB888", 1 << 16, 1 << 16, (short) 1)},
          {"a host image of an unknown format", UNSUPPORTED,
              (Call) () -> TarvekVistelo.nativeSaveJpeg(good, frame, "CMYK", W, H, (short) 1)},
          {"a host image to a full disk", BAD_DATA,
              (Call) () -> TarvekVistelo.nativeSaveJpeg("/dev/full", frame, "YVU420_SEMIPLANAR", W, H, (short) 1)},
          {"decoding into a short array", BAD_ARGUMENT,
              (Call) () -> TarvekVistelo.nativeDecodeJpeg(good, new byte[100], "YVU420_SEMIPLANAR", W, H)},
          {"decoding a corrupt file", BAD_DATA,
              (Call) () -> TarvekVistelo.nativeDecodeJpeg(corrupt, new byte[W * H * 3], "RGB888", W, H)},
          {"decoding a file that is not there", BAD_DATA,
              (Call) ()
                  -> TarvekVistelo.nativeDecodeJpeg(
                      work.resolve("none.jpg").toString(), new byte[W * H * 3], "RGB888", W, H)},
          {"freeing a heap buffer", BAD_ARGUMENT,
              (Call) () -> NativeMemoryAllocator.freeBuffer(ByteBuffer.allocate(8))},
      });
      expect(untouched[0] == -5, "a getter wrote into the array");
      // The file is the one that Java names by the path, where Java's file names are UTF-8.
      if ("UTF-8".equals(System.getProperty("sun.jnu.encoding")))
        expect(Files.exists(Path.of(longest)), "no file at the longest path");
      expect(NativeMemoryAllocator.allocateBuffer(0) == null, "a buffer of no bytes");
      // From (3, 5) to (64, 49): the crop starts on the even column and row before, and keeps an even size.
      Pictures.Grey crop = Pictures.decodeWithDjpeg(Path.of(good));
      expect(crop.width == 60 && crop.height == 44, "the odd crop is " + crop.width + " x " + crop.height);
      Pictures.Grey oddCrop = Pictures.decodeWithDjpeg(Path.of(odd));
      expect(Arrays.stream(oddCrop.values).distinct().count() > 10, "the crop shows no picture");
      expect(Arrays.equals(oddCrop.values, Pictures.decodeWithDjpeg(Path.of(even)).values),
          "the odd crop shows another part of the panorama than the even one");
    }
    // A parameter object without a known format, or with a direction out of range.
    TarvekVisteloParam param = param(scene);
    param.format = "NV21";
    int handle = TarvekVistelo.createNativeObject();
    expectCode(UNSUPPORTED, TarvekVistelo.nativeInitialize(handle, param, new int[1]), "an unknown format");
    TarvekVistelo.deleteNativeObject(handle);
    param.direction = 99;
    int width = param.preview_img_width;
    expectCode(BAD_ARGUMENT, TarvekVistelo.nativeCalcImageSize(param, 60), "a direction out of range");
    expect(param.preview_img_width == width, "the sizes changed");
    expectCode(BAD_ARGUMENT, TarvekVistelo.nativeCalcImageSize(null, 60), "no parameters");
  }

  /** A path of {@code bytes} bytes of UTF-8 in {@code folder} that ends with {@code tail}, through new folders. */
  private static String pathOfLength(Path folder, int bytes, String tail) throws java.io.IOException {
    final int folderName = 200; // within every file system's limit for one name
    String path = folder.toString();
    int tailBytes = tail.getBytes(java.nio.charset.StandardCharsets.UTF_8).length;
    String name = "d".repeat(folderName - 1);
    while (bytes - path.length() > folderName + tailBytes) {
      path += '/' + name;
      Files.createDirectories(Path.of(path));
    }
    path += "/";
    return path + "n".repeat(bytes - path.length() - tailBytes) + tail;
  }

  /** An argument that may be null or empty: the native then does what it does with the argument. */
  private static final class MayBeNull {
    final Object value;

    MayBeNull(Object value) {
      this.value = value;
    }
  }

  /**
   * Every native that returns a code, over one capture in the order in which a host calls them: with each of its object
   * arguments made null in turn, and each array or buffer made empty, the others as given, it returns {@link
   * TarvekVistelo#BAD_ARGUMENT} where the argument is needed and the code of the whole call where it may be left out;
   * with a handle of 0 and every object argument null, {@link TarvekVistelo#FAILURE}, and nothing else happens. Then
   * the whole call, which must give its code.
   */
  private static void absentArguments(Path work) throws Exception {
    PaintedScene scene = scene();
    TarvekVisteloParam param = param(scene);
    byte[] frame = scene.preview(0, W, H), still = scene.still(0);
    int rawSize = param.still_width * param.still_height * 3 / 2, notStored = 12345;
    String saved = work.resolve("nulls.jpg").toString(), host = work.resolve("nulls-host.jpg").toString();
    Bitmap bitmap = new Bitmap(param.preview_img_width, param.preview_img_height);
    ByteBuffer freed = NativeMemoryAllocator.allocateBuffer(8);
    short normal = TarvekVistelo.ORIENTATION_NORMAL;
    int handle = TarvekVistelo.createNativeObject();
    // The native, the code of the whole call, and its arguments. The stills' id was never given, so that none is
    // queued; their other arguments are checked before the id.
    Object[][] table = {
        {"nativeCalcImageSize", OK, param, 60.0},
        {"nativeInitialize", OK, handle, param, new int[1]},
        {"nativeSetMotionlessThreshold", OK, handle, 32768},
        {"nativeSetUseThreshold", OK, handle, param.use_threshold},
        {"nativeSetUseSensorThreshold", OK, handle, 0},
        {"nativeSetUseSensorAssist", OK, handle, 0, 1},
        {"setBrightnessCorrection", OK, handle, 1},
        {"nativeSetAngleMatrix", OK, handle, new double[] {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"nativeGetMotionlessThreshold", OK, handle, new int[1]},
        {"nativeGetUseThreshold", OK, handle, new int[1]},
        {"nativeGetUsedHeapSize", OK, handle, new int[1]},
        {"nativeGetUseSensorAssist", OK, handle, 0, new int[1]},
        {"nativeStart", OK, handle},
        {"nativeAttachPreview", OK, handle, frame, TarvekVistelo.FRAME_USE_STORE, new int[1],
            new MayBeNull(new byte[TarvekVistelo.MOTION_SIZE]), new int[1], new MayBeNull(bitmap)},
        {"nativeAttachStillImage", FAILURE, handle, still, notStored, new MayBeNull(new byte[4])},
        {"nativeAttachStillImageExt", FAILURE, handle, direct(still), notStored,
            new MayBeNull(ByteBuffer.allocateDirect(4))},
        {"nativeAttachStillImageRaw", FAILURE, handle, ByteBuffer.allocateDirect(rawSize), notStored,
            new MayBeNull(ByteBuffer.allocateDirect(4))},
        {"nativeGetGuidancePos", OK, handle, new int[TarvekVistelo.GUIDANCE_SIZE]},
        {"nativeGetCurrentDirection", OK, handle, new int[1]},
        {"nativeGetImageSize", OK, handle, new int[2], new int[2]},
        {"nativeSetJpegForCopyingExif", OK, handle, direct(still)},
        {"nativeEnd", OK, handle},
        {"nativeGetBoundingRect", OK, handle, new int[TarvekVistelo.RECT_SIZE]},
        {"nativeGetClippingRect", OK, handle, new int[TarvekVistelo.RECT_SIZE]},
        {"nativeSaveOutputJpeg", OK, handle, saved, 0, 0, 64, 48, normal},
        {"nativeSaveJpeg", OK, host, frame, TarvekVistelo.FORMAT_YVU420_SEMIPLANAR, W, H, normal},
        {"nativeDecodeJpeg", OK, host, new byte[W * H * 3 / 2], TarvekVistelo.FORMAT_YVU420_SEMIPLANAR, W, H},
        {"nativeFinish", OK, handle},
        {"freeBuffer", OK, freed},
    };
    java.util.Set<String> untried = nativesWithCodes();
    try {
      for (Object[] row : table) {
        String name = (String) row[0];
        java.lang.reflect.Method method = nativeNamed(name);
        untried.remove(name);
        Object[] arguments = Arrays.copyOfRange(row, 2, row.length);
        Class<?>[] types = method.getParameterTypes();
        if (method.getDeclaringClass() == TarvekVistelo.class && types.length > 0 && types[0] == int.class) {
          Object[] nulls = arguments.clone();
          nulls[0] = 0;
          for (int at = 1; at < nulls.length; at++) {
            if (!types[at].isPrimitive())
              nulls[at] = null;
          }
          expectCode(FAILURE, call(method, nulls), name + " with handle 0 and nulls");
        }
        for (int at = 0; at < arguments.length; at++) {
          if (types[at].isPrimitive())
            continue;
          int expected = arguments[at] instanceof MayBeNull ? (Integer) row[1] : BAD_ARGUMENT;
          Object[] changed = arguments.clone();
          changed[at] = null;
          expectCode(expected, call(method, changed), name + " with argument " + at + " null");
          changed[at] = emptyLike(arguments[at]);
          if (changed[at] != null)
            expectCode(expected, call(method, changed), name + " with argument " + at + " empty");
        }
        expectCode((Integer) row[1], call(method, arguments), name);
      }
    } finally {
      TarvekVistelo.deleteNativeObject(handle);
    }
    expect(untried.isEmpty(), "the table leaves out " + untried);
  }

  /** An empty array or direct buffer of the argument's kind, or null for another kind. */
  private static Object emptyLike(Object argument) {
    Object value = argument instanceof MayBeNull ? ((MayBeNull) argument).value : argument;
    if (value instanceof byte[])
      return new byte[0];
    if (value instanceof int[])
      return new int[0];
    if (value instanceof double[])
      return new double[0];
    return value instanceof ByteBuffer ? ByteBuffer.allocateDirect(0) : null;
  }

  /** The natives that take arguments and return a code. */
  private static java.util.Set<String> nativesWithCodes() {
    java.util.Set<String> names = new java.util.TreeSet<>();
    for (Class<?> type : new Class<?>[] {TarvekVistelo.class, NativeMemoryAllocator.class}) {
      for (java.lang.reflect.Method method : type.getDeclaredMethods()) {
        if (java.lang.reflect.Modifier.isNative(method.getModifiers()) && method.getParameterCount() > 0
            && method.getReturnType() == int.class)
          names.add(method.getName());
      }
    }
    return names;
  }

  private static java.lang.reflect.Method nativeNamed(String name) {
    for (Class<?> type : new Class<?>[] {TarvekVistelo.class, NativeMemoryAllocator.class}) {
      for (java.lang.reflect.Method method : type.getDeclaredMethods()) {
        if (method.getName().equals(name))
          return method;
      }
    }
    throw new AssertionError("no native " + name);
  }

  private static int call(java.lang.reflect.Method method, Object[] arguments) throws Exception {
    Object[] values = new Object[arguments.length];
    for (int at = 0; at < arguments.length; at++) {
      values[at] = arguments[at] instanceof MayBeNull ? ((MayBeNull) arguments[at]).value : arguments[at];
    }
    return (Integer) method.invoke(null, values);
  }

  /**
   * Threads of this process that bear the name of the calling one, as those that the engine starts do; the JVM names
   * its own, which come and go as they please.
   */
  private static int threadCount() throws Exception {
    String name = Files.readString(Path.of("/proc/thread-self/comm"));
    int count = 0;
    try (java.util.stream.Stream<Path> tasks = Files.list(Path.of("/proc/self/task"))) {
      for (Path task : (Iterable<Path>) tasks::iterator) {
        try {
          count += Files.readString(task.resolve("comm")).equals(name) ? 1 : 0;
        } catch (java.io.IOException ended) {
          // the thread ended meanwhile
        }
      }
    }
    return count;
  }

  private static void reinitialisingAndDeletingStopTheThreads() throws Exception {
    PaintedScene scene = scene();
    TarvekVisteloParam param = param(scene);
    int before = threadCount();
    int handle = TarvekVistelo.createNativeObject();
    for (int round = 0; round < 3; round++) {
      expectCode(OK, TarvekVistelo.nativeInitialize(handle, param, new int[1]), "initialise " + round);
      expectCode(OK, TarvekVistelo.nativeStart(handle), "start " + round);
      expect(threadCount() > before, "the engine runs threads");
    }
    TarvekVistelo.deleteNativeObject(handle);
    expectCode(before, threadCount(), "threads left behind");
  }

  private static void freeingABufferNotHandedOutIsRefused() throws Exception {
    ByteBuffer buffer = NativeMemoryAllocator.allocateBuffer(64);
    expect(buffer != null && buffer.isDirect(), "a direct buffer");
    ByteBuffer slice = buffer.duplicate().position(16).slice();
    ByteBuffer shorter = buffer.duplicate().limit(32).slice();
    expectAll(new Object[][] {
        {"a slice", BAD_ARGUMENT, (Call) () -> NativeMemoryAllocator.freeBuffer(slice)},
        {"a shorter slice at its start", BAD_ARGUMENT, (Call) () -> NativeMemoryAllocator.freeBuffer(shorter)},
        {"a buffer of the JVM's own", BAD_ARGUMENT,
            (Call) () -> NativeMemoryAllocator.freeBuffer(ByteBuffer.allocateDirect(64))},
        {"no buffer", BAD_ARGUMENT, (Call) () -> NativeMemoryAllocator.freeBuffer(null)},
        {"the buffer", OK, (Call) () -> NativeMemoryAllocator.freeBuffer(buffer)},
        {"the buffer again", BAD_ARGUMENT, (Call) () -> NativeMemoryAllocator.freeBuffer(buffer)},
    });
    // The heap is whole: buffers come and go as before.
    for (int round = 0; round < 100; round++) {
      ByteBuffer next = NativeMemoryAllocator.allocateBuffer(64 + round);
      next.put(0, (byte) round);
      expectCode(OK, NativeMemoryAllocator.freeBuffer(next), "buffer " + round);
    }
  }

  /**
   * The host deletes the capture (the app pauses) while its camera thread hands it a large still, whose decoding takes
   * a while before the still reaches the engine.
   */
  private static void deletingWaitsForAStillOnAnotherThread(Path work) throws Exception {
    PaintedScene scene = scene();
    TarvekVisteloParam param = param(scene);
    final int width = 2560, height = 1920;
    param.still_width = width;
    param.still_height = height;
    byte[] noise = new byte[width * height * 3 / 2];
    new java.util.Random(7).nextBytes(noise);
    Path file = work.resolve("large.jpg");
    expectCode(OK, TarvekVistelo.nativeSaveJpeg(file.toString(), noise, "YVU420_SEMIPLANAR", width, height, (short) 1),
        "a large still");
    byte[] still = Files.readAllBytes(file);
    int handle = TarvekVistelo.createNativeObject();
    expectCode(OK, TarvekVistelo.nativeInitialize(handle, param, new int[1]), "initialise");
    expectCode(OK, TarvekVistelo.nativeStart(handle), "start");
    java.util.concurrent.CountDownLatch calling = new java.util.concurrent.CountDownLatch(1);
    int[] attached = {OK};
    Thread camera = new Thread(() -> {
      calling.countDown();
      attached[0] = TarvekVistelo.nativeAttachStillImage(handle, still, 12345, null);
    });
    camera.start();
    calling.await();
    Thread.sleep(20);
    TarvekVistelo.deleteNativeObject(handle);
    camera.join(60000);
    expect(!camera.isAlive(), "the still never returned");
    // Refused for its id, or because the capture was gone before it began.
    expectCode(FAILURE, attached[0], "the still");
    expectCode(FAILURE, TarvekVistelo.nativeStart(handle), "start after delete");
  }

  static ByteBuffer direct(byte[] bytes) {
    ByteBuffer buffer = ByteBuffer.allocateDirect(bytes.length);
    buffer.put(bytes);
    return buffer;
  }

  static int attachStill(int handle, byte[] jpeg, int id) {
    return TarvekVistelo.nativeAttachStillImageExt(handle, direct(jpeg), id, null);
  }
}
