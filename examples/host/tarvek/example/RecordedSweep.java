package tarvek.example;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;
import tarvek.vistelo.TarvekVistelo;

/**
 * A sweep recorded as JPEG frames of one size, in the natural order of their names: numbers by their value, so that
 * frame2.jpg comes before frame10.jpg. The first frame gives the EXIF data.
 */
public final class RecordedSweep implements Sweep {
  private final List<Path> frames = new ArrayList<>();
  private final int width, height;

  RecordedSweep(Path folder) throws IOException, PanoramaCapture.Failure {
    if (!Files.isDirectory(folder))
      throw new PanoramaCapture.Failure(folder + " is not a folder");
    try (Stream<Path> entries = Files.list(folder)) {
      entries.filter(path -> path.getFileName().toString().toLowerCase().matches(".*\\.jpe?g")).forEach(frames::add);
    }
    frames.sort(Comparator.comparing(path -> path.getFileName().toString(), RecordedSweep::compareNaturally));
    if (frames.isEmpty())
      throw new PanoramaCapture.Failure("no JPEG frames in " + folder);
    int[] size = sizeOf(frames.get(0));
    width = size[0] & ~1;
    height = size[1] & ~1;
  }

  @Override
  public int stillWidth() {
    return width;
  }

  @Override
  public int stillHeight() {
    return height;
  }

  @Override
  public int frameCount() {
    return frames.size();
  }

  @Override
  public byte[] preview(int index, int previewWidth, int previewHeight) throws IOException {
    Path frame = frames.get(index);
    int[] size = sizeOf(frame);
    if ((size[0] & ~1) != width || (size[1] & ~1) != height) {
      throw new IOException(frame + " is " + size[0] + " x " + size[1] + ", not " + width + " x " + height);
    }
    byte[] still = new byte[Yvu420.size(width, height)];
    int result =
        TarvekVistelo.nativeDecodeJpeg(frame.toString(), still, TarvekVistelo.FORMAT_YVU420_SEMIPLANAR, width, height);
    if (result != TarvekVistelo.OK)
      throw new IOException(String.format("cannot decode %s (0x%08X)", frame, result));
    return Yvu420.reduce(still, width, height, previewWidth, previewHeight);
  }

  @Override
  public byte[] still(int index) throws IOException {
    return Files.readAllBytes(frames.get(index));
  }

  @Override
  public byte[] exifSource() throws IOException {
    return Files.readAllBytes(frames.get(0));
  }

  /** Runs of digits compare by their value, the rest character by character; a tie goes to the plain comparison. */
  public static int compareNaturally(String a, String b) {
    int i = 0, j = 0;
    while (i < a.length() && j < b.length()) {
      char x = a.charAt(i), y = b.charAt(j);
      if (Character.isDigit(x) && Character.isDigit(y)) {
        int endA = i, endB = j;
        while (endA < a.length() && Character.isDigit(a.charAt(endA))) endA++;
        while (endB < b.length() && Character.isDigit(b.charAt(endB))) endB++;
        String numberA = a.substring(i, endA).replaceFirst("^0+(?=.)", "");
        String numberB = b.substring(j, endB).replaceFirst("^0+(?=.)", "");
        int order = numberA.length() != numberB.length() ? Integer.compare(numberA.length(), numberB.length())
                                                         : numberA.compareTo(numberB);
        if (order != 0)
          return order;
        i = endA;
        j = endB;
      } else {
        if (x != y)
          return Character.compare(x, y);
        i++;
        j++;
      }
    }
    return a.length() - i != b.length() - j ? Integer.compare(a.length() - i, b.length() - j) : a.compareTo(b);
  }

  /** Width and height from the frame header of a JPEG file. */
  static int[] sizeOf(Path file) throws IOException {
    byte[] data = Files.readAllBytes(file);
    int at = 2;
    if (data.length < 4 || (data[0] & 255) != 0xFF || (data[1] & 255) != 0xD8)
      throw new IOException(file + " is no JPEG");
    while (at + 9 < data.length && (data[at] & 255) == 0xFF) {
      int marker = data[at + 1] & 255, length = (data[at + 2] & 255) << 8 | (data[at + 3] & 255);
      boolean isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (isFrame) {
        return new int[] {
            (data[at + 7] & 255) << 8 | (data[at + 8] & 255), (data[at + 5] & 255) << 8 | (data[at + 6] & 255)};
      }
      at += 2 + length;
    }
    throw new IOException(file + " has no frame header");
  }
}
