package tarvek.vistelo;

/**
 * What a capture is set up with. The natives read the fields by name: {@link TarvekVistelo#nativeCalcImageSize}
 * reads them all and writes the four image sizes, {@link TarvekVistelo#nativeInitialize} reads them all once; later
 * changes count for nothing. Sizes are in pixels, 1 to 32767, and odd ones are taken. In the two semi-planar formats
 * and {@code YUV422_YUYV}, though, give {@link #preview_width} and {@link #still_width} even: with an odd width the
 * engine reads each chroma row one byte shorter than the bridge lays it out (at the width rounded up to even), and the
 * colours shear from row to row. Odd heights work in every format, and {@link TarvekVistelo#nativeCalcImageSize} makes
 * the four image sizes even.
 */
public final class TarvekVisteloParam {
  /**
   * One of the {@code TarvekVistelo.DIRECTION_} values, 0 to 8, as seen in the mirrored frames: where the camera is to
   * move. An automatic one (0, 1, 8) is fixed by the sweep itself.
   */
  public int direction = TarvekVistelo.DIRECTION_HORIZONTAL;

  /** The size of a preview frame, as the camera delivers it: every frame has it. */
  public int preview_width;

  public int preview_height;

  /**
   * The size of a still image. Every still must have it: a JPEG of another size is cut or padded to it, and its
   * picture then no longer lies where its frame says.
   */
  public int still_width;

  public int still_height;

  /** 1 or more, at most {@code preview_width}: frame pixels to a pixel of the preview image. */
  public int preview_shrink_ratio = 4;

  /**
   * The preview image that the bitmaps show. {@link TarvekVistelo#nativeCalcImageSize} takes the length along the
   * sweep as an upper limit and writes both sides; {@link TarvekVistelo#nativeInitialize} allocates it at them.
   */
  public int preview_img_width;

  public int preview_img_height;

  /** The panorama, written by {@link TarvekVistelo#nativeCalcImageSize} as the preview image is. */
  public int dst_img_width;

  public int dst_img_height;

  /** The camera's diagonal field of view in degrees, above 0 and below 180; not the horizontal one. */
  public double angle_of_view_degree = 70;

  /**
   * 0, 90, 180 or 270: how far the picture that the user sees turns clockwise in the preview image and the panorama.
   * The saved file, mirrored back, shows the scene turned counter-clockwise by as much (see {@link TarvekVistelo}).
   */
  public int output_rotation;

  /**
   * Non-zero: the live frame is drawn over the stitched frames in the preview image, so that the bitmap follows the
   * camera; 0 shows the stitched frames alone.
   */
  public int draw_cur_image = 1;

  /**
   * 0 to 10: how far apart the engine stores frames, from 0.2 to 0.5 of a frame (0.2, 0.25, 0.3, 0.325 and on by
   * 0.025).
   */
  public int use_threshold = 6;

  /** One of the {@code TarvekVistelo.FORMAT_} names; frames, stills and both images have it. */
  public String format = TarvekVistelo.FORMAT_YVU420_SEMIPLANAR;
}
