// Evens out brightness and colour between stills, by smooth maps of offsets that relax toward the neighbours. A still
// that has been drawn is fixed: its neighbours come all the way to it, while two free stills meet in the middle.
#pragma once

#include "foundation/threads/parallel_executor.h"
#include "panorama/canvas/render_request.h"
#include "panorama/compose/correspondences.h"

namespace tvk {

// All images but the reduced still have a pixel for each block.
struct ColorEntry {
  tvk_Environment* env;
  int32_t blockSize;
  int32_t id;
  int32_t fixed;
  int32_t reserved;
  tvk_Image correctedMeans;
  tvk_Image initialMeans;
  tvk_Image reducedStill;                      // a view of the caller's copy
  tvk_Image accumulators[kColorChannelCount];  // only during calc
  tvk_Image maps[kColorChannelCount];          // INT32, Q15 levels
  int32_t* lock;
};

}  // namespace tvk

struct tvk_Panorama4ColorCorrector {
  tvk_Environment* env;
  int32_t reserved;
  tvk_ArrayList entries;                              // of tvk::ColorEntry
  double scale;                                       // still pixels to a pixel of the reduced copies
  int32_t blockSize;                                  // the owner's to set; in reduced pixels, 0 for no blocks
  const tvk_Panorama4CorrespondenceManager* manager;  // the owner's
  int32_t lock;                                       // held while the manager is asked
  tvk_ParallelExecutor* pool;                         // the owner's, or null: where calc measures the stills
};

extern "C" {

tvk_Result tvk_construct_Panorama4ColorCorrector(tvk_Panorama4ColorCorrector* corrector, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4ColorCorrector(tvk_Panorama4ColorCorrector* corrector);
tvk_Result tvk_Panorama4ColorCorrector_init(tvk_Panorama4ColorCorrector* corrector,
                                            const tvk_Panorama4CorrespondenceManager* manager, double scale);
tvk_Result tvk_Panorama4ColorCorrector_memClear(tvk_Panorama4ColorCorrector* corrector);

// The copy's pixels must stay until memClear. Unless its format is tvk::kYuv444Yuv, the still gets empty maps and takes
// no part. A failure adds nothing.
tvk_Result tvk_Panorama4ColorCorrector_addImage(tvk_Panorama4ColorCorrector* corrector, int32_t id,
                                                const tvk_Image* reduced);
// Moves the maps of the free stills on from where they are.
tvk_Result tvk_Panorama4ColorCorrector_calc(tvk_Panorama4ColorCorrector* corrector);
// Three maps, good until the next addImage; null for an unknown id.
tvk_Result tvk_Panorama4ColorCorrector_getColorCorrectMap(const tvk_Panorama4ColorCorrector* corrector,
                                                          const tvk_Image** maps, int32_t id);
// `index` counts the stills as added. Fixing a free still also corrects its reduced copy.
tvk_Result tvk_Panorama4ColorCorrector_setStatus(tvk_Panorama4ColorCorrector* corrector, int32_t index, int32_t fixed);
}
