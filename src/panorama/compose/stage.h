// What the composer's stages have in common: each keeps a list with one entry for each still, found by its id.
#pragma once

#include "foundation/containers/array_list.h"
#include "foundation/math/rect.h"

// An area that seams should not cut: a face with its margin.
using tvk_Panorama4SolidRect = tvk_Rect;

namespace tvk {

// A part of a still that the seams went round, and that is drawn from one still whole: every canvas cell that reaches
// into it takes this one blend weight at all its corners.
struct SolidArea {
  tvk_Rect pixels;  // of the full still
  int32_t weight;   // as a blend mask gives it
};

// The first entry with that id, or null.
template <typename Entry>
Entry* findStill(const tvk_ArrayList& entries, int32_t id) {
  for (Entry& entry : elements<Entry>(entries)) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Grows two lists that run side by side, or neither.
inline tvk_Result addToBoth(tvk_ArrayList& first, const void* firstElement, tvk_ArrayList& second,
                            const void* secondElement) {
  if (const tvk_Result result = tvk_ArrayList_add(&first, firstElement)) return result;
  const tvk_Result result = tvk_ArrayList_add(&second, secondElement);
  if (result != TVK_OK) tvk_ArrayList_resize(&first, second.count);
  return result;
}

// For steps that may refuse their input, such as a still too small to track, without spoiling the picture.
constexpr tvk_Result onlyOutOfMemory(tvk_Result result) {
  return (result & TVK_OUT_OF_MEMORY) == TVK_OUT_OF_MEMORY ? TVK_OUT_OF_MEMORY : TVK_OK;
}

}  // namespace tvk
