/*
 * Keeps a pyramid of each still, measures how it moves against its overlapping neighbours, and
 * turns the disagreement with their canvas positions into a warp mesh.
 * tvk_Panorama4Deformer_addImage stores the levels; tvk_Panorama4Deformer_calcDeform then walks
 * the stills in the order they were added, first linking and tracking neighbours, then filling the
 * mesh node by node from their pulls. The one estimator is shared, so stored levels are lent to it
 * for a scope at a time. Later stills read the meshes of earlier ones, which makes the order part
 * of the result. The manager must be initialised first, as its size is copied.
 */
#include "panorama/compose/deformer.h"

#include <bit>
#include <cstdio>

#include "foundation/math/raw_double.h"
#include "foundation/memory/scratch.h"
#include "motion/tracker/stored_levels.h"
#include "panorama/compose/mesh_fill.h"
#include "panorama/compose/scoped_objects.h"

using namespace tvk;

namespace {

using Deformer = tvk_Panorama4Deformer;

constexpr double kMinOverlap = 0.1;
// Below this, a point lies too close to the neighbour's horizon for its prediction to mean anything.
constexpr double kMinDepth = 0.1;
// What the neighbours leave of this weight holds a point in its place.
constexpr double kMinTotalWeight = 0.5;
constexpr int32_t kMaxDisplacement = 4096;

// One neighbour's say in where the points of a still belong.
struct Pull {
  // Where the measurement agrees with the canvas, placedBack undoes measured, so residual is the
  // identity and a point stays where it is.
  tvk_Mvec8Real measured;    // to the neighbour
  tvk_Mvec8Real placedBack;  // from the neighbour, as the two lie on the canvas
  tvk_Mvec8Real residual;    // the one after the other
  tvk_PointReal midpoint;    // between the two centres
  tvk_PointReal normal;      // toward the neighbour
  double reach;              // the shorter side, times the normal's length
  const DeformerEntry* neighbour;

  // One half on the bisector between the centres, growing toward the neighbour. One that is still to be deformed will
  // come half of the way itself.
  double weightAt(tvk_Point point) const {
    // The normal's length cancels out, so the weight is 0.5 plus the distance past the bisector,
    // counted in shorter sides. With a shorter side of 240, a point 60 pixels past it gets 0.75
    // and one 120 pixels before it gets 0. Coinciding centres give a reach of 0 and a weight of
    // 0.5 everywhere.
    const double along = (point.x - midpoint.x) * normal.x + (point.y - midpoint.y) * normal.y;
    const double weight = std::max((reach > 0 ? along / reach : 0) + 0.5, 0.0);
    return neighbour->status == kNotDeformed ? weight * 0.5 : weight;
  }

  tvk_Point predict(tvk_Point point) const {
    // A neighbour without a mesh contributes by its motions alone. Otherwise the point goes into
    // the neighbour, through its mesh and back, so that the still follows a neighbour that is
    // already bent. Where the mesh has no answer, the neighbour's pixel counts as unmoved.
    if (neighbour->mesh.cols == 0) return mapPixel(residual, point);
    const tvk_Point inNeighbour = mapPixel(measured, point);
    return mapPixel(placedBack, lookUp(neighbour->mesh, inNeighbour).value_or(inNeighbour));
  }
};

// The pull points into the entries list, so it must not be kept across a change of that list.
Pull makePull(const Deformer& deformer, const DeformerEntry& still, const Neighbour& link) {
  Pull pull = {.measured = link.motion, .neighbour = findStill<DeformerEntry>(deformer.entries, link.id)};
  // Every link names a still of the same deformer, and stills are only ever cleared all together.
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
  pull.placedBack = inverse(product(pull.neighbour->motion, inverse(still.motion)));
  pull.residual = product(pull.placedBack, pull.measured);

  const tvk_Point centre = {deformer.width / 2, deformer.height / 2};
  const tvk_Point other = mapPixel(pull.placedBack, centre);
  const auto halfway = [](int64_t a, int64_t b) { return static_cast<int32_t>((a + b) / 2); };
  pull.midpoint = {double(halfway(centre.x, other.x)), double(halfway(centre.y, other.y))};
  pull.normal = {2 * (double(other.x) - centre.x), 2 * (double(other.y) - centre.y)};
  pull.reach =
      std::min(deformer.width, deformer.height) * tvk_RawDouble_sqrt(square(pull.normal.x) + square(pull.normal.y));
  return pull;
}

MappedPoint _tvk_Panorama4Deformer_meshNode(std::span<const Pull> pulls, tvk_Point point) {
  double sumX = 0, sumY = 0, total = 0;
  const auto add = [&](tvk_Point position, double weight) {
    sumX += weight * position.x;
    sumY += weight * position.y;
    total += weight;
  };
  for (const Pull& pull : pulls) {
    const double weight = pull.weightAt(point);
    if (weight > 0 && depthOf(pull.residual, point.x, point.y) >= kMinDepth) add(pull.predict(point), weight);
  }
  // Weak pulls move a point only part of the way. A single pull of weight 0.2 that puts x = 100 at
  // 110 is joined by the point itself with 0.3, which gives (22 + 30) / 0.5 = 104. Without any
  // pull the point stays, and the division below still has a total above zero.
  if (total < kMinTotalWeight) {
    add(point, kMinTotalWeight - total);
    total = kMinTotalWeight;
  }

  const tvk_Point node = {truncateToInt32(sumX / total), truncateToInt32(sumY / total)};
  // A node that moves 4096 pixels or more along either axis becomes invalid. The differences are
  // taken in 64 bits, since a node far out could overflow an int32.
  const int64_t displacement = std::max(std::abs(int64_t{node.x} - point.x), std::abs(int64_t{node.y} - point.y));
  return displacement < kMaxDisplacement ? MappedPoint(node) : std::nullopt;
}

// The pulls are prepared once and shared by all nodes. Neighbours are taken as they are now, not
// as they were when measured, so a call after tvk_Panorama4Deformer_calcDeform can give other
// nodes than the mesh built during it.
tvk_Result fillWithDeformation(const Deformer& deformer, const DeformerEntry& still, tvk_Panorama4WarpMesh& mesh) {
  int32_t count = 0;
  for (const Neighbour* link = still.neighbours; link; link = link->next) ++count;
  const Scratch<Pull> pulls(deformer.env, count);
  if (!pulls) return TVK_OUT_OF_MEMORY;
  Pull* pull = pulls.data();
  for (const Neighbour* link = still.neighbours; link; link = link->next) *pull++ = makePull(deformer, still, *link);

  return fillMesh(mesh, [&](tvk_Point point) { return _tvk_Panorama4Deformer_meshNode(pulls.span(), point); });
}

// The estimator's base is the still. Where tracking fails, the neighbour pulls with the motion known before.
tvk_Result measurePair(Deformer& deformer, DeformerEntry& still, const DeformerEntry& other) {
  Neighbour* link = allocate<Neighbour>(deformer.env);
  if (!link) return TVK_OUT_OF_MEMORY;
  *link = {other.id, other.status, kIdentityMotion, still.neighbours};
  // The link joins the list before any tracking, so a pair that cannot be tracked still pulls. Its
  // motion is the identity until the manager fills in what it knows.
  still.neighbours = link;
  tvk_Panorama4CorrespondenceManager_getMvec(deformer.manager, &link->motion, still.id, other.id);

  tvk_BlockTracker& estimator = deformer.estimator;
  // The other still's levels serve as the tracker's current pyramid until this function returns,
  // which is why no image is passed below.
  const BorrowedLevels current(estimator.currentLevels, other.levels);
  int32_t failure = 0;
  tvk_Result result = tvk_BlockTracker_setState(&estimator, nullptr, &link->motion);
  result |= tvk_BlockTracker_addImage(&estimator, nullptr);
  result |= tvk_BlockTracker_getFailureCode(&estimator, &failure);
  // A failure code alone returns TVK_OK: the pair is then not reported to the manager, and
  // link->motion keeps the earlier estimate.
  if (result != TVK_OK || failure != 0) return result;

  tvk_BlockTracker_outputMvecReal(&estimator, &link->motion);
  return tvk_Panorama4CorrespondenceManager_addCorrespondence(deformer.manager, still.id, other.id, &link->motion);
}

tvk_Result measureNeighbours(Deformer& deformer, DeformerEntry& still, std::span<const DeformerEntry> candidates) {
  const BorrowedLevels base(deformer.estimator.baseLevels, still.levels);
  bool hasBase = false;
  tvk_Result result = TVK_OK;
  for (const DeformerEntry& other : candidates) {
    if (&other == &still || !overlapsAtLeast(*deformer.manager, still.id, other.id, kMinOverlap)) continue;
    // The base is the same for all pairs, so it is set once, when the first overlapping neighbour
    // turns up. A still without such neighbours skips the work.
    if (!std::exchange(hasBase, true)) {
      if (const tvk_Result failure = tvk_BlockTracker_setBaseImage(&deformer.estimator, nullptr)) return failure;
    }
    // Results are gathered, so one failed pair does not keep the others from being measured.
    result |= measurePair(deformer, still, other);
  }
  return result;
}

// The mesh reaches a whole still beyond each edge, since the neighbours look their own points up in it.
tvk_Result buildMesh(const Deformer& deformer, DeformerEntry& still) {
  constexpr int32_t kNodesPerSide = 32, kFinestStep = 32, kCoarsestStep = 256;
  const int32_t side = std::max(deformer.width, deformer.height);
  const tvk_Rect area = grown({0, 0, deformer.width, deformer.height}, side);
  // Aims at 32 steps along the longer side, within the two limits: 4000 / 32 = 125 becomes 128,
  // while 320 / 32 = 10 is raised to 32. Both limits are powers of two, so rounding up cannot pass
  // 256.
  const auto step = std::bit_ceil<uint32_t>(std::clamp(side / kNodesPerSide, kFinestStep, kCoarsestStep));

  ScopedMesh mesh(deformer.env);
  if (const tvk_Result result = tvk_Panorama4WarpMesh_init(&mesh, &area, static_cast<int32_t>(step))) return result;
  if (const tvk_Result result = fillWithDeformation(deformer, still, mesh)) return result;
  // The mesh is handed over only once it is filled. After a failure above, the still keeps a mesh
  // without nodes, and its neighbours fall back on the motions.
  std::swap<tvk_Panorama4WarpMesh>(still.mesh, mesh);
  return tvk_Panorama4CorrespondenceManager_updateWarpMesh(deformer.manager, still.id, &still.mesh);
}

// Frees what an entry owns but not the entry itself, which lies in the list or on the caller's
// stack. The head has to move on before a link is released, because next is stored inside that
// link.
void destructEntry(DeformerEntry& entry) {
  while (Neighbour* link = entry.neighbours) {
    entry.neighbours = link->next;
    release(entry.env, link);
  }
  releaseLevels(entry.env, entry.levels, entry.levelCount);
  tvk_destruct_ArrayList(&entry.solidRects);
  tvk_destruct_Panorama4WarpMesh(&entry.mesh);
}

}  // namespace

tvk_Result tvk_construct_Panorama4Deformer(Deformer* deformer, tvk_Environment* env) {
  *deformer = {.env = env};
  tvk_construct_ArrayList(&deformer->entries, env, sizeof(DeformerEntry));
  tvk_construct_ArrayList(&deformer->enabled, env, sizeof(int32_t));

  tvk_BlockTracker& estimator = deformer->estimator;
  const tvk_Result result = tvk_construct_BlockTracker(&estimator, env);
  estimator.targetPixels = 320 * 240;
  estimator.minLevelPixels = 60 * 40;
  estimator.solverType = kSolverRestrainedHomography;
  estimator.fitMethod = kFitTwoPass;
  estimator.coarseMode = kCoarseSkipped;
  estimator.coarseReference = false;
  estimator.coarseRange = kQ15One / 8;
  estimator.rebuildPyramid = false;
  return result;
}

tvk_Result tvk_destruct_Panorama4Deformer(Deformer* deformer) {
  const tvk_Result result = tvk_Panorama4Deformer_memClear(deformer) | tvk_destruct_BlockTracker(&deformer->estimator);
  *deformer = {};
  return result;
}

tvk_Result tvk_Panorama4Deformer_init(Deformer* deformer, tvk_Panorama4CorrespondenceManager* manager) {
  tvk_Panorama4Deformer_memClear(deformer);
  deformer->manager = manager;
  deformer->width = manager->width;
  deformer->height = manager->height;
  // The estimator would keep these two from stills of another size.
  deformer->estimator.shrinkRatio = 0;
  deformer->estimator.region = {};
  return tvk_BlockTracker_init(&deformer->estimator, manager->width, manager->height);
}

tvk_Result tvk_Panorama4Deformer_memClear(Deformer* deformer) {
  // The list holds its entries by value, so their links, levels and meshes are freed before it is
  // emptied.
  for (DeformerEntry& entry : elements<DeformerEntry>(deformer->entries)) destructEntry(entry);
  return tvk_ArrayList_clear(&deformer->entries) | tvk_ArrayList_clear(&deformer->enabled);
}

tvk_Result tvk_Panorama4Deformer_addImage(Deformer* deformer, int32_t id, const tvk_Image* still) {
  tvk_BlockTracker& estimator = deformer->estimator;
  // The estimator serves here as a pyramid builder. Its base levels are copied into the entry
  // below, because the next base image takes their place.
  if (const tvk_Result result = tvk_BlockTracker_setBaseImage(&estimator, still)) return result;
  DeformerEntry entry = {.id = id, .levelCount = estimator.levelCount, .env = deformer->env};
  if (const tvk_Result result =
          tvk_Panorama4CorrespondenceManager_getGlobalMvec(deformer->manager, &entry.motion, id, true))
    return result;

  entry.levels = copyLevels(entry.env, estimator.baseLevels, entry.levelCount);
  if (!entry.levels) return TVK_OUT_OF_MEMORY;
  // The entry owns its levels from here on, so a later failure has to go through destructEntry;
  // the early returns above had nothing to free. On success that ownership passes to the copy in
  // the list.
  tvk_construct_Panorama4WarpMesh(&entry.mesh, entry.env);
  tvk_construct_ArrayList(&entry.solidRects, entry.env, sizeof(tvk_Panorama4SolidRect));

  const int32_t enabled = true;
  const tvk_Result result = addToBoth(deformer->entries, &entry, deformer->enabled, &enabled);
  if (result != TVK_OK) destructEntry(entry);
  return result;
}

tvk_Result tvk_Panorama4Deformer_addSolidRect(Deformer* deformer, int32_t id, const tvk_Panorama4SolidRect* rect) {
  DeformerEntry* entry = findStill<DeformerEntry>(deformer->entries, id);
  // An unknown id is passed over with TVK_OK.
  return entry ? tvk_ArrayList_add(&entry->solidRects, rect) : TVK_OK;
}

tvk_Result tvk_Panorama4Deformer_calcDeform(Deformer* deformer) {
  const auto stills = elements<DeformerEntry>(deformer->entries);
  const auto enabled = elements<int32_t>(deformer->enabled);
  tvk_Result result = TVK_OK;
  for (int32_t i = 0; i < deformer->entries.count; ++i) {
    DeformerEntry& still = stills[i];
    printf("baseidx : %d  status:%d, deform_flag:%d\n", i, still.status, enabled[i]);
    if (still.status != kNotDeformed || !enabled[i]) continue;

    // Without the flag, the first still has no candidates: it gets no pulls and keeps its place,
    // and later ones bend toward it. With the flag, a later neighbour that is still kNotDeformed
    // pulls with half its weight.
    result |= measureNeighbours(*deformer, still, deformer->flags & kCompareWithLaterStills ? stills : stills.first(i));
    // The status changes even if measuring failed, so a later call does not try this still again.
    still.status = kJustDeformed;
    result |= buildMesh(*deformer, still);
  }
  for (int32_t i = 0; i < deformer->entries.count; ++i) {
    // Stills that are held back stay kNotDeformed, so a later call can deform them once they are
    // enabled.
    if (enabled[i]) stills[i].status = kDeformed;
  }
  return onlyOutOfMemory(result);
}

tvk_Result tvk_Panorama4Deformer_getWarpMesh(const Deformer* deformer, tvk_Panorama4WarpMesh* mesh, int32_t id) {
  const DeformerEntry* still = findStill<DeformerEntry>(deformer->entries, id);
  return still ? fillWithDeformation(*deformer, *still, *mesh) : TVK_OK;
}
