package tarvek.example;

import java.io.IOException;

/** What the camera delivers during one sweep: preview frames, and the still of any frame on request. */
public interface Sweep {
  int stillWidth();

  int stillHeight();

  int frameCount();

  /** Frame {@code index} in YVU 4:2:0 semi-planar layout, reduced to the given size. */
  byte[] preview(int index, int width, int height) throws IOException;

  /** The camera JPEG of frame {@code index}, at the still size. */
  byte[] still(int index) throws IOException;

  /** A camera JPEG whose EXIF data the panorama keeps, or null. */
  byte[] exifSource() throws IOException;
}
