package tarvek.vistelo;

import java.nio.ByteBuffer;

/** Direct buffers over native memory, for still images that the natives read in place. */
public final class NativeMemoryAllocator {
  static {
    try {
      Class.forName("tarvek.vistelo.TarvekVistelo"); // loads the library
    } catch (ClassNotFoundException missing) {
      throw new ExceptionInInitializerError(missing);
    }
  }

  private NativeMemoryAllocator() {}

  /** A direct buffer of {@code size} bytes, not zeroed; null when there is no memory or the size is not positive. */
  public static native ByteBuffer allocateBuffer(int size);

  /** Frees a buffer from {@link #allocateBuffer}, which must not be used afterwards. Returns 0. */
  public static native int freeBuffer(ByteBuffer buffer);
}
