package tarvek.example;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import tarvek.vistelo.TarvekVistelo;

/**
 * Takes a panorama through the natives alone. Without options the camera sweeps over a scene that the host paints;
 * with --frames it replays a recorded sweep.
 */
public final class PanoramaDemo {
  private static final String USAGE = "usage: scripts/demo [--frames DIR] [--fov DEGREES] [--direction 0..8]"
      + " [--rotation DEGREES] [--sweep DEGREES] [-o FILE]";

  private PanoramaDemo() {}

  public static void main(String[] arguments) {
    try {
      run(arguments);
    } catch (PanoramaCapture.Failure | IOException | IllegalArgumentException failure) {
      System.err.println("demo: " + failure.getMessage());
      System.exit(1);
    }
  }

  private static void run(String[] arguments) throws PanoramaCapture.Failure, IOException {
    PanoramaCapture.Settings settings = new PanoramaCapture.Settings();
    String frames = null, output = "panorama.jpg";
    for (int at = 0; at < arguments.length; at++) {
      String option = arguments[at];
      if (at + 1 >= arguments.length)
        throw new IllegalArgumentException(USAGE);
      String value = arguments[++at];
      switch (option) {
        case "--frames":
          frames = value;
          break;
        case "--fov":
          settings.fieldOfView = number(value, 1, 179);
          break;
        case "--direction":
          settings.direction = (int) number(value, 0, 8);
          break;
        case "--rotation":
          settings.rotation = (int) number(value, 0, 270);
          break;
        case "-o":
          output = value;
          break;
        case "--sweep":
          settings.sweepDegrees = number(value, 1, 360);
          break;
        default:
          throw new IllegalArgumentException(USAGE);
      }
    }
    if (settings.rotation % 90 != 0)
      throw new IllegalArgumentException("the rotation is 0, 90, 180 or 270");
    Path target = Paths.get(output).toAbsolutePath();
    if (!isWritable(target))
      throw new PanoramaCapture.Failure("cannot write " + output);

    Sweep sweep = frames != null ? new RecordedSweep(Paths.get(frames)) : paintedSweep(settings, 960, 720, 24);
    System.err.printf("%d frames of %d x %d%n", sweep.frameCount(), sweep.stillWidth(), sweep.stillHeight());
    long size = PanoramaCapture.run(sweep, settings, target.toString(), System.err);
    System.err.printf("wrote %s, %d bytes%n", output, size);
  }

  /**
   * Stills of the given size, {@code step} pixels apart: the camera slides through the scene so far as a turn of the
   * sweep's angle would take it.
   */
  public static PaintedScene paintedSweep(PanoramaCapture.Settings settings, int width, int height, int step)
      throws IOException {
    double focal = Math.hypot(width, height) / 2 / Math.tan(Math.toRadians(settings.fieldOfView) / 2);
    int travel = (int) Math.min(4 * width, focal * Math.toRadians(settings.sweepDegrees)) / step * step;
    // The engine sees the frames mirrored, so a sweep to its left goes right through the true scene.
    int[][] headings = {{1, 0}, {0, -1}, {1, 0}, {-1, 0}, {0, -1}, {0, 1}, {-1, 0}, {0, 1}, {1, 0}};
    int[] heading = headings[settings.direction];
    boolean twoSided = settings.direction == TarvekVistelo.DIRECTION_LEFT_AND_RIGHT
        || settings.direction == TarvekVistelo.DIRECTION_UP_AND_DOWN;
    return new PaintedScene(width, height, travel, step, heading[0], heading[1], twoSided);
  }

  private static double number(String text, double low, double high) {
    try {
      double value = Double.parseDouble(text);
      if (value >= low && value <= high)
        return value;
    } catch (NumberFormatException notANumber) {
      // told below
    }
    throw new IllegalArgumentException(text + " is not a number from " + (int) low + " to " + (int) high);
  }

  private static boolean isWritable(Path file) {
    if (Files.isDirectory(file))
      return false;
    Path folder = file.getParent();
    return Files.isWritable(file) || (!Files.exists(file) && folder != null && Files.isWritable(folder));
  }
}
