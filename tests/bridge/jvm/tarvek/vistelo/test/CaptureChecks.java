package tarvek.vistelo.test;

import static tarvek.vistelo.test.Checks.expect;
import static tarvek.vistelo.test.Checks.expectCode;

import java.nio.file.Files;
import java.nio.file.Path;
import tarvek.example.PaintedScene;
import tarvek.example.PanoramaCapture;
import tarvek.example.PanoramaDemo;
import tarvek.vistelo.TarvekVistelo;

/** Whole captures of the painted scene, saved and read back by djpeg. */
final class CaptureChecks {
  static final java.io.PrintStream QUIET = new java.io.PrintStream(java.io.OutputStream.nullOutputStream());

  private CaptureChecks() {}

  static void addTo(Checks checks, Path work) {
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

    Pictures.Grey panorama = Pictures.decodeWithDjpeg(first);
    Pictures.Grey truth = Pictures.ofRgb(scene.pixels(), scene.width(), scene.height());
    double[] differences = new double[8];
    for (int turns = 0; turns < 4; turns++) {
      for (int mirrored = 0; mirrored < 2; mirrored++) {
        differences[turns * 2 + mirrored] = Pictures.bestDifference(panorama, truth, turns, mirrored == 1);
      }
    }
    // The engine turns the mirrored picture clockwise; mirrored back, the scene is turned the other way.
    int expected = rotation / 90 * 2;
    for (int other = 0; other < differences.length; other++) {
      if (other != expected) {
        expect(differences[other] > differences[expected] + 10,
            "the panorama is no clear match of the scene: " + java.util.Arrays.toString(differences));
      }
    }
    expect(differences[expected] < 8, "the panorama differs from the scene by " + differences[expected]);
  }
}
