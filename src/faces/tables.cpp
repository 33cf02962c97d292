/*
 * Fills integer tables in advance, so that a scaled square root or a division becomes one array
 * read. Each table is allocated zeroed and filled from index 1, which leaves entry 0 at 0 and
 * avoids a division by zero. Construct must come before init or clear, since both release what the
 * pointers hold.
 */
#include "faces/tables.h"

using namespace tvk::faces;

namespace {

constexpr int32_t kSqrtScale = 64;
constexpr int32_t kLargeReciprocalOne = 1 << 30;

int32_t* makeSquareRoots(tvk_Environment* env, int32_t length) {
  int32_t* table = tvk::allocateZeroed<int32_t>(env, int64_t{length} + 1);
  if (!table) return nullptr;
  int64_t root = 0;
  // The root never shrinks as i grows, so it carries on from the previous entry. For i = 2 the
  // bound is 8192; 90 squared is 8100 and 91 squared is 8281, so the entry is 90.
  for (int32_t i = 1; i < length; ++i) {
    while (tvk::square(root + 1) <= int64_t{i} * tvk::square(kSqrtScale)) ++root;
    table[i] = static_cast<int32_t>(root);
  }
  return table;
}

int32_t* makeReciprocals(tvk_Environment* env, int64_t length, int32_t one) {
  int32_t* table = tvk::allocateZeroed<int32_t>(env, length);
  if (!table) return nullptr;
  for (int32_t i = 1; i < length; ++i) table[i] = one / i;
  return table;
}

}  // namespace

tvk_Result tvk_construct_FaceFinderTbl(tvk_FaceFinderTbl* tables, tvk_Environment* env) {
  *tables = {.env = env};
  return TVK_OK;
}

tvk_Result tvk_destruct_FaceFinderTbl(tvk_FaceFinderTbl* tables) { return tvk_FaceFinderTbl_clear(tables); }

tvk_Result tvk_FaceFinderTbl_init(tvk_FaceFinderTbl* tables, int32_t sqrtLength, int32_t reciprocalSide) {
  tvk_FaceFinderTbl_clear(tables);
  tables->sqrtLength = sqrtLength;
  tables->reciprocalSide = reciprocalSide;
  tables->sqrt = makeSquareRoots(tables->env, sqrtLength);
  if (!tables->sqrt) return TVK_OUT_OF_MEMORY;
  tables->largeReciprocal = makeReciprocals(tables->env, tvk::square<int64_t>(reciprocalSide), kLargeReciprocalOne);
  tables->reciprocal = makeReciprocals(tables->env, kReciprocalLength, tvk::kQ15One);
  return tables->largeReciprocal && tables->reciprocal ? TVK_OK : TVK_OUT_OF_MEMORY;
}

tvk_Result tvk_FaceFinderTbl_clear(tvk_FaceFinderTbl* tables) {
  return tvk::release(tables->env, tables->sqrt) | tvk::release(tables->env, tables->largeReciprocal) |
         tvk::release(tables->env, tables->reciprocal);
}
