package tarvek.vistelo.test;

import static tarvek.vistelo.test.Checks.expect;
import static tarvek.vistelo.test.Checks.expectCode;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import tarvek.example.PaintedScene;
import tarvek.example.PanoramaCapture;
import tarvek.example.PanoramaDemo;
import tarvek.vistelo.TarvekVistelo;

/** A panorama saved with the EXIF data of real camera files, as exiftool reads it. */
final class ExifChecks {
  private ExifChecks() {}

  /** Both byte orders, GPS data, a turned camera picture and a large maker note between them. */
  private static final String[] CAMERAS = {"apple-iphone-4.jpg", "samsung-gt-i9000-galaxy-s.jpg", "sony-dsc-hx5v-2.jpg",
      "oppo-r7-plus.jpg", "olympus-pen-e-p3.jpg"};

  private static final String KEPT = "-Make -Model -GPSLatitude -GPSLongitude -DateTimeOriginal -ImageDescription";
  private static final String NEW = "-IFD0:ImageWidth -IFD0:ImageHeight -ExifImageWidth -ExifImageHeight -Orientation";

  static void addTo(Checks checks, Path work) {
    checks.add("Exif.CameraDataSurvivesTheSave", () -> cameraDataSurvivesTheSave(work));
  }

  private static void cameraDataSurvivesTheSave(Path work) throws Exception {
    String data = System.getProperty("tarvek.test.data", "");
    Path cameras = Path.of(data.isEmpty() ? "/nonexistent" : data, "jpeg", "camera");
    if (!Files.isDirectory(cameras))
      throw new Checks.Skipped("no camera photographs at " + cameras);
    expect(Pictures.output("exiftool", "-ver") != null, "exiftool is missing");

    List<Path> sources = new ArrayList<>();
    for (String name : CAMERAS) sources.add(cameras.resolve(name));
    sources.add(withLargeExif(cameras.resolve(CAMERAS[0]), work));

    PanoramaCapture.Settings settings = CaptureChecks.smallSweep(TarvekVistelo.DIRECTION_LEFT, 0);
    PaintedScene scene = PanoramaDemo.paintedSweep(settings, 320, 240, 8);
    try (PanoramaCapture capture = new PanoramaCapture(scene, settings)) {
      capture.sweep(CaptureChecks.QUIET);
      capture.end();
      int[] clip = capture.clip();
      int width = (clip[2] - clip[0]) & ~1, height = (clip[3] - clip[1]) & ~1;
      Path saved = work.resolve("with-exif.jpg");
      for (Path source : sources) {
        String name = source.getFileName().toString();
        expectCode(TarvekVistelo.OK, capture.keepExif(Files.readAllBytes(source), CaptureChecks.QUIET), name);
        expectCode(TarvekVistelo.OK,
            TarvekVistelo.nativeSaveOutputJpeg(capture.handle(), saved.toString(), clip[0], clip[1], clip[2], clip[3],
                TarvekVistelo.ORIENTATION_TURNED_90),
            name);
        String camera = tags(source, KEPT), panorama = tags(saved, KEPT);
        expect(camera.equals(panorama), name + " lost tags:\n" + camera + "\nbecame\n" + panorama);
        String sizes = tags(source, "-IFD0:ImageWidth").equals("-") ? "-\n-\n" : width + "\n" + height + "\n";
        expect(tags(saved, NEW).equals(sizes + width + "\n" + height + "\n6"), name + ": " + tags(saved, NEW));
        expect(thumbnailSize(saved, work).equals("160 120"), name + ": the thumbnail is " + thumbnailSize(saved, work));
        expect(Pictures.text(Pictures.output("exiftool", "-v", saved.toString())).contains("APP9 (43 bytes)"),
            name + ": no postview segment");
      }
    }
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
