package tarvek.vistelo.test;

import static tarvek.vistelo.test.Checks.expect;
import static tarvek.vistelo.test.Checks.expectCode;

import tarvek.example.PaintedScene;
import tarvek.example.PanoramaCapture;
import tarvek.example.PanoramaDemo;
import tarvek.vistelo.TarvekVistelo;
import tarvek.vistelo.desktop.Bitmap;

/** The preview bitmap as the host sees it. */
final class BitmapChecks {
  private BitmapChecks() {}

  private static final int BLACK = 0x40000000, UNTOUCHED = 0x12345678;

  static void addTo(Checks checks) {
    checks.add("Bitmap.IsBlackUntilTheDirectionIsFixed", BitmapChecks::isBlackUntilTheDirectionIsFixed);
    checks.add("Bitmap.SmallerBitmapsShowEveryKthPixel", BitmapChecks::smallerBitmapsShowEveryKthPixel);
  }

  private static Bitmap filled(int width, int height, int stride) {
    Bitmap bitmap = new Bitmap(width, height, stride);
    for (int at = 0; at + 4 <= bitmap.pixels.capacity(); at += 4) bitmap.pixels.putInt(at, UNTOUCHED);
    return bitmap;
  }

  private static void isBlackUntilTheDirectionIsFixed() throws Exception {
    PanoramaCapture.Settings settings = CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_HORIZONTAL, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      Bitmap bitmap = filled(
          capture.param().preview_img_width, capture.param().preview_img_height, capture.param().preview_img_width * 4);
      int[] id = new int[1], status = new int[1], direction = new int[1];
      expectCode(TarvekVistelo.OK,
          TarvekVistelo.nativeAttachPreview(capture.handle(), scene.preview(0, 320, 240), 0, id, null, status, bitmap),
          "the first frame");
      expectCode(TarvekVistelo.OK, TarvekVistelo.nativeGetCurrentDirection(capture.handle(), direction), "direction");
      expect(direction[0] == TarvekVistelo.DIRECTION_HORIZONTAL, "the direction is fixed after one frame");
      for (int y = 0; y < bitmap.height; y++) {
        for (int x = 0; x < bitmap.width; x++) {
          expect(bitmap.pixel(x, y) == BLACK, String.format("pixel %d, %d is %08X", x, y, bitmap.pixel(x, y)));
        }
      }
    }
  }

  /** Three captures of the same frames, into bitmaps of a whole, a half and a third of the preview's width. */
  private static void smallerBitmapsShowEveryKthPixel() throws Exception {
    PanoramaCapture.Settings settings = CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_LEFT, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    PanoramaCapture[] captures = new PanoramaCapture[3];
    Bitmap[] bitmaps = new Bitmap[3];
    try {
      for (int k = 1; k <= 3; k++) {
        captures[k - 1] = new PanoramaCapture(scene, settings);
        int width = captures[k - 1].param().preview_img_width, height = captures[k - 1].param().preview_img_height;
        bitmaps[k - 1] = filled(width / k, height / k, width / k * 4 + 12); // padding after each row
      }
      int[] id = new int[1], status = new int[1];
      for (int frame = 0; frame < 12; frame++) {
        for (int k = 0; k < 3; k++) {
          expectCode(TarvekVistelo.OK,
              TarvekVistelo.nativeAttachPreview(captures[k].handle(), scene.preview(frame, 320, 240),
                  TarvekVistelo.FRAME_USE_SKIP, id, null, status, bitmaps[k]),
              "frame");
        }
      }
      Bitmap whole = bitmaps[0];
      int shown = 0;
      for (int k = 1; k <= 3; k++) {
        Bitmap part = bitmaps[k - 1];
        for (int y = 0; y < part.height; y++) {
          for (int x = 0; x < part.width; x++) {
            int expected = whole.pixel(x * k, y * k);
            expect(part.pixel(x, y) == expected, String.format("step %d, pixel %d, %d", k, x, y));
            shown += expected != BLACK ? 1 : 0;
          }
          for (int padding = part.width * 4; padding < part.stride; padding += 4) {
            expect(part.pixels.getInt(y * part.stride + padding) == UNTOUCHED, "padding written at step " + k);
          }
        }
      }
      expect(shown > whole.width * whole.height / 10, "the bitmaps show little of the scene");
    } finally {
      for (PanoramaCapture capture : captures) {
        if (capture != null)
          capture.close();
      }
    }
  }
}
