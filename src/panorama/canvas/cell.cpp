#include "panorama/canvas/cell.h"

#include <utility>

#include "panorama/canvas/canvas.h"

namespace {

using Request = tvk_Panorama4ImageCellRenderInfo;

// Puts a copy of the request in front of the one that `link` holds.
tvk_Result insertRequest(Request*& link, tvk_Panorama4Image& canvas, const Request* request) {
  auto* copy = static_cast<Request*>(tvk_Panorama4BlockAllocator_alloc(&canvas.requestPool));
  if (!copy) return TVK_OUT_OF_MEMORY;
  *copy = request ? *request : Request{};
  copy->next = std::exchange(link, copy);
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_Panorama4ImageCell_init(tvk_Panorama4ImageCell* cell, int32_t column, int32_t row) {
  *cell = {.column = column, .row = row, .validRect = {0, 0, -1, -1}};
  tvk::forgetDrawing(*cell);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageCell_allocateImage(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas) {
  uint8_t* pixels = tvk::allocate<uint8_t>(canvas->env, canvas->cellBlockBytes);
  if (!pixels || tvk_Panorama4ImageCell_pushFrontRenderInfo(cell, canvas, nullptr) != TVK_OK) {
    tvk::release(canvas->env, pixels);
    return TVK_OUT_OF_MEMORY;
  }
  cell->validRect = {0, 0, canvas->cellSize, canvas->cellSize};
  for (size_t plane = 0; plane < std::size(cell->planes); ++plane) {
    cell->planes[plane] = pixels;
    cell->strides[plane] = canvas->cellStrides[plane];
    pixels += canvas->cellPlaneBytes[plane];
  }
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageCell_pushRenderInfo(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas,
                                                 const Request* request) {
  Request** tail = &cell->requests;
  while (*tail) tail = &(*tail)->next;
  return insertRequest(*tail, *canvas, request);
}

tvk_Result tvk_Panorama4ImageCell_pushFrontRenderInfo(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas,
                                                      const Request* request) {
  return insertRequest(cell->requests, *canvas, request);
}

tvk_Result tvk_Panorama4ImageCell_clearRenderInfo(tvk_Panorama4ImageCell* cell, tvk_Panorama4Image* canvas) {
  while (cell->requests) {
    tvk_Panorama4BlockAllocator_free(&canvas->requestPool, std::exchange(cell->requests, cell->requests->next));
  }
  return TVK_OK;
}

namespace tvk {

void forgetDrawing(tvk_Panorama4ImageCell& cell) {
  cell.coveredCount = 0;
  cell.coverage = nullptr;
  cell.flags = 0;
  cell.requests = nullptr;
  for (tvk_Point& position : cell.cornerPositions) position = {kNoCornerPosition, kNoCornerPosition};
}

tvk_Result pointCellAt(tvk_Panorama4ImageCell& cell, const tvk_Panorama4ImageFunc& kernels, const tvk_Image& image,
                       const tvk_Rect& area) {
  const tvk_Rect inside = intersection(area, boundsOf(image));
  cell.validRect = {inside.left - area.left, inside.top - area.top, inside.right - area.left, inside.bottom - area.top};
  for (size_t plane = 0; plane < std::size(cell.strides); ++plane) cell.strides[plane] = image.planes[plane].pitch;
  return kernels.getPixelAddress(cell.planes, &image, area.left, area.top);
}

tvk_Result clearImageArea(const tvk_Panorama4ImageFunc& kernels, tvk_Image& image, const tvk_Rect& area) {
  const tvk_Rect inside = intersection(area, boundsOf(image));
  if (isEmpty(inside)) return TVK_OK;
  tvk_Panorama4ImageCell window{};
  tvk_Result result = pointCellAt(window, kernels, image, inside);
  result |= kernels.clearCell(&window, image.format);

  // A window from an odd column takes its first pixel for the even one of a pair, so with an odd width it holds one
  // pair fewer than the area has odd columns. That pair, under the area's last column and the one before it, is
  // cleared through a window whose luma goes to a spare pair of bytes, which keeps the pixel left of a one-column area.
  int32_t unit = 0, channelCounts[3] = {};
  kernels.getPlaneInfo(&unit, channelCounts);
  const bool lumaPlane = channelCounts[0] == 1;
  if (!lumaPlane || !(inside.left & 1) || !(width(inside) & 1)) return result;
  uint8_t spareLuma[2];
  result |= pointCellAt(window, kernels, image, {inside.right - 2, inside.top, inside.right, inside.bottom});
  window.planes[0] = spareLuma;
  window.strides[0] = 0;
  return result | kernels.clearCell(&window, image.format);
}

}  // namespace tvk
