import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;

/**
 * Checks that the Java runtime it runs in is a 32-bit x86 one and that JNI works there: arrays, direct buffers and
 * strings cross into a library built for the same width, and its temporary folder can be listed. Prints one line and
 * exits 0 when all holds.
 */
public final class Probe {
  private static native int pointerBits();

  private static native int sum(int[] values);

  /** Writes the buffer's capacity into each of its bytes. */
  private static native void fill(ByteBuffer buffer);

  private static native String greet(String name);

  /** The number of entries in a new temporary folder that holds one file. */
  private static String listedEntries() {
    try {
      Path folder = Files.createTempDirectory("probe");
      Path file = Files.createFile(folder.resolve("entry"));
      try (Stream<Path> entries = Files.list(folder)) {
        return Long.toString(entries.count());
      } finally {
        Files.delete(file);
        Files.delete(folder);
      }
    } catch (IOException | java.io.UncheckedIOException failure) {
      return failure.toString();
    }
  }

  public static void main(String[] args) {
    System.load(args[0]);
    int[] values = new int[1000];
    long expected = 0;
    for (int i = 0; i < values.length; i++) {
      values[i] = i * 7919 - 3000000;
      expected += values[i];
    }
    ByteBuffer buffer = ByteBuffer.allocateDirect(37);
    fill(buffer);
    boolean filled = true;
    for (int i = 0; i < buffer.capacity(); i++) filled &= buffer.get(i) == 37;

    String[][] checks = {
        {"data model", System.getProperty("sun.arch.data.model"), "32"},
        {"architecture", System.getProperty("os.arch"), "i386"},
        {"native pointer bits", Integer.toString(pointerBits()), "32"},
        {"array sum", Integer.toString(sum(values)), Long.toString(expected)},
        {"direct buffer", Boolean.toString(filled), "true"},
        {"string", greet("x86"), "hello, x86"},
        {"temporary folder", listedEntries(), "1"},
    };
    int failures = 0;
    for (String[] check : checks) {
      if (!check[1].equals(check[2])) {
        System.err.println(check[0] + ": got " + check[1] + ", expected " + check[2]);
        failures++;
      }
    }
    if (failures > 0)
      System.exit(1);
    System.out.println("32-bit JVM " + System.getProperty("java.vm.version") + " loads 32-bit JNI code");
  }
}
