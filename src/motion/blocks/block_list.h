// The blocks of one base image, and where they were last found.
#pragma once

#include <cstdint>

#include "foundation/math/motion_matrix.h"
#include "motion/blocks/block_aligner.h"
#include "motion/image/feature_points.h"

union tvk_TrackerBlockRecord;

struct tvk_BlockErrorHistory {
  int32_t sum;  // of squared residuals, in 1/32 square pixel
  int32_t count;
};

struct tvk_BlockTrackerFPList {
  int32_t count;
  int32_t blockType;  // tvk::BlockType
  int32_t* baseX;     // pixels
  int32_t* baseY;
  int32_t* trackedX;  // Q15, or tvk::kBlockLost or tvk::kBlockOutside
  int32_t* trackedY;
  int32_t* score;   // the corner's strength, until a scoring aligner replaces it
  int32_t* inlier;  // 1 if the last fit kept the block
  int32_t updateCount;
  tvk_BlockErrorHistory* errorHistory;
  tvk_TrackerBlockFuncTbl funcTbl;
  tvk_TrackerBlockRecord* records;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_BlockTrackerFPList(tvk_BlockTrackerFPList* list, tvk_Environment* env);
tvk_Result tvk_destruct_BlockTrackerFPList(tvk_BlockTrackerFPList* list);
tvk_Result tvk_BlockTrackerFPList_clear(tvk_BlockTrackerFPList* list);

// Makes a block at each point that is fit for one. This, copy and loadPacked leave the list empty if they fail.
tvk_Result tvk_BlockTrackerFPList_set(tvk_BlockTrackerFPList* list, const tvk_FeatPntList* points,
                                      const tvk_Image* image, int32_t blockType);
// For lists of one block type.
tvk_Result tvk_BlockTrackerFPList_copy(tvk_BlockTrackerFPList* dst, const tvk_BlockTrackerFPList* src);

// Looks for every block near where `motion` takes it. range[1] is for the matched blocks of the hybrid types.
tvk_Result tvk_BlockTrackerFPList_updatePos(tvk_BlockTrackerFPList* list, const tvk_Image* image,
                                            const tvk_Mvec8Real* motion, const int32_t range[2],
                                            tvk_ParallelExecutor* executor);
// The same with the image seen through a table of grey levels. The mean and the deviation are not used.
tvk_Result tvk_BlockTrackerFPList_updatePos2(tvk_BlockTrackerFPList* list, const tvk_Image* image,
                                             const tvk_Mvec8Real* motion, const int32_t range[2], int32_t mean,
                                             int32_t deviation, const int32_t table[256]);
// Adds each tracked block's residual against `motion` to its history.
tvk_Result tvk_BlockTrackerFPList_updateSt(tvk_BlockTrackerFPList* list, const tvk_Mvec8Real* motion);

tvk_Result tvk_BlockTrackerFPList_getDumpSize(const tvk_BlockTrackerFPList* list, int32_t* size);
tvk_Result tvk_BlockTrackerFPList_dumpPacked(const tvk_BlockTrackerFPList* list, void* out);
tvk_Result tvk_BlockTrackerFPList_loadPacked(tvk_BlockTrackerFPList* list, int32_t count, const void* in,
                                             int32_t blockType);
}

namespace tvk {

constexpr bool isTracked(const tvk_BlockTrackerFPList& list, int32_t block) { return list.trackedX[block] >= 0; }

// The size of one packed block; 0 for an unknown type.
int32_t packedBlockSize(int32_t blockType);

// From where `motion` takes a tracked block to where it was found, in (1/32 pixel)^2. The motion and the
// result belong to the pyramid level that is `levelsFiner` below the list's own.
int64_t squaredResidual(const tvk_BlockTrackerFPList& list, int32_t block, const tvk_Mvec8Real& motion,
                        int32_t levelsFiner = 0);

}  // namespace tvk
