/*
 * Keeps the controller's four lists in step, so that one position means the same frame in each,
 * and the pictures in two stores that are searched by id. Adding or removing a frame also frees
 * refinedMotions, because that array is indexed by the same positions and would no longer match.
 * For a frame's motion, trackedMotion asks the engine and outputMotion brings the answer to the
 * controller's pixels, unless a refined motion is at hand.
 */
#include "panorama/controller/stored_frames.h"

#include <array>

#include "motion/motion_conversion.h"

namespace tvk {
namespace {

std::array<tvk_ArrayList*, 4> listsOf(tvk_Panorama4& controller) {
  return {&controller.ids, &controller.motionIds, &controller.eraseFlags, &controller.reported};
}

// Frames loaded from alignment data are in neither store.
tvk_Result eraseFromStores(tvk_Panorama4& controller, int32_t id) {
  tvk_Result result = TVK_OK;
  for (tvk_Panorama4ImageListManager* store : {&controller.frameStore, &controller.stitchStore}) {
    if (indexOfId(store->ids, id) != kNotStored) result |= tvk_Panorama4ImageListManager_erase(store, id);
  }
  return result;
}

}  // namespace

tvk_Result appendFrame(tvk_Panorama4& controller, const StoredFrame& frame, const tvk_Image* image) {
  const int32_t count = storedFrameCount(controller);
  const int32_t reported = frame.reported;
  tvk_Result result = tvk_ArrayList_add(&controller.ids, &frame.id);
  result |= tvk_ArrayList_add(&controller.motionIds, &frame.motionId);
  result |= tvk_ArrayList_add(&controller.eraseFlags, &frame.eraseFlag);
  result |= tvk_ArrayList_add(&controller.reported, &reported);
  // The frame store comes last: its callbacks must not hear of an id that the host was never given.
  for (tvk_Panorama4ImageListManager* store : {&controller.stitchStore, &controller.frameStore}) {
    if (image && result == TVK_OK) result = tvk_Panorama4ImageListManager_add(store, frame.id, image);
  }
  if (result != TVK_OK) {
    // Cutting back to the old length works wherever the adding failed: lists of 6, 6, 5 and 5
    // entries all return to 5.
    for (tvk_ArrayList* list : listsOf(controller)) tvk_ArrayList_resize(list, count);
    // This result is dropped, so the caller learns of the failure that caused the undoing.
    eraseFromStores(controller, frame.id);
    return result;
  }
  // A failed append has returned above and so keeps the refinement.
  release(controller.env, controller.refinedMotions);
  return TVK_OK;
}

tvk_Result removeFrame(tvk_Panorama4& controller, int32_t index) {
  // Read before the lists shrink, since the stores are searched by this id at the end.
  const int32_t id = elementAt<int32_t>(controller.ids, index);
  if (controller.pendingStitchId == id) controller.pendingStitchId = kNoImageId;
  release(controller.env, controller.refinedMotions);
  for (tvk_ArrayList* list : listsOf(controller)) tvk_ArrayList_erase(list, index);
  return eraseFromStores(controller, id);
}

tvk_Result removeAllFrames(tvk_Panorama4& controller) {
  controller.pendingStitchId = kNoImageId;
  release(controller.env, controller.refinedMotions);
  for (tvk_ArrayList* list : listsOf(controller)) tvk_ArrayList_clear(list);
  return tvk_Panorama4ImageListManager_memClear(&controller.frameStore) |
         tvk_Panorama4ImageListManager_memClear(&controller.stitchStore);
}

tvk_Result trackedMotion(tvk_Panorama4& controller, int32_t index, tvk_Mvec8Real& motion) {
  motion = kIdentityMotion;
  return tvk_Panorama4Engine_getMotion(&controller.engine, &motion,
                                       &elementAt<tvk_Panorama4MotionId>(controller.motionIds, index));
}

tvk_Result outputMotion(tvk_Panorama4& controller, int32_t index, tvk_Mvec8Real& motion) {
  if (controller.refinedMotions) {
    // Already in the controller's pixels, so it must not be scaled again.
    motion = controller.refinedMotions[index];
    return TVK_OK;
  }
  const tvk_Result result = trackedMotion(controller, index, motion);
  const double scale = static_cast<double>(controller.width) / controller.engine.param.width;
  return result | tvk_MotionUtil_similarTransform(&motion, &motion, nullptr, scale, false);
}

}  // namespace tvk
