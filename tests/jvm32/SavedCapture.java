import java.io.OutputStream;
import java.io.PrintStream;
import tarvek.example.PanoramaCapture;
import tarvek.example.PanoramaDemo;
import tarvek.vistelo.TarvekVistelo;

/**
 * Sweeps both ways over the example host's painted scene, with stills of 320 x 240 and the output turned by a quarter,
 * and saves the panorama to the file that the first argument names. The library comes from the system property
 * tarvek.vistelo.library, as for the example host.
 */
public final class SavedCapture {
  private SavedCapture() {}

  public static void main(String[] arguments) throws Exception {
    PanoramaCapture.Settings settings = new PanoramaCapture.Settings();
    settings.direction = TarvekVistelo.DIRECTION_LEFT_AND_RIGHT;
    settings.rotation = 90;
    settings.sweepDegrees = 60;
    settings.previewWidth = 320;
    PrintStream quiet = new PrintStream(OutputStream.nullOutputStream());
    long size = PanoramaCapture.run(PanoramaDemo.paintedSweep(settings, 320, 240, 8), settings, arguments[0], quiet);
    System.out.printf("saved %s, %d bytes%n", arguments[0], size);
  }
}
