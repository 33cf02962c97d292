/*
 * Borrows the image's plane pointers without copying pixels, and leaves the request's corners,
 * weights, colour offsets and link as they were.
 */
#include "panorama/canvas/render_request.h"

tvk_Result tvk_Panorama4ImageCellRenderInfo_initImage(tvk_Panorama4ImageCellRenderInfo* request,
                                                      const tvk_Image* image) {
  for (size_t plane = 0; plane < std::size(image->planes); ++plane) {
    request->planes[plane] = image->planes[plane].data;
    request->pitches[plane] = image->planes[plane].pitch;
  }
  request->sourceRect = tvk::boundsOf(*image);
  return TVK_OK;
}
