/*
 * Keeps two lists in step, ids and image pointers, so that one index means the same picture in
 * both. The mode decides what goes into the second: null, the caller's own pointer, a full copy or
 * a shrunk one. Erasing and clearing pass the entries to one helper that frees just what the store
 * allocated, judging by the current mode, so the mode must not change while there are entries.
 * Lookups go to the callbacks first, then to the lists, and without images to one shared grey
 * placeholder.
 */
#include "panorama/controller/image_store.h"

#include <algorithm>

#include "foundation/memory/primitives.h"
#include "panorama/canvas/kernel_table.h"

using namespace tvk;

namespace {

using Store = tvk_Panorama4ImageListManager;

bool hasMode(const Store& store) { return store.mode >= kStoreIdsOnly && store.mode <= kStoreShrunkCopies; }
bool ownsImages(const Store& store) { return store.mode == kStoreCopies || store.mode == kStoreShrunkCopies; }

// In the modes that own nothing this returns before touching the pointer, which is null when only
// ids are kept. Otherwise the pixels go first, then the struct that held them.
void dropImage(Store& store, tvk_Image* image) {
  if (!ownsImages(store)) return;
  releaseImage(*image);
  release(store.env, image);
}

// Whole division drops the remainder: 1001 by 750 at ratio 4 becomes 250 by 187. If the last step
// fails the copy already has its pixels, and the caller's cleanup releases them.
tvk_Result shrink(tvk_Image& copy, const tvk_Image& image, int32_t ratio) {
  if (ratio < 1) return TVK_BAD_ARGUMENT;
  tvk_Panorama4ImageFunc kernels;
  if (const tvk_Result result = tvk_Panorama4ImageFunc_getFuncTable(&kernels, image.format, kBilinearSampling)) {
    return result;
  }
  if (const tvk_Result result =
          tvk_Image_init(&copy, image.width / ratio, image.height / ratio, nullptr, image.format)) {
    return result;
  }
  return kernels.shrinkImage(&copy, &image, ratio);
}

// What the list holds for an image. The entry is to be dropped even if this fails, unless it is null.
tvk_Result makeEntry(Store& store, const tvk_Image& image, tvk_Image*& entry) {
  if (!ownsImages(store)) {
    entry = store.mode == kStorePointers ? const_cast<tvk_Image*>(&image) : nullptr;
    return TVK_OK;
  }
  entry = allocate<tvk_Image>(store.env);
  if (!entry) return TVK_OUT_OF_MEMORY;
  // Constructed before anything that can fail, so that dropImage can release an entry whose copy
  // broke off.
  tvk_construct_Image(entry, store.env);
  return store.mode == kStoreCopies ? tvk_Image_copy(entry, &image) : shrink(*entry, image, store.shrinkRatio);
}

tvk_Result makePlaceholder(Store& store) {
  constexpr uint8_t kGreyInEveryFormat = 128;
  tvk_Image& image = store.placeholder;
  // A width marks it as made, so it is built once, and clearing the store keeps it.
  if (image.width > 0) return TVK_OK;
  if (const tvk_Result result = tvk_Image_init(&image, store.width, store.height, nullptr, store.format)) return result;
  // One fill from the first plane over the whole byte size counts on the planes lying one after
  // another.
  tvk_custom_memset(image.planes[0].data, kGreyInEveryFormat,
                    tvk_Image_getSize(image.width, image.height, image.format, kImageBytes));
  return TVK_OK;
}

}  // namespace

int32_t tvk::indexOfId(const tvk_ArrayList& ids, int32_t id) {
  const auto all = elements<int32_t>(ids);
  const auto found = std::find(all.begin(), all.end(), id);
  return found == all.end() ? kNotStored : static_cast<int32_t>(found - all.begin());
}

// The source travels as the user pointer and must outlive the use of these callbacks. Erase stays
// null, so erasing in the reading store leaves the source alone.
tvk_Panorama4ImageCallbacks tvk::readThrough(Store& source) {
  return {.user = &source,
          .get = [](void* user, tvk_Image** image,
                    int32_t id) { return tvk_Panorama4ImageListManager_get(static_cast<Store*>(user), image, id); },
          .release =
              [](void* user, tvk_Image* image, int32_t id) {
                return tvk_Panorama4ImageListManager_release(static_cast<Store*>(user), image, id);
              }};
}

tvk_Result tvk_construct_Panorama4ImageListManager(Store* store, tvk_Environment* env) {
  *store = {.env = env};
  return tvk_construct_ArrayList(&store->ids, env, sizeof(int32_t)) |
         // A list of pointers to the images.
         // NOLINTNEXTLINE(bugprone-sizeof-expression)
         tvk_construct_ArrayList(&store->images, env, sizeof(tvk_Image*)) |
         tvk_construct_Image(&store->placeholder, env);
}

tvk_Result tvk_destruct_Panorama4ImageListManager(Store* store) {
  // Must come first: freeing the images needs both the mode and the list of pointers.
  tvk_Result result = tvk_Panorama4ImageListManager_memClear(store);
  result |= tvk_destruct_ArrayList(&store->ids) | tvk_destruct_ArrayList(&store->images);
  result |= releaseImage(store->placeholder);
  *store = {};
  return result;
}

tvk_Result tvk_Panorama4ImageListManager_init(Store* store) { return tvk_Panorama4ImageListManager_clear(store); }

tvk_Result tvk_Panorama4ImageListManager_clear(Store* store) {
  if (!hasMode(*store)) return TVK_BAD_STATE;
  for (tvk_Image* image : elements<tvk_Image*>(store->images)) dropImage(*store, image);
  return tvk_ArrayList_clear(&store->ids) | tvk_ArrayList_clear(&store->images);
}

tvk_Result tvk_Panorama4ImageListManager_memClear(Store* store) {
  return store->mode == kStoreUnset ? TVK_OK : tvk_Panorama4ImageListManager_clear(store);
}

// An id that is already stored is not refused: it gets a second entry, and lookups find the first.
tvk_Result tvk_Panorama4ImageListManager_add(Store* store, int32_t id, const tvk_Image* image) {
  if (!hasMode(*store)) return TVK_BAD_STATE;
  const int32_t count = store->ids.count;
  tvk_Image* entry = nullptr;
  tvk_Result result = makeEntry(*store, *image, entry);
  if (result == TVK_OK) result = tvk_ArrayList_add(&store->ids, &id);
  if (result == TVK_OK) result = tvk_ArrayList_add(&store->images, &entry);
  if (result != TVK_OK) {
    // If the ids grew but the images did not, the lists would no longer match: 3 ids grown to 4
    // are cut back to 3.
    tvk_ArrayList_resize(&store->ids, count);
    if (entry) dropImage(*store, entry);
    return result;
  }

  // The first image fixes the size, and clearing keeps it. A shrunk store takes it from every
  // copy: 4000 by 3000 at ratio 4 records 1000 by 750.
  if (store->width < 1 || store->mode == kStoreShrunkCopies) {
    const tvk_Image& kept = entry ? *entry : *image;
    store->width = kept.width;
    store->height = kept.height;
    store->format = kept.format;
  }
  return TVK_OK;
}

tvk_Result tvk_Panorama4ImageListManager_erase(Store* store, int32_t id) {
  const int32_t index = indexOfId(store->ids, id);
  if (index == kNotStored) return TVK_FAILURE;
  if (!hasMode(*store)) return TVK_BAD_STATE;

  // A failing callback is reported but does not keep the entry from being removed.
  const tvk_Result result = store->callbacks.erase ? store->callbacks.erase(store->callbacks.user, id) : TVK_OK;
  dropImage(*store, elementAt<tvk_Image*>(store->images, index));
  return result | tvk_ArrayList_erase(&store->ids, index) | tvk_ArrayList_erase(&store->images, index);
}

tvk_Result tvk_Panorama4ImageListManager_get(Store* store, tvk_Image** image, int32_t id) {
  // Asked before the mode is checked, so a store that reads through another needs no mode here.
  if (store->callbacks.get) return store->callbacks.get(store->callbacks.user, image, id);
  if (!hasMode(*store)) return TVK_BAD_STATE;
  const int32_t index = indexOfId(store->ids, id);
  if (index == kNotStored) return TVK_FAILURE;

  if (store->mode != kStoreIdsOnly) {
    *image = elementAt<tvk_Image*>(store->images, index);
    return TVK_OK;
  }
  const tvk_Result result = makePlaceholder(*store);
  if (result == TVK_OK) *image = &store->placeholder;
  return result;
}

tvk_Result tvk_Panorama4ImageListManager_release(Store* store, tvk_Image* image, int32_t id) {
  if (store->callbacks.release) return store->callbacks.release(store->callbacks.user, image, id);
  return hasMode(*store) ? TVK_OK : TVK_BAD_STATE;
}

tvk_Result tvk_Panorama4ImageListManager_getImageIDList(const Store* store, int32_t* count, const int32_t** ids) {
  *count = store->ids.count;
  *ids = static_cast<const int32_t*>(store->ids.data);
  return TVK_OK;
}
