package tarvek.vistelo.test;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Pattern;

/** A small runner: named checks, a filter, and one closing line that counts them. */
final class Checks {
  interface Body {
    void run() throws Exception;
  }

  /** A check that cannot run here, such as one that needs photographs that are absent. */
  static final class Skipped extends RuntimeException {
    private static final long serialVersionUID = 1;

    Skipped(String reason) {
      super(reason);
    }
  }

  private final List<String> names = new ArrayList<>();
  private final List<Body> bodies = new ArrayList<>();

  void add(String name, Body body) {
    names.add(name);
    bodies.add(body);
  }

  /** Runs the checks whose names match `only` (all when it is null); returns whether none failed. */
  boolean run(String only) {
    Pattern filter = only == null ? null : Pattern.compile(only);
    int passed = 0, failed = 0, skipped = 0;
    for (int index = 0; index < names.size(); index++) {
      String name = names.get(index);
      if (filter != null && !filter.matcher(name).find())
        continue;
      long start = System.nanoTime();
      try {
        bodies.get(index).run();
        passed++;
        System.out.printf("PASS %s (%d ms)%n", name, (System.nanoTime() - start) / 1000000);
      } catch (Skipped skip) {
        skipped++;
        System.out.printf("SKIP %s: %s%n", name, skip.getMessage());
      } catch (Throwable failure) {
        failed++;
        System.out.printf("FAIL %s: %s%n", name, failure);
        for (StackTraceElement frame : failure.getStackTrace()) {
          if (frame.getClassName().startsWith("tarvek."))
            System.out.println("    at " + frame);
        }
      }
    }
    System.out.printf("%d passed, %d failed, %d skipped%n", passed, failed, skipped);
    return failed == 0 && passed + skipped > 0;
  }

  static void expect(boolean condition, String what) {
    if (!condition)
      throw new AssertionError(what);
  }

  static void expectCode(int expected, int actual, String what) {
    if (expected != actual) {
      throw new AssertionError(String.format("%s: 0x%08X, not 0x%08X", what, actual, expected));
    }
  }
}
