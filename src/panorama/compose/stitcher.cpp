/*
 * Spreads images over the cells of a canvas. stitch places an image by a motion and stitch2 by a
 * mesh; each wraps its placement in a source type and hands it to Stitching, which maps the
 * corners of the cells and adds a render request to each cell that the image touches. The render
 * policy then decides whether the cell is drawn at once, queued for stitchPartial, only marked as
 * covered, or left for stitchAll. Nothing works until init has succeeded, because that is what
 * sets the canvas.
 */
#include "panorama/compose/stitcher.h"

#include "foundation/threads/spin.h"
#include "panorama/canvas/renderer.h"
#include "panorama/compose/cell_grid.h"
#include "panorama/compose/placement.h"

using namespace tvk;

namespace {

using Stitcher = tvk_Panorama4Stitcher;
using Cell = tvk_Panorama4ImageCell;
using Request = tvk_Panorama4ImageCellRenderInfo;

constexpr int32_t kNodesPerChunk = 128;
// Keeps well within the queue of the composer's pool.
constexpr int32_t kMaxUnjoinedTasks = 769;
// Canvas pixels beyond this have no Q15 position.
constexpr int32_t kCanvasReach = INT32_MAX >> kQ15Shift;

tvk_Result renderCell(const Stitcher& stitcher, Cell& cell, int32_t* requestCount = nullptr) {
  return tvk_Panorama4Renderer_renderAll(&cell, requestCount, stitcher.canvas, &stitcher.kernels);
}

// The node is taken first, so that a cell is not marked as pending when memory runs out. A cell
// may be queued again while it waits; renderPending skips the entry that finds no requests left.
// Nodes are not given back one by one but together in memClear.
tvk_Result addToPending(Stitcher& stitcher, Cell& cell) {
  auto* node = static_cast<PendingCell*>(tvk_Panorama4BlockAllocator_alloc(&stitcher.nodePool));
  if (!node) return TVK_OUT_OF_MEMORY;
  cell.flags |= kCellPending;
  PendingCell*& head =
      cell.renderState == CellRenderState::kFullyCovered ? stitcher.pendingFullyCovered : stitcher.pendingPartlyCovered;
  *node = {&cell, head};
  head = node;
  return TVK_OK;
}

// Marks the cell as full without drawing it, if a request other than a clearing one has all its
// corners inside. One such request is enough. The requests are then given back.
tvk_Result recordCoverage(const Stitcher& stitcher, Cell& cell) {
  for (const Request* request = cell.requests; request; request = request->next) {
    int32_t type;
    tvk_Panorama4Renderer_getRenderType(&type, &cell, stitcher.canvas, request);
    if (type != kRenderClear && !(type & kRenderCornerOutside)) cell.coveredCount = stitcher.canvas->cellArea;
  }
  return tvk_Panorama4ImageCell_clearRenderInfo(&cell, stitcher.canvas);
}

// The cells under an area of the canvas, and one more on every side.
tvk_Rect cellsAround(const Stitcher& stitcher, const tvk_Rect& pixels) {
  // Cut to the range in which a grid position times the Q15 unit still fits 32 bits. An area
  // wholly beyond it gives no cells.
  const tvk_Rect area = intersection(pixels, grown({}, kCanvasReach));
  if (area.left > area.right || area.top > area.bottom) return {};
  const int32_t size = stitcher.canvas->cellSize;
  // Division truncates towards zero, which would lose cells at negative positions. The added terms
  // make it err outwards: with cells of 16 and a left edge of -17, -17 / 16 would be -1, but (-17
  // + 1 - 16) / 16 is -2, the column that holds the pixel.
  const tvk_Rect cells = grown({(area.left + 1 - size) / size, (area.top + 1 - size) / size,
                                (area.right + size - 1) / size, (area.bottom + size - 1) / size},
                               1);
  // An empty clip means no clip.
  return isEmpty(stitcher.cellClip) ? cells : intersection(cells, stitcher.cellClip);
}

// An image placed by a motion: it competes for each corner with the image that holds it.
class ProjectedImage {
 public:
  // The centre is kept in Q15 pixels of the full image: a width of 640 gives 320 * 32768. The
  // placement works on the reduced frame, so the centre is divided by the shrink ratio on its way
  // to the canvas. The full turn is the circumference of the sphere in whole pixels, as Q15. The
  // placement is held by reference and must outlive this object.
  ProjectedImage(const Stitcher& stitcher, const Placement& placement)
      : stitcher_(stitcher),
        placement_(placement),
        centreInImage_{saturateToInt32(int64_t{stitcher.width} * kQ15Half),
                       saturateToInt32(int64_t{stitcher.height} * kQ15Half)},
        centreOnCanvas_(
            placement.toCanvas(centreInImage_.x / stitcher.shrinkRatio, centreInImage_.y / stitcher.shrinkRatio)),
        fullTurn_(
            int64_t{truncateToInt32(kTwoPi * focalLength(stitcher.width, stitcher.height, stitcher.angleOfView))} *
            kQ15One) {}

  tvk_Point map(int32_t x, int32_t y) const { return placement_.toImage(x, y, stitcher_.shrinkRatio); }

  static bool canDraw(const CellQuad&) { return true; }

  // Gives the calculator the corner's offset from the image centre, once in the image and once on
  // the canvas. The claim goes in by value as the holder's offset and by pointer as the place for
  // the winner's. It stays in the cell, so the weights depend on which images were stitched
  // before. Corners run left to right, then top to bottom.
  void weigh(Request& request, Cell& cell) const {
    for (int32_t corner = 0; corner < kCellCornerCount; ++corner) {
      const tvk_Point inImage = request.corners[corner];
      tvk_Point& claim = cell.cornerPositions[corner];
      tvk_Panorama4AlphaValueCalculator_calc(
          &stitcher_.weights, &request.weights[corner], &claim, saturateToInt32(int64_t{inImage.x} - centreInImage_.x),
          saturateToInt32(int64_t{inImage.y} - centreInImage_.y),
          shortestOffset(cell.column + corner % 2, centreOnCanvas_.x),
          shortestOffset(cell.row + corner / 2, centreOnCanvas_.y), claim.x, claim.y);
    }
  }

 private:
  // From the centre to a grid line in Q15, the other way round the sphere if that is shorter.
  int32_t shortestOffset(int64_t gridLine, int32_t centre) const {
    // With a full turn of 3000 pixels, a grid line at 2900 and a centre at 100, the direct offset
    // is 2800, but the other way round it is -200, and that is returned. The sums need 64 bits.
    const int64_t direct = gridLine * stitcher_.canvas->cellSize * kQ15One - centre;
    return saturateToInt32(std::min({direct, direct - fullTurn_, direct + fullTurn_},
                                    [](int64_t a, int64_t b) { return std::abs(a) < std::abs(b); }));
  }

  const Stitcher& stitcher_;
  const Placement& placement_;
  tvk_Point centreInImage_;
  tvk_Point centreOnCanvas_;
  int64_t fullTurn_;
};

// An image placed by a mesh: its weights and colours are looked up in maps.
struct WarpedImage {
  const tvk_Panorama4WarpMesh& mesh;
  // Its pixels are not read here. Its size sets the scale by which positions are turned into
  // positions in the smaller maps.
  const tvk_Image& image;
  const tvk_Image* blendMask;
  // Null, or an array of kColorChannelCount images with int32_t values.
  const tvk_Image* colorMaps;
  std::span<const SolidArea> solidAreas;
  int32_t shrinkRatio;

  // The mesh holds positions in the reduced still with kMeshShift fractional bits. One
  // multiplication brings them both to full size and to Q15.
  tvk_Point map(int32_t x, int32_t y) const {
    const auto position = lookUp(mesh, x, y);
    return position ? magnified(*position, int64_t{shrinkRatio} << (kQ15Shift - kMeshShift)) : kUnmappedPoint;
  }

  // A single unmapped corner rules the cell out, since nothing can be interpolated towards a point
  // that does not exist.
  static bool canDraw(const CellQuad& quad) {
    return std::find(quad.begin(), quad.end(), kUnmappedPoint) == quad.end();
  }

  // The cell is not consulted: these weights come from the maps alone, without a contest for the
  // corners, and do not depend on earlier images. Without a mask each corner gets the half weight.
  void weigh(Request& request, Cell&) const {
    request.hasColorOffsets = colorMaps != nullptr;
    for (int32_t corner = 0; corner < kCellCornerCount; ++corner) {
      const tvk_Point position = request.corners[corner];
      request.weights[corner] = blendMask ? sample<uint8_t>(*blendMask, position) : kHalfWeight;
      for (int32_t channel = 0; colorMaps && channel < kColorChannelCount; ++channel) {
        request.colorOffsets[corner][channel] = sample<int32_t>(colorMaps[channel], position);
      }
    }
    // Comes after the mask was sampled, because it overrides those weights.
    if (const std::optional<int32_t> weight = solidWeight(request.corners))
      std::fill(std::begin(request.weights), std::end(request.weights), *weight);
  }

  // The weights between the corners are interpolated, so that a cell with differing ones would blend inside an area
  // that must come out of one still. The pixels of a cell lie inside the box of its corners, with a pixel to spare.
  std::optional<int32_t> solidWeight(const tvk_Point (&corners)[kCellCornerCount]) const {
    if (solidAreas.empty()) return std::nullopt;
    const auto [left, right] = std::minmax({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    const auto [top, bottom] = std::minmax({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    // Whole pixels with an exclusive end. Corners from x = 100.5 to 131.25 give 100 to 132. An
    // area that begins at 132 still counts, because it is grown by one, and one that begins at 133
    // does not.
    const tvk_Rect box = {left >> kQ15Shift, top >> kQ15Shift, (right >> kQ15Shift) + 1, (bottom >> kQ15Shift) + 1};
    std::optional<int32_t> weight;
    for (const SolidArea& area : solidAreas) {
      if (isEmpty(intersection(grown(area.pixels, 1), box))) continue;
      // If a cell reaches into several areas, the smallest weight wins, whatever their order in
      // the list.
      weight = std::min(weight.value_or(area.weight), area.weight);
    }
    return weight;
  }

  // Scales a Q15 position in the still to the nearest lower entry of the map: pixel 1000 of 4000
  // falls on 1000 * 250 / 4000 = 62 in a map 250 wide. The clamp is needed because a cell is drawn
  // even when some of its corners lie outside the still.
  template <typename Sample>
  Sample sample(const tvk_Image& values, tvk_Point position) const {
    const auto nearest = [](int32_t at, int64_t mapSide, int32_t imageSide) {
      return static_cast<int32_t>(std::clamp<int64_t>((at >> kQ15Shift) * mapSide / imageSide, 0, mapSide - 1));
    };
    return values.planes[0].row<Sample>(
        nearest(position.y, values.height, image.height))[nearest(position.x, values.width, image.width)];
  }
};

// One call of stitch or stitch2. `Source` is ProjectedImage or WarpedImage.
template <typename Source>
class Stitching {
 public:
  // One request serves the whole call. What depends on the image is set here, and coverCell
  // overwrites corners and weights for each cell.
  Stitching(Stitcher& stitcher, const Source& source, const tvk_Image* image, bool commit, tvk_ParallelExecutor* pool)
      : stitcher_(stitcher),
        canvas_(*stitcher.canvas),
        source_(source),
        request_(requestFor(image, stitcher.sourceRect)),
        commit_(commit),
        pool_(pool) {}

  tvk_Result cover(const tvk_Rect& canvasPixels) {
    const int32_t size = canvas_.cellSize;
    const tvk_Result result = walkGrid(
        stitcher_.env, cellsAround(stitcher_, canvasPixels),
        [&](int32_t column, int32_t row) { return source_.map(column * size, row * size); },
        [&](const GridRow& row) { return coverRow(row); });
    // A failure can leave requests that no later step would draw under this policy. With a pool
    // the cells are left alone, since workers may still be busy with them, and under the other
    // policies waiting requests are normal.
    if (result != TVK_OK && stitcher_.renderPolicy == kRenderAtOnce && !pool_) dropUndrawnRequests(canvas_);
    return result;
  }

 private:
  tvk_Result coverRow(const GridRow& grid) {
    // Held until the row is done, so cells are looked up and given requests under the row's lock.
    const LockedRow row(canvas_, grid.firstColumn, grid.index, true);
    if (!row) return row.status == CellStatus::kPoolExhausted ? TVK_OUT_OF_MEMORY : row.result;

    for (int32_t column = grid.firstColumn; column < grid.endColumn; ++column) {
      const CellQuad quad = grid.quad(column);
      // One corner inside the source is enough to draw a cell; the renderer deals with the part
      // outside.
      if (cornersInside(quad, stitcher_.sourceRect) == 0 || !source_.canDraw(quad)) continue;

      Cell* cell;
      CellStatus status;
      tvk_Panorama4ImageCellIterator_seek(row.get(), column);
      if (const tvk_Result result = tvk_Panorama4ImageCellIterator_getCell(row.get(), &cell, &status, &canvas_, true))
        return result;
      if (status == CellStatus::kPoolExhausted) return TVK_OUT_OF_MEMORY;

      const bool wasInside = cell && cell->flags & kCellInsideSource;
      // Counts cells that no image has covered with all four corners so far. A cell that was just
      // partly covered is therefore counted again by the next image. This has to come before
      // coverCell, which sets the flag. Without commit the flag stays unset, so a trial run tells
      // how much an image would add.
      if (!wasInside && cornersInside(quad, stitcher_.countingRect) > 0) ++stitcher_.newlyCoveredCells;
      if (const tvk_Result result = cell ? coverCell(*cell, quad) : TVK_OK) return result;
    }
    return TVK_OK;
  }

  tvk_Result coverCell(Cell& cell, const CellQuad& quad) {
    // Without commit the image leaves no request. Under kRenderAtOnce the requests that the cell
    // already has are still drawn.
    if (!commit_) return stitcher_.renderPolicy == kRenderAtOnce ? renderCell(stitcher_, cell) : TVK_OK;

    if (cornersInside(quad, stitcher_.sourceRect) == kCellCornerCount) cell.flags |= kCellInsideSource;
    std::copy(quad.begin(), quad.end(), request_.corners);
    source_.weigh(request_, cell);
    if (const tvk_Result result = tvk_Panorama4ImageCell_pushRenderInfo(&cell, &canvas_, &request_)) return result;

    switch (stitcher_.renderPolicy) {
      case kRenderAtOnce: return pool_ ? renderOnPool(cell) : renderCell(stitcher_, cell);
      case kRenderLater: return addToPending(stitcher_, cell);
      case kRecordCoverageOnly: return recordCoverage(stitcher_, cell);
      default: return TVK_OK;
    }
  }

  // From here on the cell is a worker's. One that the pool cannot take is rendered on the spot.
  tvk_Result renderOnPool(Cell& cell) {
    // Waits for the workers before the queue could overflow. The last tasks of a call are not
    // joined here, so whoever passes a pool must join it before the canvas or the image is touched
    // or released.
    if (unjoinedTasks_ == kMaxUnjoinedTasks) {
      unjoinedTasks_ = 0;
      if (const tvk_Result result = tvk_ParallelExecutor_join(pool_)) return result;
    }
    ++unjoinedTasks_;
    tvk_Panorama4RendererRenderAllArg task = {&cell, nullptr, &canvas_, &stitcher_.kernels};
    const bool forked =
        tvk_ParallelExecutor_fork(pool_, tvk_Panorama4RendererRenderAllArg_run, &task, sizeof task) == TVK_OK;
    return forked ? TVK_OK : renderCell(stitcher_, cell);
  }

  Stitcher& stitcher_;
  tvk_Panorama4Image& canvas_;
  const Source& source_;
  Request request_;
  bool commit_;
  tvk_ParallelExecutor* pool_;
  int32_t unjoinedTasks_ = 0;
};

// The canvas is null until init has succeeded. A null image passes, which stitch permits and
// stitch2 rules out beforehand. The format has to match, since the kernels were chosen for the
// canvas format.
tvk_Result checkImage(const Stitcher& stitcher, const tvk_Image* image) {
  if (!stitcher.canvas) return TVK_BAD_STATE;
  return !image || (image->format == stitcher.canvas->format && !isEmpty(boundsOf(*image))) ? TVK_OK : TVK_BAD_ARGUMENT;
}

// An empty map counts as absent. Sampling it would clamp to the range from 0 to -1.
const tvk_Image* unlessEmpty(const tvk_Image* map) { return map && !isEmpty(boundsOf(*map)) ? map : nullptr; }

// A negative budget means no limit, and 0 stops. A cell is always drawn whole, so it may overrun
// the budget: with 5 left and 8 requests drawn, the maximum makes it 0, where -3 would have lifted
// the limit. The reference carries what is left over to the next list.
tvk_Result renderPending(const Stitcher& stitcher, PendingCell*& head, int32_t& budget) {
  while (head && budget != 0) {
    Cell& cell = *std::exchange(head, head->next)->cell;
    if (!cell.requests) continue;
    int32_t rendered = 0;
    if (const tvk_Result result = renderCell(stitcher, cell, &rendered)) return result;
    if (budget > 0) budget = std::max(budget - rendered, 0);
  }
  return TVK_OK;
}

}  // namespace

tvk_Result tvk_construct_Panorama4Stitcher(Stitcher* stitcher, tvk_Environment* env) {
  *stitcher = {.env = env};
  // Joined by | and not ||, so that both are constructed even if one fails, and destruct finds
  // both in a defined state.
  return tvk_construct_Panorama4BlockAllocator(&stitcher->nodePool, env) |
         tvk_construct_Panorama4AlphaValueCalculator(&stitcher->weights, env);
}

tvk_Result tvk_destruct_Panorama4Stitcher(Stitcher* stitcher) {
  const tvk_Result result = tvk_destruct_Panorama4BlockAllocator(&stitcher->nodePool) |
                            tvk_destruct_Panorama4AlphaValueCalculator(&stitcher->weights);
  *stitcher = {};
  return result;
}

// Reads settings that were written to the stitcher before: shrink ratio and rectangles. An empty
// rectangle becomes the full image, while one that is set stays, also if an earlier init filled it
// in. The canvas must have its kernels already.
tvk_Result tvk_Panorama4Stitcher_init(Stitcher* stitcher, int32_t projectionType, tvk_Panorama4Image* canvas,
                                      int32_t width, int32_t height, double angleOfView, int32_t renderPolicy,
                                      int32_t weightMode, int32_t samplingMode) {
  tvk_Result result = tvk_Panorama4Stitcher_memClear(stitcher);
  stitcher->projectionType = projectionType;
  stitcher->width = width;
  stitcher->height = height;
  stitcher->angleOfView = angleOfView;
  stitcher->renderPolicy = renderPolicy;
  stitcher->shrinkRatio = std::max(stitcher->shrinkRatio, 1);
  for (tvk_Rect* rect : {&stitcher->sourceRect, &stitcher->countingRect}) {
    if (isEmpty(*rect)) *rect = {0, 0, width, height};
  }

  result |= canvas->kernels ? tvk_Panorama4ImageFunc_getFuncTable(&stitcher->kernels, canvas->format, samplingMode)
                            : TVK_BAD_STATE;
  result |=
      tvk_Panorama4BlockAllocator_init(&stitcher->nodePool, sizeof(PendingCell), kNodesPerChunk, kUnlimitedChunks);
  result |= tvk_Panorama4AlphaValueCalculator_init(&stitcher->weights, width, height, weightMode);
  // Set last and only on success, so that after a failed init the other calls return
  // TVK_BAD_STATE.
  stitcher->canvas = result == TVK_OK ? canvas : nullptr;
  return result;
}

// The list heads point into the pool, so they are reset along with it. The cells keep their
// requests, and stitchAll can still draw them.
tvk_Result tvk_Panorama4Stitcher_memClear(Stitcher* stitcher) {
  stitcher->pendingPartlyCovered = stitcher->pendingFullyCovered = nullptr;
  return tvk_Panorama4BlockAllocator_freeAll(&stitcher->nodePool);
}

tvk_Result tvk_Panorama4Stitcher_clear(Stitcher* stitcher) { return tvk_Panorama4Stitcher_memClear(stitcher); }

tvk_Result tvk_Panorama4Stitcher_stitch(Stitcher* stitcher, const tvk_Image* image, const tvk_Mvec8Real* motion,
                                        int32_t commit) {
  stitcher->newlyCoveredCells = 0;
  if (const tvk_Result result = checkImage(*stitcher, image)) return result;
  const Placement placement(*stitcher, *motion);
  if (placement.result() != TVK_OK) return placement.result();
  tvk_Rect area;
  // The area is found from the reduced source, the scale on which the placement works.
  if (const tvk_Result result = placement.findBoundary(placement.reducedSource(), area)) return result;

  const ProjectedImage source(*stitcher, placement);
  return Stitching(*stitcher, source, image, commit, nullptr).cover(area);
}

tvk_Result tvk_Panorama4Stitcher_stitch2(Stitcher* stitcher, const tvk_Panorama4WarpMesh* mesh, const tvk_Image* image,
                                         const tvk_Image* blendMask, const tvk_Image* colorMaps, int32_t commit,
                                         tvk_ParallelExecutor* pool) {
  stitcher->newlyCoveredCells = 0;
  // A null image is refused before anything else, because WarpedImage takes a reference to it.
  if (const tvk_Result result = image ? checkImage(*stitcher, image) : TVK_BAD_ARGUMENT) return result;
  const tvk_Image* mask = unlessEmpty(blendMask);
  // Solid areas matter only together with a mask. Without one all weights are equal anyway, and no
  // seam was followed.
  const auto solidAreas =
      mask && stitcher->solidAreas ? elements<const SolidArea>(*stitcher->solidAreas) : std::span<const SolidArea>();
  const WarpedImage source = {*mesh, *image, mask, unlessEmpty(colorMaps), solidAreas, stitcher->shrinkRatio};
  return Stitching(*stitcher, source, image, commit, pool).cover(mesh->rect);
}

// Draws what the cells still hold, whatever the policy. It stops at the first failure, and the
// cells after that keep their requests.
tvk_Result tvk_Panorama4Stitcher_stitchAll(Stitcher* stitcher) {
  if (!stitcher->canvas) return TVK_BAD_STATE;
  const tvk_Rect cells = stitcher->canvas->cellBounds;
  for (int32_t rowIndex = cells.top; rowIndex < cells.bottom; ++rowIndex) {
    const LockedRow row(*stitcher->canvas, cells.left, rowIndex, false);
    // TVK_BAD_STATE is added so that a row that could not be had is never reported as TVK_OK.
    if (!row) return row.result | TVK_BAD_STATE;
    for (int32_t column = cells.left; column < cells.right; ++column) {
      Cell* cell = row.find(column);
      if (const tvk_Result result = cell ? renderCell(*stitcher, *cell) : TVK_OK) return result;
    }
  }
  return TVK_OK;
}

// Holds the canvas lock until the budget is spent or both lists are empty. Partly covered cells
// come first, so that a small budget goes to the places where gaps may show. Under kRenderAtOnce
// nothing is ever queued.
tvk_Result tvk_Panorama4Stitcher_stitchPartial(Stitcher* stitcher, int32_t budget) {
  if (!stitcher->canvas) return TVK_BAD_STATE;
  const SpinGuard guard(stitcher->canvas->lock);
  if (stitcher->renderPolicy == kRenderAtOnce) return TVK_OK;
  if (const tvk_Result result = renderPending(*stitcher, stitcher->pendingPartlyCovered, budget)) return result;
  return renderPending(*stitcher, stitcher->pendingFullyCovered, budget);
}

// Resets just the state, not the pixels. Pending cells are left out, as they are still to be
// drawn.
tvk_Result tvk_Panorama4Stitcher_clearDust(Stitcher* stitcher) {
  if (!stitcher->canvas) return TVK_BAD_STATE;
  forEachCell(*stitcher->canvas, [](Cell& cell) {
    if (!(cell.flags & kCellPending)) cell.renderState = CellRenderState::kNeverRendered;
  });
  return TVK_OK;
}

void tvk::dropUndrawnRequests(tvk_Panorama4Image& canvas) {
  forEachCell(canvas, [&](Cell& cell) {
    // A new cell must still be cleared. That request takes the place of one just given back, so it cannot fail.
    const bool awaitsClearing = cell.requests && !cell.requests->planes[0];
    // The question above had to be answered first, since this gives back the very request it looks
    // at.
    tvk_Panorama4ImageCell_clearRenderInfo(&cell, &canvas);
    if (awaitsClearing) tvk_Panorama4ImageCell_pushRenderInfo(&cell, &canvas, nullptr);
  });
}
