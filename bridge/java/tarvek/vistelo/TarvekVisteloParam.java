package tarvek.vistelo;

/**
 * What a capture is set up with. The natives read the fields by name; sizes are in pixels and must be even for the
 * semi-planar formats.
 */
public final class TarvekVisteloParam {
  /** One of the {@code TarvekVistelo.DIRECTION_} values. */
  public int direction = TarvekVistelo.DIRECTION_HORIZONTAL;

  /** The size of a preview frame. */
  public int preview_width;

  public int preview_height;

  /** The size of a still image. */
  public int still_width;

  public int still_height;

  /** Frame pixels to a pixel of the preview image. */
  public int preview_shrink_ratio = 4;

  /** The preview image that the bitmaps show: an upper limit for nativeCalcImageSize, which writes the size. */
  public int preview_img_width;

  public int preview_img_height;

  /** The panorama: an upper limit for nativeCalcImageSize, which writes the size. */
  public int dst_img_width;

  public int dst_img_height;

  /** The camera's diagonal angle of view. */
  public double angle_of_view_degree = 70;

  /** 0, 90, 180 or 270: how the panorama is turned clockwise. */
  public int output_rotation;

  /** Non-zero: the live frame is drawn over the preview image. */
  public int draw_cur_image = 1;

  /** 0 to 10: from 0.2 to 0.5 of a frame between stored frames. */
  public int use_threshold = 6;

  /** One of the {@code TarvekVistelo.FORMAT_} names; frames, stills and both images have it. */
  public String format = TarvekVistelo.FORMAT_YVU420_SEMIPLANAR;
}
