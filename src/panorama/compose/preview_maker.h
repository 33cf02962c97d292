// Builds the live preview: key images are stitched into a small canvas, and the current frame is blended over a copy.
#pragma once

#include "panorama/compose/output_window.h"
#include "panorama/compose/stitcher.h"

namespace tvk {

enum PreviewMakerFlag : uint32_t { kPreviewUsesMasks = 4 };

}  // namespace tvk

// Fields marked "setting" are the owner's to write before init.
struct tvk_Panorama4ImageMaker {
  tvk_Environment* env;
  tvk_Panorama4Image canvas;
  tvk_Panorama4Stitcher stitcher;
  tvk::OutputWindow window;
  const tvk_Image* currentFrame;  // the caller's, or null
  tvk_Mvec8Real currentMotion;    // includes the initial motion
  int32_t width;                  // of the frames
  int32_t height;
  int32_t format;
  int32_t shrinkRatio;  // setting
  double angleOfView;
  int32_t projectionType;
  int32_t outputMode;    // setting: tvk::OutputMode. With drawCurrentFrame the canvas owns its cells all the same
  int32_t cellSize;      // setting
  int32_t renderPolicy;  // setting
  int32_t weightMode;    // setting
  int32_t samplingMode;  // setting
  tvk_Panorama4BinaryImage cellMask;  // after output, the bits under the current frame are clear
  tvk_Panorama4BinaryImage rowMask;
  uint32_t flags;               // setting: tvk::PreviewMakerFlag
  tvk_Mvec8Real initialMotion;  // applied before every motion that is handed in
  int32_t drawCurrentFrame;     // setting
};

extern "C" {

// Allocates, and must be matched by a destruct even if that fails. The maker must not move afterwards.
tvk_Result tvk_construct_Panorama4ImageMaker(tvk_Panorama4ImageMaker* maker, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4ImageMaker(tvk_Panorama4ImageMaker* maker);
// In tvk::kOutputInPlace mode the output image and rectangles must be set first; the image turns black.
tvk_Result tvk_Panorama4ImageMaker_init(tvk_Panorama4ImageMaker* maker, int32_t width, int32_t height, int32_t format,
                                        double angleOfView, int32_t projectionType);
// Releases the masks.
tvk_Result tvk_Panorama4ImageMaker_memClear(tvk_Panorama4ImageMaker* maker);
// These two do nothing.
tvk_Result tvk_Panorama4ImageMaker_clear(tvk_Panorama4ImageMaker* maker);
tvk_Result tvk_Panorama4ImageMaker_reflesh(tvk_Panorama4ImageMaker* maker);

// Null stands for the identity.
tvk_Result tvk_Panorama4ImageMaker_setInitialMvec(tvk_Panorama4ImageMaker* maker, const tvk_Mvec8Real* motion);
tvk_Result tvk_Panorama4ImageMaker_setOutputImage(tvk_Panorama4ImageMaker* maker, tvk_Image* image);
tvk_Result tvk_Panorama4ImageMaker_setOutputParam(tvk_Panorama4ImageMaker* maker, const tvk_Rect* dstRect,
                                                  const tvk_Rect* canvasRect);

tvk_Result tvk_Panorama4ImageMaker_attach(tvk_Panorama4ImageMaker* maker, const tvk_Image* image,
                                          const tvk_Mvec8Real* motion);
// The frame, if any, must live until it is replaced. Without a motion the last one stays.
tvk_Result tvk_Panorama4ImageMaker_setCurrentFrame(tvk_Panorama4ImageMaker* maker, const tvk_Image* frame,
                                                   const tvk_Mvec8Real* motion);
tvk_Result tvk_Panorama4ImageMaker_output(tvk_Panorama4ImageMaker* maker);

// In pixels of the output image. TVK_UNSUPPORTED without a canvas rectangle.
tvk_Result tvk_Panorama4ImageMaker_getBoundingRect(tvk_Panorama4ImageMaker* maker, tvk_Rect* rect);
tvk_Result tvk_Panorama4ImageMaker_getClippingRect(tvk_Panorama4ImageMaker* maker, tvk_Rect* rect);
// Both are TVK_UNSUPPORTED.
tvk_Result tvk_Panorama4ImageMaker_getPImageBoundingRect(tvk_Panorama4ImageMaker* maker, tvk_Rect* rect);
tvk_Result tvk_Panorama4ImageMaker_getPImageClippingRect(tvk_Panorama4ImageMaker* maker, tvk_Rect* rect);

// From a frame with that motion to the output image, both Q15. A point without an image stays tvk::hasNoMapping.
tvk_Result tvk_Panorama4ImageMaker_transform(const tvk_Panorama4ImageMaker* maker, const tvk_Mvec8Real* motion,
                                             int32_t x, int32_t y, int32_t* outX, int32_t* outY);
}
