package tarvek.vistelo.test;

import static tarvek.vistelo.test.Checks.expect;
import static tarvek.vistelo.test.Checks.expectCode;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import tarvek.example.PaintedScene;
import tarvek.example.PanoramaCapture;
import tarvek.example.PanoramaDemo;
import tarvek.vistelo.TarvekVistelo;

/** A panorama saved with the EXIF data of real camera files, as exiftool reads it. */
final class ExifChecks {
  private ExifChecks() {}

  /**
   * Every tag of the camera's, with the groups that exiftool gives them. The maker note is compared byte for byte: what
   * exiftool reads in it depends on where it lies in the file, as some vendors point from it to places in the camera's
   * file.
   */
  private static final String KEPT = "-G1 -a -EXIF:all";
  private static final String NEW = "-IFD0:ImageWidth -IFD0:ImageHeight -ExifImageWidth -ExifImageHeight -Orientation";
  /** What the saved file has of its own: the sizes and orientation above, and the thumbnail's IFD. */
  private static final java.util.regex.Pattern OWN = java.util.regex.Pattern.compile(
      "\\[(IFD1\\].*|IFD0\\] +(ImageWidth|ImageHeight|Orientation) .*|ExifIFD\\] +(ExifImageWidth|ExifImageHeight) .*)");

  static void addTo(Checks checks, Path work) {
    checks.add("Exif.CameraDataSurvivesTheSave", () -> cameraDataSurvivesTheSave(work));
  }

  private static void cameraDataSurvivesTheSave(Path work) throws Exception {
    String data = System.getProperty("tarvek.test.data", "");
    Path cameras = Path.of(data.isEmpty() ? "/nonexistent" : data, "jpeg", "camera");
    if (!Files.isDirectory(cameras))
      throw new Checks.Skipped("no camera photographs at " + cameras);
    expect(Pictures.output("exiftool", "-ver") != null, "exiftool is missing");

    // Both byte orders, GPS data, turned pictures, texts without their terminator and large maker notes among them.
    List<Path> sources = new ArrayList<>();
    try (java.util.stream.Stream<Path> files = Files.list(cameras)) {
      files.filter(file -> file.toString().endsWith(".jpg")).sorted().forEach(sources::add);
    }
    expect(!sources.isEmpty(), "no camera photographs in " + cameras);
    sources.add(withLargeExif(sources.get(0), work));
    // Last, after the largest list: a JPEG without EXIF data is taken, and leaves nothing of the list before it.
    sources.add(withoutExif(sources.get(0), work));

    PanoramaCapture.Settings settings = CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_LEFT, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      capture.sweep(CaptureChecks.QUIET);
      capture.end();
      int[] clip = capture.clip();
      int width = (clip[2] - clip[0]) & ~1, height = (clip[3] - clip[1]) & ~1;
      Path saved = work.resolve("with-exif.jpg");
      StringBuilder changed = new StringBuilder(); // of every file, not only the first
      for (Path source : sources) {
        String name = source.getFileName().toString();
        expectCode(TarvekVistelo.OK, capture.keepExif(Files.readAllBytes(source), CaptureChecks.QUIET), name);
        expectCode(TarvekVistelo.OK,
            TarvekVistelo.nativeSaveOutputJpeg(capture.handle(), saved.toString(), clip[0], clip[1], clip[2], clip[3],
                TarvekVistelo.ORIENTATION_TURNED_90),
            name);
        String camera = keptTags(source), panorama = keptTags(saved);
        if (!camera.equals(panorama))
          changed.append(name).append(" changed tags:\n").append(changes(camera, panorama));
        if (!Arrays.equals(makerNote(source), makerNote(saved)))
          changed.append(name).append(" changed its maker note\n");
        // The size tags that the camera's file has, and no others, with the saved sizes.
        String[] had = tags(source, NEW).split("\n");
        int[] savedSizes = {width, height, width, height};
        StringBuilder sizes = new StringBuilder();
        for (int tag = 0; tag < savedSizes.length; tag++)
          sizes.append(had[tag].equals("-") ? "-" : String.valueOf(savedSizes[tag])).append('\n');
        expect(tags(saved, NEW).equals(sizes + "6"), name + ": " + tags(saved, NEW));
        expect(thumbnailSize(saved, work).equals("160 120"), name + ": the thumbnail is " + thumbnailSize(saved, work));
        expect(Pictures.text(Pictures.output("exiftool", "-v", saved.toString())).contains("APP9 (43 bytes)"),
            name + ": no postview segment");
      }
      expect(changed.length() == 0, changed.toString());
    }
  }

  /** The camera's own tags as exiftool reads them, a line each, sorted: the IFDs may lie in another order. */
  private static String keptTags(Path file) throws Exception {
    List<String> command = new ArrayList<>(List.of("exiftool", "-n", "-s"));
    command.addAll(List.of(KEPT.split(" ")));
    command.add(file.toString());
    List<String> kept = new ArrayList<>();
    for (String line : Pictures.text(Pictures.output(command.toArray(new String[0]))).split("\n")) {
      if (!OWN.matcher(line).matches())
        kept.add(line);
    }
    java.util.Collections.sort(kept);
    return String.join("\n", kept);
  }

  /** The bytes of tag 37500 in the Exif IFD, or null. */
  private static byte[] makerNote(Path file) throws Exception {
    final int app1 = 0xFFE1, exifPointer = 34665, makerNote = 37500, entrySize = 12;
    byte[] bytes = Files.readAllBytes(file);
    ByteBuffer jpeg = ByteBuffer.wrap(bytes);
    for (int at = 2; at + 10 <= jpeg.limit(); at += 2 + (jpeg.getShort(at + 2) & 0xFFFF)) {
      boolean isExif = (jpeg.getShort(at) & 0xFFFF) == app1 && jpeg.getInt(at + 4) == 0x45786966; // "Exif"
      if (!isExif)
        continue;
      int start = at + 10;
      ByteBuffer tiff = ByteBuffer.wrap(bytes, start, (jpeg.getShort(at + 2) & 0xFFFF) - 8).slice();
      tiff.order(tiff.get(0) == 'I' ? ByteOrder.LITTLE_ENDIAN : ByteOrder.BIG_ENDIAN);
      int ifd = tiff.getInt(4);
      for (int tag : new int[] {exifPointer, makerNote}) {
        int found = -1;
        for (int entry = ifd + 2, end = entry + entrySize * (tiff.getShort(ifd) & 0xFFFF); entry < end;
             entry += entrySize) {
          if ((tiff.getShort(entry) & 0xFFFF) == tag)
            found = entry;
        }
        if (found < 0)
          return null;
        if (tag == exifPointer) {
          ifd = tiff.getInt(found + 8);
        } else {
          int count = tiff.getInt(found + 4), value = start + (count > 4 ? tiff.getInt(found + 8) : found + 8);
          return Arrays.copyOfRange(bytes, value, value + count);
        }
      }
    }
    return null;
  }

  /** The lines of one that the other lacks, marked - and +. */
  private static String changes(String before, String after) {
    List<String> lost = new ArrayList<>(List.of(before.split("\n"))),
                 gained = new ArrayList<>(List.of(after.split("\n")));
    List<String> kept = new ArrayList<>(lost);
    kept.retainAll(gained);
    lost.removeAll(kept);
    gained.removeAll(kept);
    StringBuilder changes = new StringBuilder();
    for (String line : lost) changes.append("- ").append(line).append('\n');
    for (String line : gained) changes.append("+ ").append(line).append('\n');
    return changes.length() > 0 ? changes.toString() : "the same tags in another order\n";
  }

  /** exiftool's values, one a line, with "-" for a tag that is not there. */
  private static String tags(Path file, String query) throws Exception {
    List<String> command = new ArrayList<>(List.of("exiftool", "-n", "-s3", "-f"));
    command.addAll(List.of(query.split(" ")));
    command.add(file.toString());
    return Pictures.text(Pictures.output(command.toArray(new String[0])));
  }

  private static String thumbnailSize(Path file, Path work) throws Exception {
    byte[] thumbnail = Pictures.output("exiftool", "-b", "-ThumbnailImage", file.toString());
    if (thumbnail == null || thumbnail.length == 0)
      return "missing";
    Path extracted = work.resolve("thumbnail.jpg");
    Files.write(extracted, thumbnail);
    Pictures.Grey grey = Pictures.decodeWithDjpeg(extracted);
    return grey.width + " " + grey.height;
  }

  /** The camera file without its EXIF data, or any other. */
  private static Path withoutExif(Path camera, Path work) throws Exception {
    Path bare = work.resolve("no-exif.jpg");
    Files.deleteIfExists(bare);
    expect(Pictures.output("exiftool", "-q", "-all=", "-o", bare.toString(), camera.toString()) != null,
        "exiftool could not remove the EXIF data");
    expect(keptTags(bare).isEmpty(), "exiftool left EXIF data: " + keptTags(bare));
    return bare;
  }

  /** The camera file with a description that takes its EXIF data to about 63 KB. */
  private static Path withLargeExif(Path camera, Path work) throws Exception {
    Path text = work.resolve("description.txt"), large = work.resolve("large-exif.jpg");
    Files.writeString(text, "panorama ".repeat(62000 / 9));
    Files.deleteIfExists(large);
    expect(Pictures.output("exiftool", "-q", "-o", large.toString(), "-ImageDescription<=" + text, camera.toString())
            != null,
        "exiftool could not enlarge the EXIF data");
    return large;
  }
}
