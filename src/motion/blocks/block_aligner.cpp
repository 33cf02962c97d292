/*
 * Fills a table with the five operations of a block type, so that callers can handle untyped
 * records without knowing the type.
 */
#include "motion/blocks/block_aligner.h"

#include "motion/blocks/hybrid_block.h"

using namespace tvk;

tvk_Result tvk_TrackerBlock_getFuncTbl(tvk_TrackerBlockFuncTbl* table, int32_t blockType) {
  if (!table) return TVK_BAD_ARGUMENT;
  switch (blockType) {
    case kGradientBlock:
      *table = {tvk_TrackerBlockICIA7x7_init, tvk_TrackerBlockICIA7x7_alignment, tvk_TrackerBlockICIA7x7_getPackedSize,
                tvk_TrackerBlockICIA7x7_pack, tvk_TrackerBlockICIA7x7_unpack};
      return TVK_OK;
    case kMatchedBlock:
    // The matched types share their record and packed form; they differ only in whether the
    // alignment also writes a score.
    case kScoredMatchedBlock:
      *table = {tvk_TrackerBlockBM7x7_init,
                blockType == kMatchedBlock ? tvk_TrackerBlockBM7x7_alignment : tvk_TrackerBlockBM7x7_alignmentWithRel,
                tvk_TrackerBlockBM7x7_getPackedSize, tvk_TrackerBlockBM7x7_pack, tvk_TrackerBlockBM7x7_unpack};
      return TVK_OK;
    // The hybrid types differ in init alone, so whatever tells their blocks apart later must
    // already be in the record.
    case kHybridBlock:
    case kScoredHybridBlock:
      *table = {blockType == kHybridBlock ? tvk_TrackerBlockHybrid_init : tvk_TrackerBlockHybrid_init2,
                tvk_TrackerBlockHybrid_alignment, tvk_TrackerBlockHybrid_getPackedSize, tvk_TrackerBlockHybrid_pack,
                tvk_TrackerBlockHybrid_unpack};
      return TVK_OK;
    // Clears the table, so that no operation of an earlier type stays in it.
    default: *table = {}; return TVK_BAD_ARGUMENT;
  }
}
