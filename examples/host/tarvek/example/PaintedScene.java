package tarvek.example;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import tarvek.vistelo.TarvekVistelo;

/**
 * A landscape that the host paints itself, and a camera that slides over it: a hill town under a morning sky, with
 * the sun on the left. Nothing in it is symmetric, so a mirrored or turned panorama shows.
 */
public final class PaintedScene implements Sweep {
  private final int stillWidth, stillHeight;
  private final int sceneWidth, sceneHeight;
  private final int[] pixels; // 0xRRGGBB
  private final int[][] windows; // the top left corner of each frame
  private final Path scratch;

  /**
   * A sweep of {@code travel} still pixels, {@code step} at a time, in the heading (x, y) through the true scene;
   * a two-sided sweep starts in the middle and goes first against the heading.
   */
  public PaintedScene(int stillWidth, int stillHeight, int travel, int step, int headingX, int headingY,
      boolean twoSided) throws IOException {
    this.stillWidth = stillWidth;
    this.stillHeight = stillHeight;
    sceneWidth = stillWidth + Math.abs(headingX) * travel;
    sceneHeight = stillHeight + Math.abs(headingY) * travel;
    pixels = paint(sceneWidth, sceneHeight);

    int startX = headingX < 0 ? travel : 0, startY = headingY < 0 ? travel : 0;
    int[] along = twoSided ? new int[] {travel / 2, 0, travel} : new int[] {0, travel};
    java.util.List<int[]> path = new java.util.ArrayList<>();
    for (int leg = 0; leg + 1 < along.length; leg++) {
      int from = along[leg], to = along[leg + 1], way = to > from ? step : -step;
      for (int at = from; way > 0 ? at <= to : at >= to; at += way) {
        int offset = headingX + headingY > 0 ? at : -at;
        path.add(new int[] {startX + Math.abs(headingX) * offset, startY + Math.abs(headingY) * offset});
      }
    }
    windows = path.toArray(new int[0][]);
    scratch = Files.createTempFile("still", ".jpg");
    scratch.toFile().deleteOnExit();
  }

  /** The whole scene, 0xRRGGBB row by row. */
  public int[] pixels() {
    return pixels;
  }

  public int width() {
    return sceneWidth;
  }

  public int height() {
    return sceneHeight;
  }

  @Override
  public int stillWidth() {
    return stillWidth;
  }

  @Override
  public int stillHeight() {
    return stillHeight;
  }

  @Override
  public int frameCount() {
    return windows.length;
  }

  @Override
  public byte[] preview(int index, int width, int height) {
    byte[] still = window(index);
    return width == stillWidth && height == stillHeight ? still
                                                        : Yvu420.reduce(still, stillWidth, stillHeight, width, height);
  }

  /** The camera's JPEG: this host has no encoder of its own, and borrows the library's. */
  @Override
  public byte[] still(int index) throws IOException {
    int result = TarvekVistelo.nativeSaveJpeg(scratch.toString(), window(index), TarvekVistelo.FORMAT_YVU420_SEMIPLANAR,
        stillWidth, stillHeight, TarvekVistelo.ORIENTATION_NORMAL);
    if (result != TarvekVistelo.OK)
      throw new IOException(String.format("could not encode a still: 0x%08X", result));
    return Files.readAllBytes(scratch);
  }

  @Override
  public byte[] exifSource() {
    return null;
  }

  private byte[] window(int index) {
    return Yvu420.fromRgb(pixels, sceneWidth, windows[index][0], windows[index][1], stillWidth, stillHeight);
  }

  /** Frame {@code index} at the still size, 0xRRGGBB row by row. */
  public int[] rgbWindow(int index) {
    int[] out = new int[stillWidth * stillHeight];
    for (int y = 0; y < stillHeight; y++) {
      System.arraycopy(
          pixels, (windows[index][1] + y) * sceneWidth + windows[index][0], out, y * stillWidth, stillWidth);
    }
    return out;
  }

  // ---- Painting, in units of the scene's height so that any size shows the same landscape ----

  private static int[] paint(int width, int height) {
    int[] out = new int[width * height];
    double unit = Math.min(width, height);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) out[y * width + x] = colourAt(x / unit, y / unit, (double) y / height);
    }
    paintTrees(out, width, height, unit);
    paintHouses(out, width, height, unit);
    return out;
  }

  /** Where the meadow meets the hills, as a share of the scene's height. */
  private static double horizonAt(double u) {
    return 0.55 + 0.05 * Math.sin(u * 1.3) + 0.06 * noise(u * 3, 7) - 0.03 * u / (1 + u);
  }

  private static int colourAt(double u, double v, double down) {
    double horizon = horizonAt(u);
    double far = 0.42 + 0.07 * Math.sin(u * 2.1 + 1) + 0.08 * noise(u * 6, 3);
    if (down > horizon) { // meadow, lighter far away, with tufts
      double grass = detail(u * 40, v * 40) * 0.6 + noise(u * 9, v * 9) * 0.4;
      double light = 0.55 + 0.45 * (1 - (down - horizon) / (1 - horizon + 1e-9));
      return rgb(light * (60 + 50 * grass), light * (110 + 70 * grass), light * (40 + 30 * grass));
    }
    if (down > far) { // distant hills, bluish
      double rock = detail(u * 20, v * 20);
      return rgb(80 + 40 * rock, 105 + 35 * rock, 130 + 30 * rock);
    }
    double sunDistance = Math.hypot(u - 0.35, v - 0.18);
    double cloud = Math.max(0, noise(u * 4, v * 8) * 0.7 + detail(u * 16, v * 24) * 0.3 - 0.45) * 2.2;
    double glow = Math.max(0, 1 - sunDistance * 3);
    double r = 110 + 80 * down + 120 * glow, g = 160 + 60 * down + 90 * glow, b = 235 - 20 * down;
    if (sunDistance < 0.06)
      return rgb(255, 246, 200);
    return rgb(r + (245 - r) * cloud, g + (245 - g) * cloud, b + (250 - b) * cloud);
  }

  /** Round trees on the left, on trunks, their crowns lit from the sun's side. */
  private static void paintTrees(int[] out, int width, int height, double unit) {
    java.util.Random random = new java.util.Random(11);
    for (double left = 0.1; left < 0.55 * width / unit; left += 0.12 + 0.25 * random.nextDouble()) {
      double radius = 0.04 + 0.04 * random.nextDouble();
      double base = horizonAt(left + radius) * height / unit + 0.08 + 0.08 * random.nextDouble();
      double centreX = left + radius, centreY = base - 0.06 - radius;
      for (int y = (int) ((centreY - radius) * unit); y < base * unit && y < height; y++) {
        for (int x = (int) ((centreX - radius) * unit); x < (centreX + radius) * unit && x < width; x++) {
          if (x < 0 || y < 0)
            continue;
          double u = x / unit - centreX, v = y / unit - centreY, distance = Math.hypot(u, v) / radius;
          if (distance < 1) {
            double light = 0.75 - 0.35 * (u + v) / radius + 0.25 * detail(x / unit * 60, y / unit * 60);
            out[y * width + x] = rgb(40 * light, 110 * light, 35 * light);
          } else if (Math.abs(u) < radius * 0.15 && v > 0) {
            out[y * width + x] = rgb(90, 60, 35);
          }
        }
      }
    }
  }

  /** A row of houses on the right, each with a red or brown roof and lit windows. */
  private static void paintHouses(int[] out, int width, int height, double unit) {
    java.util.Random random = new java.util.Random(7);
    for (double left = 0.6 * width / unit; left < width / unit - 0.2; left += 0.25 + 0.3 * random.nextDouble()) {
      double wide = 0.12 + 0.08 * random.nextDouble(), tall = 0.08 + 0.07 * random.nextDouble();
      double base = horizonAt(left + wide / 2) * height / unit + 0.07 + 0.05 * random.nextDouble();
      int wall = random.nextBoolean() ? rgb(230, 220, 190) : rgb(200, 170, 140);
      int roof = random.nextBoolean() ? rgb(170, 40, 30) : rgb(110, 60, 40);
      for (int y = (int) ((base - tall - wide / 2) * unit); y < base * unit && y < height; y++) {
        for (int x = (int) (left * unit); x < (left + wide) * unit && x < width; x++) {
          double u = x / unit - left, v = y / unit;
          boolean isWall = v >= base - tall;
          boolean isRoof = !isWall && v >= base - tall - (wide / 2 - Math.abs(u - wide / 2));
          if (y < 0 || (!isWall && !isRoof))
            continue;
          boolean isWindow = isWall && (int) (u * 30) % 3 == 1 && (int) ((v - base + tall) * 30) % 3 == 1;
          out[y * width + x] = isRoof ? roof : isWindow ? rgb(250, 210, 90) : wall;
        }
      }
    }
  }

  private static int rgb(double r, double g, double b) {
    return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
  }

  private static int clamp(double value) {
    return (int) Math.max(0, Math.min(255, value));
  }

  /** Three octaves of noise, which hide the lattice of one. */
  private static double detail(double x, double y) {
    return (4 * noise(x, y) + 2 * noise(2 * x + 17, 2 * y + 5) + noise(4 * x + 31, 4 * y + 11)) / 7;
  }

  /** Smooth value noise in 0..1 over a lattice of hashed values. */
  private static double noise(double x, double y) {
    int cellX = (int) Math.floor(x), cellY = (int) Math.floor(y);
    double fx = x - cellX, fy = y - cellY;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double top = lattice(cellX, cellY) + (lattice(cellX + 1, cellY) - lattice(cellX, cellY)) * fx;
    double bottom = lattice(cellX, cellY + 1) + (lattice(cellX + 1, cellY + 1) - lattice(cellX, cellY + 1)) * fx;
    return top + (bottom - top) * fy;
  }

  private static double lattice(int x, int y) {
    int hash = x * 374761393 + y * 668265263;
    hash = (hash ^ hash >>> 13) * 1274126177;
    return ((hash ^ hash >>> 16) & 0xFFFF) / 65535.0;
  }
}
