/*
 * Runs three cascades in five poses and several rotations by giving each pose and rotation an
 * entry of its own, all reading one integral image through reoriented offset tables. loadCascade2
 * allocates the shared grids, areas and selection tree, then points the entries at the base
 * cascades' tables. evalStart refills the grids and areas for a scale before it prepares the
 * entries of the requested rotations. eval leaves the choice of poses to the selection tree and
 * runs the matching entry's cascade when asked. So a load must succeed before evalStart, and
 * evalStart before eval.
 */
#include "faces/cascade_set.h"

#include "faces/selection_tree.h"

using namespace tvk;
using namespace tvk::faces;

namespace {

using Set = tvk_FaceFinderCascadeTreeSC;

constexpr int32_t kLowestVerifiedAccuracy = 3;

// A zeroed table of 20 by 20 entries. It is one block that starts with its row pointers.
int32_t** allocateGrid(tvk_Environment* env) {
  // The rows must stay the first member: their address is handed out as the grid and later given
  // to release as the whole block's.
  struct Block {
    int32_t* rows[kGridPoints];
    int32_t entries[kGridPoints][kGridPoints];
  };
  Block* block = allocateZeroed<Block>(env);
  if (!block) return nullptr;
  std::copy_n(block->entries, kGridPoints, block->rows);
  return block->rows;
}

bool allocateTables(Set& set) {
  for (int32_t**& grid : set.grids) {
    grid = allocateGrid(set.env);
    if (!grid) return false;
  }
  set.areas = allocateGrid(set.env);
  set.entryGrids = allocate<const int32_t* const*>(set.env, kEntryCount);
  set.selection = allocate<SelectionTree>(set.env);
  return set.areas && set.entryGrids && set.selection;
}

tvk_Result loadEntries(Set& set, const Set& descriptor) {
  tvk_Result result = TVK_OK;
  for (int32_t cascade = 0; cascade < kCascadeCount; ++cascade) {
    // The bases come first because the entries copy their table pointers from them. The trained
    // data itself is shared, so the descriptor's tables must outlive the set.
    result |= tvk_FaceFinderCascadeData_loadCascade2(&set.bases[cascade], &descriptor.bases[cascade].tables);
  }
  for (int32_t index = 0; index < kEntryCount; ++index) {
    // Undoes entryIndex: index kRotationCount + 1 is pose kRolledLeft in rotation 1, which uses
    // cascade (1 + 1) / 2 = 1.
    const auto pose = static_cast<Pose>(index / kRotationCount);
    tvk_FaceFinderCascadeData& entry = set.entries[index];
    result |= tvk_FaceFinderCascadeData_loadCascade2(&entry, &set.bases[cascadeOf(pose)].tables);
    entry.mirrored = isMirrored(pose);
    entry.areas = set.areas;
    set.entryGrids[index] = set.grids[gridIndex(index % kRotationCount, isMirrored(pose))];
  }
  return result;
}

void orientGrids(Set& set, const int32_t* const* scaleRows) {
  for (int32_t index = 0; index < kGridCount; ++index) {
    const Axes axes = Axes::of(index % kRotationCount, index >= kRotationCount);
    for (int32_t y = 0; y < kGridPoints; ++y) {
      for (int32_t x = 0; x < kGridPoints; ++x) {
        const tvk_Point plain = axes.plainPoint(x, y, kWindowUnits);
        // The turned grid's point takes the offset of the plain point that it falls on, so a
        // cascade reads turned samples with unchanged rectangles.
        set.grids[index][y][x] = scaleRows[plain.y][plain.x];
      }
    }
  }
}

// `lengths` is the scale table's first row, so its entry for a column is that many units in
// samples. With lengths[3] = 6 and lengths[2] = 4, areas[2][3] becomes 24. Row and column 0 keep
// the zeros from allocation.
void scaleAreas(Set& set, const int32_t* lengths) {
  for (int32_t height = 1; height < kGridPoints; ++height) {
    for (int32_t width = 1; width < kGridPoints; ++width) set.areas[height][width] = lengths[width] * lengths[height];
  }
}

template <typename Operation>
tvk_Result forEachEntry(Set& set, Operation operation) {
  // Or-ing the codes keeps a failure from being overwritten by a later success, while the
  // remaining entries are still visited.
  tvk_Result result = TVK_OK;
  for (tvk_FaceFinderCascadeData& entry : set.entries) result |= operation(&entry);
  return result;
}

}  // namespace

tvk_Result tvk_construct_FaceFinderCascadeTreeSC(Set* set, tvk_Environment* env) {
  *set = {.entryCount = kEntryCount, .verify = 1, .env = env};
  for (tvk_FaceFinderCascadeData& base : set->bases) tvk_construct_FaceFinderCascadeData(&base, env);
  return forEachEntry(*set, [env](auto* entry) { return tvk_construct_FaceFinderCascadeData(entry, env); });
}

tvk_Result tvk_FaceFinderCascadeTreeSC_clear(Set* set) {
  for (int32_t**& grid : set->grids) release(set->env, grid);
  release(set->env, set->areas);
  release(set->env, set->entryGrids);
  release(set->env, set->selection);
  for (tvk_FaceFinderCascadeData& base : set->bases) tvk_FaceFinderCascadeData_clear(&base);
  return forEachEntry(*set, tvk_FaceFinderCascadeData_clear);
}

tvk_Result tvk_FaceFinderCascadeTreeSC_clearTmpBuffer(Set* set) {
  return forEachEntry(*set, tvk_FaceFinderCascadeData_clearTmpBuffer);
}

tvk_Result tvk_FaceFinderCascadeTreeSC_loadCascade2(Set* set, const Set* descriptor) {
  // Happens before the checks, so a refused descriptor leaves the set empty.
  tvk_FaceFinderCascadeTreeSC_clear(set);
  if (descriptor->windowSize != kWindowUnits) return TVK_UNSUPPORTED;
  for (const tvk_FaceFinderCascadeData& base : descriptor->bases) {
    if (base.tables.windowSize != kWindowUnits) return TVK_UNSUPPORTED;
  }
  set->windowSize = descriptor->windowSize;
  set->cost = 0;
  const tvk_Result result = allocateTables(*set) ? loadEntries(*set, *descriptor) : TVK_OUT_OF_MEMORY;
  if (result != TVK_OK) tvk_FaceFinderCascadeTreeSC_clear(set);
  return result;
}

tvk_Result tvk_FaceFinderCascadeTreeSC_loadCascade(Set*, const int32_t*, int32_t) { return TVK_UNSUPPORTED; }

tvk_Result tvk_FaceFinderCascadeTreeSC_setAccuracy(Set* set, int32_t accuracy) {
  set->verify = accuracy >= kLowestVerifiedAccuracy;
  return forEachEntry(*set, [accuracy](auto* entry) { return tvk_FaceFinderCascadeData_setAccuracy(entry, accuracy); });
}

tvk_Result tvk_FaceFinderCascadeTreeSC_setFastMaxLength(Set* set, int32_t words) {
  return forEachEntry(*set, [words](auto* entry) { return tvk_FaceFinderCascadeData_setFastMaxLength(entry, words); });
}

tvk_Result tvk_FaceFinderCascadeTreeSC_evalStart(Set* set, const int32_t* const* scaleRows, const int32_t* reciprocals,
                                                 int32_t value, int32_t orientationMask) {
  if (!set->selection) return TVK_BAD_STATE;
  orientGrids(*set, scaleRows);
  scaleAreas(*set, scaleRows[0]);
  set->selection->prepare(*set);
  set->orientationMask = orientationMask;

  tvk_Result result = TVK_OK;
  for (int32_t index = 0; index < kEntryCount; ++index) {
    const int32_t orientation = 1 << index % kRotationCount;
    // Skipped entries keep the offsets of an earlier scale, if any, so they must not be evaluated
    // until a mask includes them.
    if (!(orientationMask & orientation)) continue;
    result |= tvk_FaceFinderCascadeData_evalStart(&set->entries[index], set->entryGrids[index], reciprocals, value,
                                                  orientation);
  }
  return result;
}

int32_t tvk_FaceFinderCascadeTreeSC_eval(const Set* set, const uint32_t* window, int32_t sigma, const int32_t* const*,
                                         const int32_t* reciprocals) {
  // `rotation` already tells the orientation, so the entry's result code is reduced to accepted or
  // not. Each entry needs its own grid here, not the plain scale rows.
  return firstAcceptedOrientation(*set, {window, sigma}, [=](Pose pose, int32_t rotation) {
    const int32_t index = entryIndex(pose, rotation);
    return tvk_FaceFinderCascadeData_eval(&set->entries[index], window, sigma, set->entryGrids[index], reciprocals) !=
           0;
  });
}

tvk_Result tvk_FaceFinderCascadeTreeSC_clearCalcCost(Set* set) {
  set->cost = 0;
  return forEachEntry(*set, tvk_FaceFinderCascadeData_clearCalcCost);
}

tvk_Result tvk_FaceFinderCascadeTreeSC_getCalcCost(const Set* set, int32_t* cost) {
  *cost = set->cost;
  for (const tvk_FaceFinderCascadeData& entry : set->entries) *cost += entry.cost;
  return TVK_OK;
}
