package tarvek.vistelo.desktop;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** An RGBA 8888 bitmap off Android: rows of {@code stride} bytes in a direct buffer, read by the natives. */
public final class Bitmap {
  public final int width;
  public final int height;
  /** Bytes from one row to the next. */
  public final int stride;
  /** Each pixel one little-endian word R | G << 8 | B << 16 | A << 24. */
  public final ByteBuffer pixels;

  public Bitmap(int width, int height) {
    this(width, height, width * 4);
  }

  public Bitmap(int width, int height, int stride) {
    this.width = width;
    this.height = height;
    this.stride = stride;
    this.pixels = ByteBuffer.allocateDirect(stride * height).order(ByteOrder.LITTLE_ENDIAN);
  }

  /** The pixel's word, as the natives wrote it. */
  public int pixel(int x, int y) {
    return pixels.getInt(y * stride + x * 4);
  }
}
