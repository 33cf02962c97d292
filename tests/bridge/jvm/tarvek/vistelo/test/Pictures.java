package tarvek.vistelo.test;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.util.Arrays;

/** Grey pictures for comparing a panorama with its scene, and the outside programs that read our files. */
final class Pictures {
  private Pictures() {}

  /** Luma, row by row. */
  static final class Grey {
    final int width, height;
    final int[] values;

    Grey(int width, int height) {
      this.width = width;
      this.height = height;
      values = new int[width * height];
    }

    int at(int x, int y) {
      return values[y * width + x];
    }

    /** Columns left to right - 1 of rows top to bottom - 1. */
    Grey cropped(int left, int top, int right, int bottom) {
      Grey out = new Grey(right - left, bottom - top);
      for (int y = top; y < bottom; y++)
        System.arraycopy(values, y * width + left, out.values, (y - top) * out.width, out.width);
      return out;
    }

    /** Turned by quarter turns clockwise, then mirrored left to right if asked. */
    Grey transformed(int quarterTurns, boolean mirrored) {
      boolean sideways = quarterTurns % 2 != 0;
      Grey out = new Grey(sideways ? height : width, sideways ? width : height);
      for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
          int tx, ty;
          switch (quarterTurns) {
            case 1:
              tx = height - 1 - y;
              ty = x;
              break;
            case 2:
              tx = width - 1 - x;
              ty = height - 1 - y;
              break;
            case 3:
              tx = y;
              ty = width - 1 - x;
              break;
            default:
              tx = x;
              ty = y;
          }
          if (mirrored)
            tx = out.width - 1 - tx;
          out.values[ty * out.width + tx] = at(x, y);
        }
      }
      return out;
    }
  }

  static Grey ofRgb(int[] rgb, int width, int height) {
    Grey grey = new Grey(width, height);
    for (int i = 0; i < rgb.length; i++) {
      int r = rgb[i] >> 16 & 255, g = rgb[i] >> 8 & 255, b = rgb[i] & 255;
      grey.values[i] = (299 * r + 587 * g + 114 * b) / 1000;
    }
    return grey;
  }

  /** A binary PPM, as djpeg writes it. */
  static Grey ofPpm(byte[] ppm) {
    int[] header = new int[3];
    int at = 2;
    for (int field = 0; field < 3; field++) {
      while (Character.isWhitespace(ppm[at])) at++;
      while (!Character.isWhitespace(ppm[at])) header[field] = header[field] * 10 + ppm[at++] - '0';
    }
    at++;
    int[] rgb = new int[header[0] * header[1]];
    for (int i = 0; i < rgb.length; i++, at += 3) {
      rgb[i] = (ppm[at] & 255) << 16 | (ppm[at + 1] & 255) << 8 | (ppm[at + 2] & 255);
    }
    return ofRgb(rgb, header[0], header[1]);
  }

  /** Where a picture lies on the scene: its top left corner there, and the mean luma difference at that place. */
  static final class Placement {
    final int x, y;
    final double difference;

    Placement(int x, int y, double difference) {
      this.x = x;
      this.y = y;
      this.difference = difference;
    }
  }

  /**
   * The mean luma difference of the picture, turned and mirrored as given, from the scene at the best placement, on a
   * grid of samples. Placements may reach a few pixels past the scene's edges.
   */
  static double bestDifference(Grey picture, Grey scene, int quarterTurns, boolean mirrored) {
    return bestPlacement(picture.transformed(quarterTurns, mirrored), scene).difference;
  }

  /** The placement of the picture on the scene with the least mean luma difference, as {@link #bestDifference}. */
  static Placement bestPlacement(Grey picture, Grey scene) {
    final int grid = 6, slack = 12;
    Placement best = new Placement(0, 0, Double.MAX_VALUE);
    for (int dy = -slack; dy <= scene.height - picture.height + slack; dy += 2) {
      for (int dx = -slack; dx <= scene.width - picture.width + slack; dx += 2) {
        long sum = 0;
        int count = 0;
        for (int y = 0; y < picture.height; y += grid) {
          int sy = y + dy;
          if (sy < 0 || sy >= scene.height)
            continue;
          for (int x = 0; x < picture.width; x += grid) {
            int sx = x + dx;
            if (sx < 0 || sx >= scene.width)
              continue;
            sum += Math.abs(picture.at(x, y) - scene.at(sx, sy));
            count++;
          }
        }
        int all = ((picture.width + grid - 1) / grid) * ((picture.height + grid - 1) / grid);
        if (count * 10 >= all * 9 && (double) sum / count < best.difference)
          best = new Placement(dx, dy, (double) sum / count);
      }
    }
    return best;
  }

  /** Standard output of a command, or null when it cannot run or fails. */
  static byte[] output(String... command) throws IOException, InterruptedException {
    Process process;
    try {
      process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.DISCARD).start();
    } catch (IOException missing) {
      return null;
    }
    process.getOutputStream().close();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    try (InputStream in = process.getInputStream()) {
      in.transferTo(out);
    }
    return process.waitFor() == 0 ? out.toByteArray() : null;
  }

  static Grey decodeWithDjpeg(Path file) throws IOException, InterruptedException {
    byte[] ppm = output("djpeg", "-ppm", file.toString());
    if (ppm == null)
      throw new AssertionError("djpeg cannot read " + file);
    return ofPpm(ppm);
  }

  static String text(byte[] bytes) {
    return bytes == null ? null : new String(bytes, java.nio.charset.StandardCharsets.UTF_8).trim();
  }

  static boolean sameBytes(byte[] a, byte[] b) {
    return Arrays.equals(a, b);
  }
}
