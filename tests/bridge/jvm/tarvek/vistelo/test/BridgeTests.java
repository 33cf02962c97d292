package tarvek.vistelo.test;

import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The bridge through a real JVM. Usage: BridgeTests [--only REGEX]. The system property tarvek.test.data names the
 * folder of camera photographs; checks that need it skip without it.
 */
public final class BridgeTests {
  private static final Path WORK = workFolder();

  private BridgeTests() {}

  public static void main(String[] arguments) throws Exception {
    String only = arguments.length == 2 && arguments[0].equals("--only") ? arguments[1] : null;
    Checks checks = new Checks();
    CaptureChecks.addTo(checks, WORK);
    MisuseChecks.addTo(checks, WORK);
    ExifChecks.addTo(checks, WORK);
    BitmapChecks.addTo(checks);
    JpegChecks.addTo(checks, WORK);
    ThreadChecks.addTo(checks, WORK);
    boolean passed = checks.run(only);
    try (java.util.stream.Stream<Path> files = Files.walk(WORK)) {
      files.sorted(java.util.Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
    }
    System.exit(passed ? 0 : 1);
  }

  private static Path workFolder() {
    try {
      return Files.createTempDirectory("bridge-tests");
    } catch (java.io.IOException failure) {
      throw new ExceptionInInitializerError(failure);
    }
  }
}
