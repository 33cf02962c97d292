/*
 * Makes and frees owned copies of a pyramid's levels, as a whole or not at all.
 */
#include "motion/tracker/stored_levels.h"

namespace tvk {

tvk_Image* copyLevels(tvk_Environment* env, const tvk_Image* levels, int32_t count) {
  tvk_Image* copies = allocate<tvk_Image>(env, count);
  for (int32_t level = 0; copies && level < count; ++level) {
    tvk_construct_Image(&copies[level], env);
    // The count includes the image whose copy failed, since it is already constructed. The call
    // also clears `copies`, which ends the loop and makes the result null.
    if (tvk_Image_copy(&copies[level], &levels[level]) != TVK_OK) releaseLevels(env, copies, level + 1);
  }
  return copies;
}

void releaseLevels(tvk_Environment* env, tvk_Image*& levels, int32_t count) {
  for (int32_t level = 0; levels && level < count; ++level) releaseImage(levels[level]);
  release(env, levels);
}

}  // namespace tvk
