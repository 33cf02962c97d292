// Composes the panorama from the full stills: each is bent toward its neighbours, matched in colour, cut along seams
// that avoid faces, and drawn.
//
// A stage that runs out of memory is left out for that still; the call goes on and ends with TVK_OUT_OF_MEMORY. The
// composer takes no lock, not for its flags either: its owner keeps calls and changes apart.
#pragma once

#include "panorama/compose/blend_mask_maker.h"
#include "panorama/compose/color_corrector.h"
#include "panorama/compose/deformer.h"
#include "panorama/compose/output_window.h"
#include "panorama/compose/stitcher.h"

namespace tvk {

enum ComposerFlag : uint32_t {
  kComposeDeferred = 1,  // attach only collects, and output draws
  kComposeDeformed = 2,
  kComposeColorCorrected = 4,
  kComposeWithSeams = 8,
  kComposeProgressive = 16,  // each output draws one more of the deferred stills
};

// Called with values from 0 to 32767.
using ComposerProgress = void (*)(void* user, int32_t progress);

}  // namespace tvk

// Fields marked "setting" are the owner's to write before init.
struct tvk_Panorama4ImageMaker2 {
  tvk_Environment* env;
  tvk_Panorama4Image canvas;
  tvk_Panorama4Stitcher stitcher;
  tvk_Panorama4CorrespondenceManager* manager;  // the owner's; null unless initialised
  tvk_Panorama4Deformer deformer;
  tvk_Panorama4ColorCorrector colorCorrector;
  tvk_Panorama4BlendMaskMaker blendMaskMaker;
  tvk::OutputWindow window;
  int32_t width;  // of the stills
  int32_t height;
  int32_t format;
  int32_t shrinkRatio;  // setting
  double angleOfView;
  int32_t projectionType;
  int32_t outputMode;    // setting: tvk::OutputMode
  int32_t cellSize;      // setting
  int32_t renderPolicy;  // setting
  int32_t weightMode;    // setting
  int32_t samplingMode;  // setting
  int32_t nextStill;     // to be drawn by a progressive output
  double reductionScale;
  tvk_ArrayList stills;         // of const tvk_Image*, the deferred ones
  tvk_ArrayList stillIds;       // an int32 for each of them
  tvk_ArrayList reducedCopies;  // of tvk_Image; the stages write into views of them
  uint32_t flags;               // tvk::ComposerFlag; may change between calls
  void* progressUser;
  tvk::ComposerProgress progress;  // may be null
};

extern "C" {

// Allocates, and must be matched by a destruct even if that fails. The composer must not move afterwards.
tvk_Result tvk_construct_Panorama4ImageMaker2(tvk_Panorama4ImageMaker2* composer, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4ImageMaker2(tvk_Panorama4ImageMaker2* composer);
// In tvk::kOutputInPlace mode the output image and rectangles must be set first; the image turns black. After a failure
// attach and output give TVK_BAD_STATE.
tvk_Result tvk_Panorama4ImageMaker2_init(tvk_Panorama4ImageMaker2* composer,
                                         tvk_Panorama4CorrespondenceManager* manager, int32_t width, int32_t height,
                                         int32_t format, double angleOfView, int32_t projectionType);
// Forgets the stills, in all stages. What has been drawn stays.
tvk_Result tvk_Panorama4ImageMaker2_memClear(tvk_Panorama4ImageMaker2* composer);
// These two do nothing.
tvk_Result tvk_Panorama4ImageMaker2_clear(tvk_Panorama4ImageMaker2* composer);
tvk_Result tvk_Panorama4ImageMaker2_reflesh(tvk_Panorama4ImageMaker2* composer);

tvk_Result tvk_Panorama4ImageMaker2_setOutputImage(tvk_Panorama4ImageMaker2* composer, tvk_Image* image);
tvk_Result tvk_Panorama4ImageMaker2_setOutputParam(tvk_Panorama4ImageMaker2* composer, const tvk_Rect* dstRect,
                                                   const tvk_Rect* canvasRect);

// The id must be registered with the manager. The record of a deferred still, and its pixels, must stay as long as
// tvk::awaitsDrawing says so.
tvk_Result tvk_Panorama4ImageMaker2_attach(tvk_Panorama4ImageMaker2* composer, int32_t id, const tvk_Image* still);
// A progressive call moves on to the next still whatever happens, and does nothing if none is left.
tvk_Result tvk_Panorama4ImageMaker2_output(tvk_Panorama4ImageMaker2* composer);

// In pixels of the output image. TVK_UNSUPPORTED without a canvas rectangle.
tvk_Result tvk_Panorama4ImageMaker2_getBoundingRect(tvk_Panorama4ImageMaker2* composer, tvk_Rect* rect);
tvk_Result tvk_Panorama4ImageMaker2_getClippingRect(tvk_Panorama4ImageMaker2* composer, tvk_Rect* rect);
// In canvas pixels.
tvk_Result tvk_Panorama4ImageMaker2_getPImageBoundingRect(tvk_Panorama4ImageMaker2* composer, tvk_Rect* rect);
tvk_Result tvk_Panorama4ImageMaker2_getPImageClippingRect(tvk_Panorama4ImageMaker2* composer, tvk_Rect* rect);
}

namespace tvk {

// Whether a later output will read the still. Not so for one that attach had no memory to list.
bool awaitsDrawing(const tvk_Panorama4ImageMaker2& composer, const tvk_Image* still);

}  // namespace tvk
