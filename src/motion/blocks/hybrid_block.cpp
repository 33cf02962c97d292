/*
 * Chooses between gradient alignment and block matching when a block is initialised, then forwards
 * each operation to the chosen kind through a function table kept in the record. The inner type
 * and its table must always change together, which withInnerType sees to. The packed form holds
 * the type but not the table, so unpack looks the table up again.
 */
#include "motion/blocks/hybrid_block.h"

#include "foundation/memory/primitives.h"

using namespace tvk;

namespace {

constexpr int32_t kStrongCorner = 31;
constexpr int32_t kVeryStrongCorner = 51;
constexpr int32_t kTypeBytes = sizeof(int32_t);

tvk_TrackerBlockHybrid& withInnerType(void* record, int32_t innerType) {
  auto& block = *static_cast<tvk_TrackerBlockHybrid*>(record);
  block.innerType = innerType;
  tvk_TrackerBlock_getFuncTbl(&block.innerTable, innerType);
  return block;
}

}  // namespace

// A score of 30 selects matching and 31 the gradients. If the inner init fails, its result is
// returned and the other kind is not tried.
tvk_Result tvk_TrackerBlockHybrid_init(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t score) {
  auto& block = withInnerType(record, score < kStrongCorner ? kMatchedBlock : kGradientBlock);
  return block.innerTable.init(&block.inner, image, x, y, score);
}

tvk_Result tvk_TrackerBlockHybrid_init2(void* record, const tvk_Image* image, int32_t x, int32_t y, int32_t score) {
  auto& block = withInnerType(record, score < kVeryStrongCorner ? kScoredMatchedBlock : kGradientBlock);
  return block.innerTable.init(&block.inner, image, x, y, score);
}

tvk_Result tvk_TrackerBlockHybrid_alignment(const void* record, const tvk_Image* image, int32_t* x, int32_t* y,
                                            const int32_t* range, int32_t* score) {
  const auto& block = *static_cast<const tvk_TrackerBlockHybrid*>(record);
  // `range` must hold two entries: the first for the gradient aligner, the second for block
  // matching.
  const int32_t* innerRange = block.innerType == kGradientBlock ? &range[0] : &range[1];
  return block.innerTable.alignment(&block.inner, image, x, y, innerRange, score);
}

// The same size whatever the inner type, 4 + 136 = 140 bytes, so callers can reserve room before
// the type is known.
int32_t tvk_TrackerBlockHybrid_getPackedSize(const void*) {
  return kTypeBytes + tvk_TrackerBlockICIA7x7_getPackedSize(nullptr);
}

tvk_Result tvk_TrackerBlockHybrid_pack(void* record, void* out, int32_t x, int32_t y, int32_t score) {
  auto& block = *static_cast<tvk_TrackerBlockHybrid*>(record);
  tvk_custom_memcpy(out, &block.innerType, kTypeBytes);
  return block.innerTable.pack(&block.inner, static_cast<uint8_t*>(out) + kTypeBytes, x, y, score);
}

tvk_Result tvk_TrackerBlockHybrid_unpack(void* record, int32_t* x, int32_t* y, int32_t* score, const void* in) {
  int32_t innerType;
  tvk_custom_memcpy(&innerType, in, kTypeBytes);
  // The type comes from the data and selects the functions to call, so it is checked before the
  // record is touched. Hybrid types are refused as well.
  if (innerType != kGradientBlock && innerType != kMatchedBlock && innerType != kScoredMatchedBlock) {
    return TVK_BAD_ARGUMENT;
  }
  auto& block = withInnerType(record, innerType);
  return block.innerTable.unpack(&block.inner, x, y, score, static_cast<const uint8_t*>(in) + kTypeBytes);
}
