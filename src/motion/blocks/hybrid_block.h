// A block that uses the gradient aligner if its corner is strong enough for that, and block matching otherwise.
#pragma once

#include <cstdint>

#include "motion/blocks/block_matcher.h"
#include "motion/blocks/gradient_aligner.h"

struct tvk_TrackerBlockHybrid {
  int32_t innerType;  // a tvk::BlockType that is no hybrid
  tvk_TrackerBlockFuncTbl innerTable;
  union {
    tvk_TrackerBlockICIA7x7 gradient;
    tvk_TrackerBlockBM7x7 matched;
  } inner;
};

// Room for a block of any type.
union tvk_TrackerBlockRecord {
  tvk_TrackerBlockHybrid hybrid;
  tvk_TrackerBlockICIA7x7 gradient;
  tvk_TrackerBlockBM7x7 matched;
};

// The operations of tvk_TrackerBlockFuncTbl.
extern "C" {

// For tvk::kHybridBlock and for tvk::kScoredHybridBlock.
tvk_Result tvk_TrackerBlockHybrid_init(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t score);
tvk_Result tvk_TrackerBlockHybrid_init2(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t score);
tvk_Result tvk_TrackerBlockHybrid_alignment(const void* record, const tvk_Image* image, int32_t* x, int32_t* y,
                                            const int32_t* range, int32_t* score);
// The inner type, then room for the larger of the inner forms.
int32_t tvk_TrackerBlockHybrid_getPackedSize(const void* record);
tvk_Result tvk_TrackerBlockHybrid_pack(void* record, void* out, int32_t x, int32_t y, int32_t score);
tvk_Result tvk_TrackerBlockHybrid_unpack(void* record, int32_t* x, int32_t* y, int32_t* score, const void* in);
}
