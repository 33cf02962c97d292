/*
 * Registers the stored frames once more through the engine and then, if the options ask, matches
 * their colours. Motions go in at the engine's scale, come back from perturbEnd in the same array,
 * and are brought to the controller's pixels before they become refinedMotions, which outputMotion
 * then prefers. The controller's size must be set first, because the scale is its width over the
 * engine's.
 */
#include "panorama/controller/perturbation.h"

#include "foundation/memory/scratch.h"
#include "motion/motion_conversion.h"
#include "motion/tracker/block_tracker.h"
#include "panorama/controller/stored_frames.h"

using namespace tvk;

namespace {

// The engine registers every stored frame once more, starting from what it knows of it.
tvk_Result refineMotions(tvk_Panorama4& controller, double angleOfView) {
  const int32_t count = storedFrameCount(controller);
  Scratch<tvk_Mvec8Real> motions(controller.env, count);
  if (!motions) return TVK_OUT_OF_MEMORY;

  tvk_Panorama4Engine& engine = controller.engine;
  tvk_BlockTracker* tracker = nullptr;
  tvk_Result result = tvk_Panorama4Engine_getBlockTracker(&engine, &tracker);
  if (tracker) tracker->angleOfView = angleOfView;
  result |= tvk_Panorama4Engine_perturbStart(&engine, controller.width, controller.height, angleOfView, count);
  for (int32_t index = 0; index < count; ++index) {
    result |= trackedMotion(controller, index, motions[index]);
    const int32_t id = elementAt<int32_t>(controller.ids, index);
    tvk_Image* image = nullptr;
    const tvk_Result got = tvk_Panorama4ImageListManager_get(&controller.frameStore, &image, id);
    result |= got;
    // A frame that the store cannot hand out is left out, with its failure kept in the result, and
    // the others still go on.
    if (got != TVK_OK) continue;
    result |= tvk_Panorama4Engine_perturbAddImage(&engine, image, &motions[index], index);
    result |= tvk_Panorama4ImageListManager_release(&controller.frameStore, image, id);
  }

  result |= tvk_Panorama4Engine_perturbEnd(&engine, motions.data());
  // Frames 4000 wide that the engine tracked at 400 give 10, so a shift of 3 pixels becomes 30.
  const double scale = static_cast<double>(controller.width) / engine.param.width;
  for (tvk_Mvec8Real& motion : motions)
    result |= tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, scale, false);
  release(controller.env, controller.refinedMotions);
  controller.refinedMotions = motions.keep();
  return result;
}

}  // namespace

tvk_Result tvk_Panorama4_perturb(tvk_Panorama4* controller, int32_t width, int32_t height, double angleOfView) {
  if (width < 1 || height < 1) return TVK_BAD_ARGUMENT;
  controller->width = width;
  controller->height = height;
  tvk_Result result = TVK_OK;
  if (angleOfView > 0) {
    result = refineMotions(*controller, angleOfView);
    // Only a lack of memory ends the call here; after another failure the colours are still
    // matched and the results joined.
    if (result == TVK_OUT_OF_MEMORY) return result;
  }
  const bool matches = controller->options & kMatchColours && storedFrameCount(*controller) > 1;
  return matches ? result | matchStoredColours(*controller) : result;
}
