package tarvek.vistelo.test;

import static tarvek.vistelo.test.Checks.expect;
import static tarvek.vistelo.test.Checks.expectCode;

import java.nio.file.Path;
import tarvek.example.PaintedScene;
import tarvek.example.PanoramaDemo;
import tarvek.example.Yvu420;
import tarvek.vistelo.TarvekVistelo;

/** The two natives without a capture: a host image to a JPEG file, and a JPEG file to a host image. */
final class JpegChecks {
  private JpegChecks() {}

  static void addTo(Checks checks, Path work) {
    checks.add("Jpeg.HostImagesGoThereAndBack", () -> hostImagesGoThereAndBack(work));
  }

  private static void hostImagesGoThereAndBack(Path work) throws Exception {
    final int width = 320, height = 240;
    PaintedScene scene = PanoramaDemo.paintedSweep(CaptureChecks.smallSweep(0, 0), width, height, 8);
    int[] rgb = scene.rgbWindow(3);
    Pictures.Grey truth = Pictures.ofRgb(rgb, width, height);
    byte[] packed = new byte[width * height * 3];
    for (int i = 0; i < rgb.length; i++) {
      packed[3 * i] = (byte) (rgb[i] >> 16);
      packed[3 * i + 1] = (byte) (rgb[i] >> 8);
      packed[3 * i + 2] = (byte) rgb[i];
    }
    Object[][] images = {
        {TarvekVistelo.FORMAT_RGB888, packed},
        {TarvekVistelo.FORMAT_YVU420_SEMIPLANAR, Yvu420.fromRgb(rgb, width, 0, 0, width, height)},
    };
    Path file = work.resolve("host.jpg");
    for (Object[] image : images) {
      String format = (String) image[0];
      expectCode(TarvekVistelo.OK,
          TarvekVistelo.nativeSaveJpeg(
              file.toString(), (byte[]) image[1], format, width, height, TarvekVistelo.ORIENTATION_TURNED_180),
          format);
      Pictures.Grey decoded = Pictures.decodeWithDjpeg(file);
      expect(decoded.width == width && decoded.height == height, format + ": the size");
      expect(meanDifference(decoded, truth) < 3, format + ": djpeg sees " + meanDifference(decoded, truth));
      expect("3".equals(Pictures.text(Pictures.output("exiftool", "-n", "-s3", "-Orientation", file.toString()))),
          format + ": the orientation");

      byte[] back = new byte[((byte[]) image[1]).length];
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeDecodeJpeg(file.toString(), back, format, width, height),
          format + ": decode");
      Pictures.Grey ours = new Pictures.Grey(width, height);
      for (int i = 0; i < width * height; i++) {
        ours.values[i] = format.equals(TarvekVistelo.FORMAT_RGB888)
            ? (299 * (back[3 * i] & 255) + 587 * (back[3 * i + 1] & 255) + 114 * (back[3 * i + 2] & 255)) / 1000
            : back[i] & 255;
      }
      expect(meanDifference(ours, decoded) < 2, format + ": decoded " + meanDifference(ours, decoded) + " off djpeg");
    }
  }

  private static double meanDifference(Pictures.Grey a, Pictures.Grey b) {
    long sum = 0;
    for (int i = 0; i < a.values.length; i++) sum += Math.abs(a.values[i] - b.values[i]);
    return (double) sum / a.values.length;
  }
}
