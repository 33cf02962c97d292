// Decides where each still gives way to the earlier ones, by cutting a seam through every overlap.
#pragma once

#include "foundation/image/image.h"
#include "foundation/threads/parallel_executor.h"
#include "panorama/compose/correspondences.h"
#include "panorama/compose/stage.h"

namespace tvk {

// A mask's value where the still keeps its place; twice what the renderer takes as opaque.
inline constexpr uint8_t kMaskKept = 128;

struct BlendMaskEntry {
  tvk_Environment* env;
  int32_t id;
  int32_t hasSeams;
  tvk_Image reducedStill;    // a view of the caller's copy, into which the earlier stills get blended
  tvk_Image mask;            // UINT8, of the same size
  tvk_ArrayList solidRects;  // in reduced pixels
  tvk_ArrayList solidAreas;  // of tvk::SolidArea, one for each protected area that a seam went round
};

}  // namespace tvk

struct tvk_Panorama4BlendMaskMaker {
  tvk_Environment* env;
  double scale;                                       // still pixels to a pixel of the reduced copies
  const tvk_Panorama4CorrespondenceManager* manager;  // the owner's
  tvk_ArrayList entries;                              // of tvk::BlendMaskEntry
  tvk_ArrayList enabled;       // an int32 for each entry; the owner clears it to hold a still back
  tvk_ParallelExecutor* pool;  // the owner's, or null: where calc spreads the work on the pixels
};

extern "C" {

tvk_Result tvk_construct_Panorama4BlendMaskMaker(tvk_Panorama4BlendMaskMaker* maker, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4BlendMaskMaker(tvk_Panorama4BlendMaskMaker* maker);
tvk_Result tvk_Panorama4BlendMaskMaker_init(tvk_Panorama4BlendMaskMaker* maker,
                                            const tvk_Panorama4CorrespondenceManager* manager, double scale);
tvk_Result tvk_Panorama4BlendMaskMaker_memClear(tvk_Panorama4BlendMaskMaker* maker);

// The copy's pixels must stay until memClear. Unless its format is tvk::kYuv444Yuv, the entry is empty, has the id 0
// and takes no part. A failure adds nothing.
tvk_Result tvk_Panorama4BlendMaskMaker_addImage(tvk_Panorama4BlendMaskMaker* maker, int32_t id,
                                                const tvk_Image* reduced);
// In still pixels. A rectangle that crosses the still's border is dropped.
tvk_Result tvk_Panorama4BlendMaskMaker_addSolidRect(tvk_Panorama4BlendMaskMaker* maker, int32_t id,
                                                    const tvk_Panorama4SolidRect* rect);
// Cuts the seams of each enabled still once. A seam for which there is no memory is left out, and reported.
tvk_Result tvk_Panorama4BlendMaskMaker_calc(tvk_Panorama4BlendMaskMaker* maker);
// Good until the next addImage; null for an unknown id.
tvk_Result tvk_Panorama4BlendMaskMaker_getMask(const tvk_Panorama4BlendMaskMaker* maker, const tvk_Image** mask,
                                               int32_t id);
}

namespace tvk {

// The tvk::SolidArea list of a still, which goes with its mask: good until the next addImage; null for an unknown id.
const tvk_ArrayList* solidAreasOf(const tvk_Panorama4BlendMaskMaker& maker, int32_t id);

}  // namespace tvk
