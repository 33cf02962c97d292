package tarvek.vistelo;

import java.nio.ByteBuffer;

/**
 * Direct buffers over native memory, for the JPEG data that the natives read in place. Any thread; a buffer is the
 * caller's until it is freed.
 */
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

  /**
   * Frees a buffer from {@link #allocateBuffer}, which must not be used afterwards.
   *
   * @return {@link TarvekVistelo#OK}, or {@link TarvekVistelo#BAD_ARGUMENT}, freeing nothing, for null, a buffer
   *     freed already, a slice of one, or a buffer that this class did not hand out
   */
  public static native int freeBuffer(ByteBuffer buffer);
}
