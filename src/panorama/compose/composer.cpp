/*
 * Takes full stills through deformation, colour correction and seam masks, and draws them on the
 * canvas through warp meshes. Attaching a still feeds the stages that are switched on; it is then
 * either worked on and drawn at once or, if deferred, listed for a later output. Output copies the
 * window from the canvas, or in the in-place mode draws the listed stills with worker threads and
 * ends with stitchAll. Results are joined with |, so that one failing stage does not keep the next
 * from running. The manager must outlive the composer's use of it, and a successful init must come
 * before attach and output.
 */
#include "panorama/compose/composer.h"

#include "faces/finder.h"
#include "panorama/compose/scoped_objects.h"
#include "panorama/compose/still_mesh.h"

using namespace tvk;

namespace {

using Composer = tvk_Panorama4ImageMaker2;
using ScopedFinder = Scoped<tvk_FaceFinder, tvk_construct_FaceFinder, tvk_destruct_FaceFinder>;
using ScopedPool = Scoped<tvk_ParallelExecutor, tvk_construct_ParallelExecutor, tvk_destruct_ParallelExecutor>;

// Colours and seams are worked out on copies whose shorter side is at least this.
constexpr int32_t kReducedSide = 320;
// In pixels of the reduced copy: at a reduction scale of 9 a block covers 36 by 36 pixels of the
// still.
constexpr int32_t kColorBlockSize = 4;

constexpr int32_t kFaceAccuracy = 3;
// A face's square grows by a tenth of its side all round.
constexpr double kFaceReach = 1.1;

constexpr int32_t kMaxWorkers = 4;
constexpr int32_t kTaskQueueCapacity = 1024;

// Each of the three stages counts as a fifth of the work, and drawing as the other two.
constexpr int32_t kStageProgress = 6552;
// The last report is therefore 3 * 6552 + 13104 = 32760, within the limit of 32767 that the
// callback is promised.
constexpr int32_t kDrawingProgress = 2 * kStageProgress;

// Stills longer than this may use canvas cells of the larger size.
constexpr int32_t kLongStillSide = 2048;
constexpr int32_t kLargeCellSide = 64, kSmallCellSide = 32;

// The longer side decides, and the limit itself still counts as short: 2048 gives 32, 2049 gives
// 64.
int32_t largestCellFor(int32_t width, int32_t height) {
  return std::max(width, height) > kLongStillSide ? kLargeCellSide : kSmallCellSide;
}

// Relies on the size, format, angle and cell size that init has already stored. In the copied mode
// it ends once the stitcher is set up; in place it goes on to tie the canvas to the output image.
tvk_Result initCanvas(Composer& composer) {
  tvk_Panorama4Stitcher& stitcher = composer.stitcher;
  // Init may be called again, so the cell clip of an earlier in-place init is cleared before it
  // can limit a canvas with another layout.
  stitcher.sourceRect = stitcher.countingRect = stitcher.cellClip = {};
  stitcher.shrinkRatio = composer.shrinkRatio;
  tvk_Result result =
      tvk_Panorama4Image_init(&composer.canvas, composer.cellSize, composer.format, composer.outputMode);
  if (result != TVK_OK) return result;
  result = tvk_Panorama4Stitcher_init(&stitcher, composer.projectionType, &composer.canvas, composer.width,
                                      composer.height, composer.angleOfView, composer.renderPolicy, composer.weightMode,
                                      composer.samplingMode);
  if (result != TVK_OK || composer.outputMode == kOutputCopied) return result;

  // Drawing goes straight into this image, so it must be set by now and have the stills' own
  // format.
  const tvk_Image* image = composer.window.image;
  if (!image || image->format != composer.format) return TVK_BAD_ARGUMENT;
  const tvk_Point origin = composer.window.origin();
  // The clip counts in cells, so it has to wait until the canvas has been initialised with its
  // cell size.
  stitcher.cellClip = cellsUnder(*image, origin, composer.canvas.cellShift);
  return tvk_Panorama4Image_setOutputImage(&composer.canvas, image, origin.x, origin.y, true);
}

// Looks for faces in the full still, not in the reduced copy, so the rectangles are in still
// pixels. Both the seam stage and the deformer are told of them, under the still's id.
tvk_Result protectFaces(Composer& composer, int32_t id, const tvk_Image& still) {
  ScopedFinder finder(composer.env);
  tvk_Result result = finder.constructed | tvk_FaceFinder_init(&finder, still.width, still.height);
  if (result != TVK_OK) return result;
  tvk_FaceFinder_setAccuracy(&finder, kFaceAccuracy);
  // A failed detection does not end the call: its result is kept, and whatever faces the finder
  // still reports are used. The count starts at zero in case it reports none.
  result = tvk_FaceFinder_detect(&finder, &still);

  int32_t count = 0;
  tvk_FaceFinder_getFaceNum(&finder, &count);
  for (int32_t index = 0; index < count; ++index) {
    tvk_FaceFinderFace face;
    if (tvk_FaceFinder_getFace(&finder, index, &face) != TVK_OK) continue;
    // The face's x and y are taken as its upper left corner. A face of side 100 at x = 200 gives
    // before = -10 and after = 110, so the rectangle runs from about 190 to 310.
    const double before = (1 - kFaceReach) * face.size, after = kFaceReach * face.size;
    const tvk_Panorama4SolidRect rect = {truncateToInt32(face.x + before), truncateToInt32(face.y + before),
                                         truncateToInt32(face.x + after), truncateToInt32(face.y + after)};
    result |= tvk_Panorama4BlendMaskMaker_addSolidRect(&composer.blendMaskMaker, id, &rect);
    result |= tvk_Panorama4Deformer_addSolidRect(&composer.deformer, id, &rect);
  }
  return result;
}

// Makes the copy on which colours and seams are worked out. The composer's list owns it.
tvk_Result reduce(Composer& composer, const tvk_Image& still, tvk_Image& copy) {
  // The scale was made a whole number by init, so the cast loses nothing. Stills of 4000 by 3000
  // have factor 9 and a copy of 444 by 333, the remainders being cut off.
  const auto factor = static_cast<int32_t>(composer.reductionScale);
  tvk_construct_Image(&copy, composer.env);
  tvk_Result result = tvk_Image_init(&copy, still.width / factor, still.height / factor, nullptr, kYuv444Yuv);
  if (result == TVK_OK) result = composer.stitcher.kernels.shrinkToYuv444(&copy, &still, factor);
  if (result == TVK_OK) result = tvk_ArrayList_add(&composer.reducedCopies, &copy);
  // Once listed, the pixels are released by memClear. A copy that did not get into the list has no
  // other owner and must go here.
  if (result != TVK_OK) releaseImage(copy);
  return result;
}

// The deformer gets the full still, while the colour and seam stages share the pixels of one
// reduced copy. That sharing is how a colour correction of the copy reaches the seams.
tvk_Result addToStages(Composer& composer, int32_t id, const tvk_Image& still) {
  tvk_Result result = TVK_OK;
  if (composer.flags & kComposeDeformed) result |= tvk_Panorama4Deformer_addImage(&composer.deformer, id, &still);

  tvk_Image copy;
  // Without a copy the colour and seam stages do not learn of this still, and its faces are not
  // looked for, though the deformer may already have it. Later steps therefore look stills up by
  // id and not by a common index.
  if (const tvk_Result failure = reduce(composer, still, copy)) return result | failure;
  if (composer.flags & kComposeColorCorrected)
    result |= tvk_Panorama4ColorCorrector_addImage(&composer.colorCorrector, id, &copy);
  if (composer.flags & kComposeWithSeams) {
    result |= tvk_Panorama4BlendMaskMaker_addImage(&composer.blendMaskMaker, id, &copy);
    result |= protectFaces(composer, id, still);
  }
  return result;
}

tvk_Result runDeformation(Composer& composer) {
  return composer.flags & kComposeDeformed ? tvk_Panorama4Deformer_calcDeform(&composer.deformer) : TVK_OK;
}

// `settledId`, if any, is about to be drawn, so that its colours must not move again.
tvk_Result runColorCorrection(Composer& composer, tvk_ParallelExecutor* pool,
                              std::optional<int32_t> settledId = std::nullopt) {
  if (!(composer.flags & kComposeColorCorrected)) return TVK_OK;
  tvk_Panorama4ColorCorrector& corrector = composer.colorCorrector;
  // The pool is only lent for the calculation. It lives on the stack of outputInPlace, so a
  // pointer left behind would outlast it.
  corrector.pool = pool;
  tvk_Result result = tvk_Panorama4ColorCorrector_calc(&corrector);
  corrector.pool = nullptr;
  for (int32_t index = 0; index < corrector.entries.count; ++index) {
    // An empty settledId equals no id, so nothing is fixed then. A still that this stage never
    // received is simply not found.
    if (elementAt<ColorEntry>(corrector.entries, index).id == settledId)
      result |= tvk_Panorama4ColorCorrector_setStatus(&corrector, index, true);
  }
  return result;
}

// Lends the pool for the length of the calculation, as the colour stage does.
tvk_Result runSeams(Composer& composer, tvk_ParallelExecutor* pool) {
  if (!(composer.flags & kComposeWithSeams)) return TVK_OK;
  composer.blendMaskMaker.pool = pool;
  const tvk_Result result = tvk_Panorama4BlendMaskMaker_calc(&composer.blendMaskMaker);
  composer.blendMaskMaker.pool = nullptr;
  return result;
}

void report(const Composer& composer, int32_t progress) {
  if (composer.progress) composer.progress(composer.progressUser, progress);
}

// Colours come before seams because fixing the settled still also corrects its reduced copy, and
// the seams are then worked out on the corrected pixels. Progress is reported even after a
// failure.
tvk_Result runStages(Composer& composer, std::optional<int32_t> settledId, tvk_ParallelExecutor* pool) {
  tvk_Result result = runDeformation(composer);
  report(composer, kStageProgress);
  result |= runColorCorrection(composer, pool, settledId);
  report(composer, 2 * kStageProgress);
  result |= runSeams(composer, pool);
  report(composer, 3 * kStageProgress);
  return result;
}

// A still whose deformed mesh cannot be made is drawn without one.
tvk_Result draw(Composer& composer, int32_t id, const tvk_Image& still, tvk_ParallelExecutor* pool) {
  ScopedMesh mesh(composer.env);
  const tvk_Result deformed = composer.flags & kComposeDeformed
                                  ? _tvk_Panorama4ImageMaker2_makeDeformedWarpMesh(composer, id, mesh)
                                  : TVK_UNSUPPORTED;
  // Any reason but lack of memory, such as the TVK_UNSUPPORTED of a stage that is switched off, is
  // forgotten here, since the plain mesh takes over.
  const tvk_Result skipped = onlyOutOfMemory(deformed);
  if (const tvk_Result result = deformed == TVK_OK ? TVK_OK : makePlainMesh(composer, id, mesh))
    return skipped | result;

  // Both stay null when their stage is switched off, and the stitcher is then called without them.
  const tvk_Image *colorMaps = nullptr, *blendMask = nullptr;
  if (composer.flags & kComposeColorCorrected)
    tvk_Panorama4ColorCorrector_getColorCorrectMap(&composer.colorCorrector, &colorMaps, id);
  if (composer.flags & kComposeWithSeams) {
    tvk_Panorama4BlendMaskMaker_getMask(&composer.blendMaskMaker, &blendMask, id);
    composer.stitcher.solidAreas = solidAreasOf(composer.blendMaskMaker, id);
  }
  tvk_Result result =
      tvk_Panorama4Stitcher_stitch2(&composer.stitcher, &mesh, &still, blendMask, colorMaps, true, pool);
  // Set only when seams are on, so it is taken back here; otherwise a still drawn later without
  // seams would inherit these areas.
  composer.stitcher.solidAreas = nullptr;
  // Queued tasks may still be reading the mesh, which is destructed on return, so they are waited
  // for first.
  result |= tvk_ParallelExecutor_join(pool);
  return skipped | result;
}

// With four stills the first report is 19656 + 13104 / 4 = 22932 and the last 32760. The product
// is taken in 64 bits because it would pass the int32 range beyond some 163,000 stills.
tvk_Result drawDeferred(Composer& composer, int32_t index, tvk_ParallelExecutor* pool) {
  const tvk_Result result = draw(composer, elementAt<int32_t>(composer.stillIds, index),
                                 *elementAt<const tvk_Image*>(composer.stills, index), pool);
  report(composer,
         3 * kStageProgress + static_cast<int32_t>(int64_t{index + 1} * kDrawingProgress / composer.stills.count));
  return result;
}

// Goes by id, since a stage lacks the stills that came while it was switched off or had no memory.
template <typename Entry>
void holdBack(const tvk_ArrayList& entries, const tvk_ArrayList& enabled, std::span<const int32_t> due,
              std::span<const int32_t> later) {
  for (int32_t index = 0; index < entries.count; ++index) {
    const auto isAmong = [id = elementAt<Entry>(entries, index).id](std::span<const int32_t> ids) {
      return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // A still in neither list, such as one that attach drew at once, stays enabled. An id that is
    // in both counts as due.
    elementAt<int32_t>(enabled, index) = isAmong(due) || !isAmong(later);
  }
}

// With four stills and a count of 2, the first two are worked on and the last two held back. A
// count of all the stills leaves none to hold back, which is how drawNextStill undoes its own
// call.
void enableFirstStills(Composer& composer, int32_t count) {
  const auto ids = elements<const int32_t>(composer.stillIds);
  holdBack<DeformerEntry>(composer.deformer.entries, composer.deformer.enabled, ids.first(count), ids.subspan(count));
  holdBack<BlendMaskEntry>(composer.blendMaskMaker.entries, composer.blendMaskMaker.enabled, ids.first(count),
                           ids.subspan(count));
}

// The later stills have a say in this one's shape and colours, but are not worked on themselves.
tvk_Result drawNextStill(Composer& composer, tvk_ParallelExecutor* pool) {
  if (composer.nextStill >= composer.stills.count) return TVK_OK;
  // Moved on before anything can fail, so a still that gives an error is not tried again by the
  // next output.
  const int32_t index = composer.nextStill++;
  composer.deformer.flags |= kCompareWithLaterStills;
  enableFirstStills(composer, index + 1);
  const tvk_Result result = runStages(composer, elementAt<int32_t>(composer.stillIds, index), pool);
  // The switches outlast this call, so the later stills are enabled again for whatever runs the
  // stages next.
  enableFirstStills(composer, composer.stills.count);
  return result | drawDeferred(composer, index, pool);
}

// The stages run once over all the stills, so the first is drawn with shapes, colours and seams
// that already take the last into account. No still is fixed, and nextStill stays where it is:
// another such output draws the whole list again.
tvk_Result drawAllStills(Composer& composer, tvk_ParallelExecutor* pool) {
  tvk_Result result = runStages(composer, std::nullopt, pool);
  for (int32_t index = 0; index < composer.stills.count; ++index) result |= drawDeferred(composer, index, pool);
  return result;
}

tvk_Result outputInPlace(Composer& composer) {
  ScopedPool workers(composer.env);
  // Failing to start the workers is not an error: the stages and the stitcher then get a null
  // pool, just as they do from attach.
  tvk_ParallelExecutor* pool =
      tvk_ParallelExecutor_init(&workers, kMaxWorkers, kTaskQueueCapacity) == TVK_OK ? &workers : nullptr;

  tvk_Result result = TVK_OK;
  // The progressive flag wins if both are set. With neither, attach has done the drawing and only
  // stitchAll is left.
  if (composer.flags & kComposeProgressive) {
    result = drawNextStill(composer, pool);
  } else if (composer.flags & kComposeDeferred) {
    result = drawAllStills(composer, pool);
  }
  result |= tvk_Panorama4Stitcher_stitchAll(&composer.stitcher);
  if (result != TVK_OK) dropUndrawnRequests(composer.canvas);
  return result;
}

}  // namespace

tvk_Result tvk_construct_Panorama4ImageMaker2(Composer* composer, tvk_Environment* env) {
  *composer = {.env = env,
               .shrinkRatio = 1,
               .cellSize = kAutomaticCellSize,
               .flags = kComposeDeformed | kComposeColorCorrected | kComposeWithSeams};
  // The | operator does not stop at a failure, so each part is constructed whatever the others
  // return, and destruct can go through them all.
  return tvk_construct_Panorama4Image(&composer->canvas, env) |
         tvk_construct_Panorama4Stitcher(&composer->stitcher, env) |
         tvk_construct_Panorama4Deformer(&composer->deformer, env) |
         tvk_construct_Panorama4ColorCorrector(&composer->colorCorrector, env) |
         tvk_construct_Panorama4BlendMaskMaker(&composer->blendMaskMaker, env) |
         // A list of pointers to the stills.
         // NOLINTNEXTLINE(bugprone-sizeof-expression)
         tvk_construct_ArrayList(&composer->stills, env, sizeof(const tvk_Image*)) |
         tvk_construct_ArrayList(&composer->stillIds, env, sizeof(int32_t)) |
         tvk_construct_ArrayList(&composer->reducedCopies, env, sizeof(tvk_Image));
}

tvk_Result tvk_destruct_Panorama4ImageMaker2(Composer* composer) {
  // The reduced copies belong to the list and not to a part destructed below, so they are released
  // first. The stills, the manager and the output image are the owner's and are left alone.
  tvk_Result result = tvk_Panorama4ImageMaker2_memClear(composer);
  result |= tvk_destruct_Panorama4Image(&composer->canvas) | tvk_destruct_Panorama4Stitcher(&composer->stitcher) |
            tvk_destruct_Panorama4Deformer(&composer->deformer) |
            tvk_destruct_Panorama4ColorCorrector(&composer->colorCorrector) |
            tvk_destruct_Panorama4BlendMaskMaker(&composer->blendMaskMaker);
  *composer = {};
  return result;
}

tvk_Result tvk_Panorama4ImageMaker2_init(Composer* composer, tvk_Panorama4CorrespondenceManager* manager, int32_t width,
                                         int32_t height, int32_t format, double angleOfView, int32_t projectionType) {
  // Copies made at the former scale would not fit the new one, so a repeated init starts without
  // stills.
  tvk_Panorama4ImageMaker2_memClear(composer);
  composer->width = width;
  composer->height = height;
  composer->format = format;
  composer->angleOfView = angleOfView;
  composer->projectionType = projectionType;
  // An integer division, and at least 1: a shorter side of 3000 gives 9, and one of 480 gives 1, a
  // copy at full size. The stages get the same value, so that their scale agrees with the copies.
  composer->reductionScale = std::max(std::min(width, height) / kReducedSide, 1);
  composer->colorCorrector.blockSize = kColorBlockSize;
  // The choice replaces the setting itself, so a later init keeps this cell size unless the owner
  // writes a negative one again.
  if (composer->cellSize < 0)
    composer->cellSize = automaticCellSize(width, height, composer->shrinkRatio, largestCellFor(width, height));

  // C++ leaves the order of these calls open, so none of them may depend on another; what they
  // share has been stored above. Of the deformer's failures only lack of memory makes init fail.
  const tvk_Result result =
      initCanvas(*composer) | onlyOutOfMemory(tvk_Panorama4Deformer_init(&composer->deformer, manager)) |
      tvk_Panorama4ColorCorrector_init(&composer->colorCorrector, manager, composer->reductionScale) |
      tvk_Panorama4BlendMaskMaker_init(&composer->blendMaskMaker, manager, composer->reductionScale);
  composer->manager = result == TVK_OK ? manager : nullptr;
  return result;
}

tvk_Result tvk_Panorama4ImageMaker2_memClear(Composer* composer) {
  // These two hold views of the reduced copies.
  tvk_Result result = tvk_Panorama4ColorCorrector_memClear(&composer->colorCorrector) |
                      tvk_Panorama4BlendMaskMaker_memClear(&composer->blendMaskMaker);
  // Clearing the list would forget the image records without releasing their pixels.
  for (tvk_Image& copy : elements<tvk_Image>(composer->reducedCopies)) releaseImage(copy);
  for (tvk_ArrayList* list : {&composer->stills, &composer->stillIds, &composer->reducedCopies})
    result |= tvk_ArrayList_clear(list);
  // An index into the stills, so it has to go back to zero together with them.
  composer->nextStill = 0;
  return result | tvk_Panorama4Deformer_memClear(&composer->deformer);
}

tvk_Result tvk_Panorama4ImageMaker2_clear(Composer*) { return TVK_OK; }

tvk_Result tvk_Panorama4ImageMaker2_reflesh(Composer*) { return TVK_OK; }

// In the in-place mode init passes the image on to the canvas, so a new one set here takes effect
// there only after another init.
tvk_Result tvk_Panorama4ImageMaker2_setOutputImage(Composer* composer, tvk_Image* image) {
  composer->window.image = image;
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageMaker2_setOutputParam(Composer* composer, const tvk_Rect* dstRect,
                                                   const tvk_Rect* canvasRect) {
  composer->window.setRects(dstRect, canvasRect);
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageMaker2_attach(Composer* composer, int32_t id, const tvk_Image* still) {
  if (!composer->manager) return TVK_BAD_STATE;
  if (still->format != composer->format) return TVK_UNSUPPORTED;

  // A stage that cannot take the still for a reason other than memory is passed over without an
  // error, and the still goes on.
  tvk_Result result = onlyOutOfMemory(addToStages(*composer, id, *still));
  // Only the pointer is kept, not the record. The two lists must stay in step, since one index is
  // used for both.
  if (composer->flags & kComposeDeferred) return result | addToBoth(composer->stills, &still, composer->stillIds, &id);

  // The stages run over the stills attached so far, but only the new one is drawn. Their failures
  // are returned without preventing the drawing.
  result |= runDeformation(*composer);
  result |= runColorCorrection(*composer, nullptr);
  result |= runSeams(*composer, nullptr);
  return result | draw(*composer, id, *still, nullptr);
}

tvk_Result tvk_Panorama4ImageMaker2_output(Composer* composer) {
  if (!composer->manager) return TVK_BAD_STATE;
  return composer->outputMode == kOutputCopied ? composer->window.copyFrom(composer->canvas) : outputInPlace(*composer);
}

tvk_Result tvk_Panorama4ImageMaker2_getBoundingRect(Composer* composer, tvk_Rect* rect) {
  return composer->window.measure(composer->canvas, tvk_Panorama4Image_getBoundingRect, rect);
}

tvk_Result tvk_Panorama4ImageMaker2_getClippingRect(Composer* composer, tvk_Rect* rect) {
  return composer->window.measure(composer->canvas, tvk_Panorama4Image_getClippingRect, rect);
}

tvk_Result tvk_Panorama4ImageMaker2_getPImageBoundingRect(Composer* composer, tvk_Rect* rect) {
  return tvk_Panorama4Image_getBoundingRect(&composer->canvas, rect);
}

tvk_Result tvk_Panorama4ImageMaker2_getPImageClippingRect(Composer* composer, tvk_Rect* rect) {
  return tvk_Panorama4Image_getClippingRect(&composer->canvas, rect);
}

// Compares addresses, not contents. Since nextStill does not pass the number of stills and is
// reset with them, the subspan is within range, and empty once the last has been drawn.
bool tvk::awaitsDrawing(const Composer& composer, const tvk_Image* still) {
  const auto waiting = elements<const tvk_Image*>(composer.stills).subspan(composer.nextStill);
  return std::find(waiting.begin(), waiting.end(), still) != waiting.end();
}
