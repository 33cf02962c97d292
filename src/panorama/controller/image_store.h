// One image for each id, kept in the way that the owner chooses, so that whoever needs a frame's pixels need not know.
// Used from one thread.
#pragma once

#include <cstdint>

#include "foundation/containers/array_list.h"
#include "foundation/image/image.h"

namespace tvk {

enum StoreMode : int32_t {
  kStoreUnset = 0,
  kStoreIdsOnly = 1,   // gives out a grey image of the frames' size
  kStorePointers = 2,  // the caller keeps each image alive until it is erased
  kStoreCopies = 3,
  kStoreShrunkCopies = 4,
};

}  // namespace tvk

// Each may be null. `get` and `release` replace the store's own answer; `erase` is told of each id that is erased.
struct tvk_Panorama4ImageCallbacks {
  void* user;
  tvk_Result (*get)(void* user, tvk_Image** image, int32_t id);
  tvk_Result (*erase)(void* user, int32_t id);
  tvk_Result (*release)(void* user, tvk_Image* image, int32_t id);
};

// The owner writes the callbacks, the mode and the shrink ratio while the store is empty.
struct tvk_Panorama4ImageListManager {
  tvk_Panorama4ImageCallbacks callbacks;
  int32_t mode;   // tvk::StoreMode
  int32_t width;  // of the first image ever added, or of the latest shrunk copy
  int32_t height;
  int32_t format;
  int32_t shrinkRatio;
  tvk_ArrayList ids;     // of int32_t
  tvk_ArrayList images;  // of tvk_Image*, one for each id
  tvk_Image placeholder;
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_Panorama4ImageListManager(tvk_Panorama4ImageListManager* store, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4ImageListManager(tvk_Panorama4ImageListManager* store);
// All three empty the store. Only memClear accepts one without a mode.
tvk_Result tvk_Panorama4ImageListManager_init(tvk_Panorama4ImageListManager* store);
tvk_Result tvk_Panorama4ImageListManager_clear(tvk_Panorama4ImageListManager* store);
tvk_Result tvk_Panorama4ImageListManager_memClear(tvk_Panorama4ImageListManager* store);

// After a failure nothing has been added.
tvk_Result tvk_Panorama4ImageListManager_add(tvk_Panorama4ImageListManager* store, int32_t id, const tvk_Image* image);
// These two give TVK_FAILURE for an id that is not stored. Each get is followed by a release.
tvk_Result tvk_Panorama4ImageListManager_erase(tvk_Panorama4ImageListManager* store, int32_t id);
tvk_Result tvk_Panorama4ImageListManager_get(tvk_Panorama4ImageListManager* store, tvk_Image** image, int32_t id);
tvk_Result tvk_Panorama4ImageListManager_release(tvk_Panorama4ImageListManager* store, tvk_Image* image, int32_t id);

// The array is the store's, and valid until the store changes.
tvk_Result tvk_Panorama4ImageListManager_getImageIDList(const tvk_Panorama4ImageListManager* store, int32_t* count,
                                                        const int32_t** ids);
}

namespace tvk {

inline constexpr int32_t kNotStored = -1;

// The position of an id in a list of int32_t, or kNotStored.
int32_t indexOfId(const tvk_ArrayList& ids, int32_t id);

// The callbacks with which another store answers from this one.
tvk_Panorama4ImageCallbacks readThrough(tvk_Panorama4ImageListManager& source);

}  // namespace tvk
