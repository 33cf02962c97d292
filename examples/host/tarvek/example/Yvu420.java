package tarvek.example;

/** Pictures in the YVU 4:2:0 semi-planar layout of camera previews: a luma plane, then (V, U) pairs. */
public final class Yvu420 {
  private Yvu420() {}

  public static int size(int width, int height) {
    return width * height + width * height / 2;
  }

  /** From packed 0xRRGGBB pixels, with BT.601 full-range weights in 16.16 fixed point. Sizes are even. */
  public static byte[] fromRgb(int[] rgb, int stride, int left, int top, int width, int height) {
    byte[] out = new byte[size(width, height)];
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        int pixel = rgb[(top + y) * stride + left + x];
        int r = pixel >> 16 & 255, g = pixel >> 8 & 255, b = pixel & 255;
        out[y * width + x] = (byte) ((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
      }
    }
    int chroma = width * height;
    for (int y = 0; y < height; y += 2) {
      for (int x = 0; x < width; x += 2) {
        int r = 0, g = 0, b = 0;
        for (int dy = 0; dy < 2; dy++) {
          for (int dx = 0; dx < 2; dx++) {
            int pixel = rgb[(top + y + dy) * stride + left + x + dx];
            r += pixel >> 16 & 255;
            g += pixel >> 8 & 255;
            b += pixel & 255;
          }
        }
        int v = (32768 * r - 27439 * g - 5329 * b + 4 * 128 * 65536 + 2 * 65536) >> 18;
        int u = (-11059 * r - 21709 * g + 32768 * b + 4 * 128 * 65536 + 2 * 65536) >> 18;
        out[chroma + y / 2 * width + x] = (byte) clamp(v);
        out[chroma + y / 2 * width + x + 1] = (byte) clamp(u);
      }
    }
    return out;
  }

  /** Reduced by averaging the source pixels that each output pixel covers. Sizes are even. */
  public static byte[] reduce(byte[] source, int width, int height, int newWidth, int newHeight) {
    byte[] out = new byte[size(newWidth, newHeight)];
    reducePlane(source, 0, width, height, 1, out, 0, newWidth, newHeight);
    for (int channel = 0; channel < 2; channel++) {
      reducePlane(source, width * height + channel, width / 2, height / 2, 2, out, newWidth * newHeight + channel,
          newWidth / 2, newHeight / 2);
    }
    return out;
  }

  private static void reducePlane(
      byte[] source, int from, int width, int height, int step, byte[] out, int to, int newWidth, int newHeight) {
    for (int y = 0; y < newHeight; y++) {
      int top = y * height / newHeight, bottom = Math.max(top + 1, (y + 1) * height / newHeight);
      for (int x = 0; x < newWidth; x++) {
        int left = x * width / newWidth, right = Math.max(left + 1, (x + 1) * width / newWidth);
        int sum = 0;
        for (int sy = top; sy < bottom; sy++) {
          for (int sx = left; sx < right; sx++) sum += source[from + (sy * width + sx) * step] & 255;
        }
        int count = (bottom - top) * (right - left);
        out[to + (y * newWidth + x) * step] = (byte) ((sum + count / 2) / count);
      }
    }
  }

  private static int clamp(int value) {
    return Math.max(0, Math.min(255, value));
  }
}
