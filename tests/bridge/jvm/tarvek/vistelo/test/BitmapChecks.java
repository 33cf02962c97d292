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
    checks.add("Bitmap.FollowsTheTurnOfAnyDirectionThatGoesUp", BitmapChecks::followsTheTurnOfAnyDirectionThatGoesUp);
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

  /**
   * A sweep in any direction that turns out to go up turns the preview image on its side. The host learns it from the
   * direction, and from then on hands in a bitmap of the turned size, which must show the scene as the frames saw it:
   * mirrored, at a quarter of the frames' size.
   */
  private static void followsTheTurnOfAnyDirectionThatGoesUp() throws Exception {
    PanoramaCapture.Settings settings = CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_UP, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    settings.direction = TarvekVistelo.DIRECTION_ANY;
    Bitmap bitmap = null;
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      int width = capture.param().preview_img_width, height = capture.param().preview_img_height;
      expect(width != height, "the preview image is square, " + width + " x " + height);
      bitmap = filled(width, height, width * 4);
      int[] id = new int[1], status = new int[1], direction = new int[1];
      boolean turned = false;
      for (int frame = 0; frame < scene.frameCount(); frame++) {
        expectCode(TarvekVistelo.OK,
            TarvekVistelo.nativeAttachPreview(capture.handle(), scene.preview(frame, 320, 240),
                TarvekVistelo.FRAME_USE_ENGINE, id, null, status, bitmap),
            "frame " + frame);
        expectCode(TarvekVistelo.OK, TarvekVistelo.nativeGetCurrentDirection(capture.handle(), direction), "direction");
        if (!turned && direction[0] == TarvekVistelo.DIRECTION_UP) {
          turned = true;
          bitmap = filled(height, width, height * 4);
        }
      }
      expect(turned, "the sweep never went up: direction " + direction[0]);
    }

    // The part of the bitmap that shows something, against the scene shrunk as the preview image shrinks the frames.
    int left = bitmap.width, top = bitmap.height, right = 0, bottom = 0;
    for (int y = 0; y < bitmap.height; y++) {
      for (int x = 0; x < bitmap.width; x++) {
        expect(bitmap.pixel(x, y) != UNTOUCHED, String.format("pixel %d, %d of the turned bitmap is unwritten", x, y));
        if (bitmap.pixel(x, y) == BLACK)
          continue;
        left = Math.min(left, x);
        top = Math.min(top, y);
        right = Math.max(right, x + 1);
        bottom = Math.max(bottom, y + 1);
      }
    }
    final int inset = 2;
    expect(right - left > 8 * inset && bottom - top > 8 * inset, "the bitmap shows almost nothing");
    Pictures.Grey shown = new Pictures.Grey(right - left - 2 * inset, bottom - top - 2 * inset);
    for (int y = 0; y < shown.height; y++) {
      for (int x = 0; x < shown.width; x++) {
        int word = bitmap.pixel(left + inset + x, top + inset + y);
        int r = word & 255, g = word >> 8 & 255, b = word >> 16 & 255;
        shown.values[y * shown.width + x] = (299 * r + 587 * g + 114 * b) / 1000;
      }
    }
    Pictures.Grey truth = reduced(Pictures.ofRgb(scene.pixels(), scene.width(), scene.height()), 4);
    double expected = Pictures.bestDifference(shown, truth, 0, true);
    for (int turns = 0; turns < 4; turns++) {
      for (int mirrored = 0; mirrored < 2; mirrored++) {
        if (turns == 0 && mirrored == 1)
          continue;
        double other = Pictures.bestDifference(shown, truth, turns, mirrored == 1);
        expect(other > expected + 10,
            String.format("the bitmap matches the scene turned %d and mirrored %b (%.1f) as well as it should (%.1f)",
                turns, mirrored == 1, other, expected));
      }
    }
    expect(expected < 12, String.format("the bitmap differs from the scene by %.1f", expected));
  }

  /** Each block of factor x factor values averaged into one; the rest of the last row and column is dropped. */
  private static Pictures.Grey reduced(Pictures.Grey picture, int factor) {
    Pictures.Grey out = new Pictures.Grey(picture.width / factor, picture.height / factor);
    for (int y = 0; y < out.height; y++) {
      for (int x = 0; x < out.width; x++) {
        int sum = 0;
        for (int dy = 0; dy < factor; dy++) {
          for (int dx = 0; dx < factor; dx++) sum += picture.at(x * factor + dx, y * factor + dy);
        }
        out.values[y * out.width + x] = (sum + factor * factor / 2) / (factor * factor);
      }
    }
    return out;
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
