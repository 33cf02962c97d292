/*
 * Paints a cell's queued requests in order, with kernels picked by the weights, the position of
 * the corners and how much of the cell is already covered. A first walk over the queue draws
 * nothing and only finds where painting has to start; then the coverage mask is fetched and the
 * remaining requests are drawn one by one. The covered count ties these steps together: each
 * request is classified by the count that the one before it left. Once a cell is full, its own
 * mask gives way to one that the canvas shares out.
 */
#include "panorama/canvas/renderer.h"

#include <algorithm>

#include "foundation/memory/primitives.h"
#include "panorama/canvas/canvas.h"

namespace tvk {
namespace {

using Cell = tvk_Panorama4ImageCell;
using Request = tvk_Panorama4ImageCellRenderInfo;

// Three pixels in Q15. It keeps the right and lower neighbours of every sample inside the source, chroma included.
constexpr int32_t kSourceMargin = 3 * kQ15One;

bool isClear(const Request* request) { return !request || !request->planes[0]; }

template <typename Test>
bool allWeights(const Request& request, Test test) {
  return std::all_of(std::begin(request.weights), std::end(request.weights), test);
}

bool isInvisible(const Request& request) {
  return allWeights(request, [](int32_t weight) { return weight <= 0; });
}

// Four corners are enough: the rectangle is convex, so anything interpolated between positions
// inside it stays inside. With a right edge of 100, x must be below 97 pixels. The edges are
// 64-bit because 70000 * 32768 would overflow 32 bits.
bool cornersLieInsideSource(const Request& request) {
  const auto inside = [](int32_t position, int64_t first, int64_t end) {
    return position >= first * kQ15One && position < end * kQ15One - kSourceMargin;
  };
  const tvk_Rect& source = request.sourceRect;
  return std::all_of(std::begin(request.corners), std::end(request.corners), [&](tvk_Point corner) {
    return inside(corner.x, source.left, source.right) && inside(corner.y, source.top, source.bottom);
  });
}

// An empty cell has nothing to mix with, so a request for it counts as opaque at any weight. Equal
// weights are settled before invisible ones: on a full cell four zeros give kRenderUniformWeight,
// while 0, 0, -8, -8 give kRenderNothing.
RenderType weightingOf(const Request& request, int32_t coveredCount, int32_t cellArea) {
  if (coveredCount <= 0 || allWeights(request, [](int32_t weight) { return weight >= kOpaqueWeight; })) {
    return kRenderOpaque;
  }
  const int32_t first = request.weights[kCellTopLeft];
  if (allWeights(request, [first](int32_t weight) { return weight == first; })) {
    return first == kHalfWeight ? kRenderHalfWeight : kRenderUniformWeight;
  }
  return coveredCount == cellArea && isInvisible(request) ? kRenderNothing : kRenderVaryingWeight;
}

// The type that the request would have if the cell had that many covered pixels.
int32_t classify(const Cell& cell, int32_t coveredCount, const tvk_Panorama4Image& canvas, const Request* request) {
  if (isClear(request)) return kRenderClear;
  int32_t type = weightingOf(*request, coveredCount, canvas.cellArea);
  if (type == kRenderNothing) return type;

  const bool inside = cornersLieInsideSource(*request);
  const bool partlyCovered = coveredCount > 0 && coveredCount < canvas.cellArea;
  if (!inside) type |= kRenderCornerOutside;
  // An opaque request with a corner outside gives 8 | 4 = 12 if the cell has a mask, but 8 if it
  // has none, and the two get different kernels.
  if (cell.coverage && (!inside || partlyCovered)) type |= kRenderMasked;
  if (cell.validRect != tvk_Rect{0, 0, canvas.cellSize, canvas.cellSize}) type |= kRenderPartialCell;
  if (request->hasColorOffsets) type |= kRenderCorrected;
  return type;
}

struct KernelChoice {
  RenderKernel kernel;
  bool clipped;
};

// The type must not be negative. No listed case has kRenderPartialCell, so a partly valid cell
// gets a clipped blend kernel even for opaque weights.
KernelChoice chooseKernel(const tvk_Panorama4ImageFunc& kernels, int32_t type) {
  const bool corrected = type & kRenderCorrected;
  switch (type & ~kRenderCorrected) {
    case kRenderOpaque:
    case kRenderOpaque | kRenderMasked:
      return {corrected ? kernels.renderOpaqueCorrected : kernels.renderOpaque, false};
    case kRenderHalfWeight:
    case kRenderUniformWeight:
    case kRenderVaryingWeight: return {corrected ? kernels.renderBlendCorrected : kernels.renderBlend, false};
    case kRenderOpaque | kRenderMasked | kRenderCornerOutside:
      return {corrected ? kernels.renderOpaqueClippedCorrected : kernels.renderOpaqueClipped, true};
    default: return {corrected ? kernels.renderBlendClippedCorrected : kernels.renderBlendClipped, true};
  }
}

// The choice of mask rests on `coveredCount`: a full cell borrows the canvas's mask, any other
// gets a zeroed block of its own from the pool.
tvk_Result ensureCoverage(Cell& cell, tvk_Panorama4Image& canvas) {
  if (cell.coverage) return TVK_OK;
  if (cell.coveredCount == canvas.cellArea) {
    cell.coverage = canvas.fullCoverage;
    return TVK_OK;
  }
  cell.coverage = static_cast<uint8_t*>(tvk_Panorama4BlockAllocator_alloc(&canvas.maskPool));
  if (!cell.coverage) return TVK_OUT_OF_MEMORY;
  tvk_custom_memset(cell.coverage, 0, canvas.cellArea);
  return TVK_OK;
}

// The canvas's mask did not come from the pool for this cell and must not be freed into it, hence
// the comparison of addresses.
void shareFullCoverage(Cell& cell, tvk_Panorama4Image& canvas) {
  if (cell.coverage && cell.coverage != canvas.fullCoverage) {
    tvk_Panorama4BlockAllocator_free(&canvas.maskPool, cell.coverage);
  }
  cell.coverage = canvas.fullCoverage;
}

struct QueuePlan {
  const Request* start;  // whatever comes before it would be painted over
  bool drawsPixels;
};

// For opaque, half weight, opaque, half weight, with no flags set, the start is the third request
// and the first two are never drawn. Any flag, even kRenderCorrected, leaves the start where it
// was.
QueuePlan planQueue(const Cell& cell, const tvk_Panorama4Image& canvas) {
  constexpr int32_t kSomePixels = 1;
  QueuePlan plan = {cell.requests, false};
  int32_t expectedCount = cell.coveredCount;
  for (const Request* request = cell.requests; request; request = request->next) {
    const int32_t type = classify(cell, expectedCount, canvas, request);
    if (type == kRenderOpaque) plan.start = request;
    plan.drawsPixels |= type != kRenderClear;
    // One covered pixel stands for "neither empty nor full", so the next request is not called
    // opaque merely for lack of a background.
    expectedCount = type < 0 || (type & kRenderCornerOutside) ? kSomePixels : canvas.cellArea;
  }
  return plan;
}

}  // namespace
}  // namespace tvk

using namespace tvk;

// The answer holds for the present coverage; a queued request may get another type once those
// before it are drawn.
tvk_Result tvk_Panorama4Renderer_getRenderType(int32_t* type, const Cell* cell, const tvk_Panorama4Image* canvas,
                                               const Request* request) {
  *type = classify(*cell, cell->coveredCount, *canvas, request);
  return TVK_OK;
}

tvk_Result tvk_Panorama4Renderer_blend(Cell* cell, tvk_Panorama4Image* canvas, const Request* request,
                                       const tvk_Panorama4ImageFunc* kernels) {
  const int32_t type = classify(*cell, cell->coveredCount, *canvas, request);
  if (type == kRenderNothing || isEmpty(cell->validRect)) return TVK_OK;
  if (type == kRenderClear) return kernels->clearCell(cell, canvas->format);

  const auto [kernel, clipped] = chooseKernel(*kernels, type);
  // Tested before ensureCoverage, so that no mask is taken for a request that cannot be drawn.
  if (!kernel) return TVK_UNSUPPORTED;
  if (clipped && ensureCoverage(*cell, *canvas) != TVK_OK) return TVK_OUT_OF_MEMORY;

  const bool wasFull = cell->coveredCount == canvas->cellArea;
  const tvk_Result result = kernel(cell, canvas, request);
  // An unclipped kernel leaves no pixel of the cell uncovered; after a clipped one the count
  // stands as the kernel left it.
  if (!clipped) cell->coveredCount = canvas->cellArea;
  if (!wasFull && cell->coveredCount == canvas->cellArea) shareFullCoverage(*cell, *canvas);
  return result;
}

tvk_Result tvk_Panorama4Renderer_renderAll(Cell* cell, int32_t* requestCount, tvk_Panorama4Image* canvas,
                                           const tvk_Panorama4ImageFunc* kernels) {
  const QueuePlan plan = planQueue(*cell, *canvas);
  const bool needsCoverage = plan.drawsPixels && !isEmpty(cell->validRect);
  // This comes before any drawing, so a failure leaves both pixels and queue untouched.
  if (needsCoverage && ensureCoverage(*cell, *canvas) != TVK_OK) return TVK_OUT_OF_MEMORY;

  const auto isFull = [&] { return cell->coveredCount == canvas->cellArea; };
  tvk_Result result = TVK_OK;
  int32_t count = 0;
  for (const Request* request = plan.start; request; request = request->next, ++count) {
    // A skipped request still counts, since `continue` runs the loop's increment. This also
    // catches four equal weights of 0, which classify does not report as kRenderNothing.
    if (!isClear(request) && isFull() && isInvisible(*request)) continue;
    // A failed request does not stop the later ones; its code is merged into the result.
    result |= tvk_Panorama4Renderer_blend(cell, canvas, request, kernels);
  }
  if (requestCount) *requestCount = count;

  // Only now may the queue go, as the loop above follows its links.
  result |= tvk_Panorama4ImageCell_clearRenderInfo(cell, canvas);
  cell->renderState = isFull() ? CellRenderState::kFullyCovered : CellRenderState::kRendered;
  cell->flags |= kCellRendered;
  return result;
}

tvk_Result tvk_Panorama4RendererRenderAllArg_run(void* task) {
  const auto& [cell, requestCount, canvas, kernels] = *static_cast<tvk_Panorama4RendererRenderAllArg*>(task);
  return tvk_Panorama4Renderer_renderAll(cell, requestCount, canvas, kernels);
}
