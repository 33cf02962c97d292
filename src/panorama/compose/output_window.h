// The part of a canvas that is shown in the host's image; common to the preview maker and the composer.
#pragma once

#include "panorama/canvas/canvas.h"

namespace tvk {

enum OutputMode : int32_t {
  kOutputCopied,   // the canvas owns its cells, and output copies them
  kOutputInPlace,  // the cells are windows onto the output image
};

inline constexpr int32_t kAutomaticCellSize = -1;

// A tenth of the shorter side on the canvas, as a power of two from 8 to `largest`.
int32_t automaticCellSize(int32_t width, int32_t height, int32_t shrinkRatio, int32_t largest);

struct OutputWindow {
  tvk_Image* image;     // the owner's
  tvk_Rect dstRect;     // in the image; empty: all of it
  tvk_Rect canvasRect;  // its top left corner is the canvas pixel at the top left of the image

  // Null stands for an empty rectangle.
  void setRects(const tvk_Rect* destination, const tvk_Rect* onCanvas);

  tvk_Point origin() const { return {canvasRect.left, canvasRect.top}; }

  // Copies the canvas into the image. Without a canvas rectangle, it starts at the canvas's first cell.
  tvk_Result copyFrom(tvk_Panorama4Image& canvas, const tvk_Panorama4BinaryImage* cellMask = nullptr,
                      const tvk_Panorama4BinaryImage* rowMask = nullptr) const;

  // The canvas's bounding or clipping rectangle in pixels of the image. TVK_UNSUPPORTED without a canvas rectangle.
  tvk_Result measure(tvk_Panorama4Image& canvas, tvk_Result (*getRect)(tvk_Panorama4Image*, tvk_Rect*),
                     tvk_Rect* rect) const;
};

// The cells that an image at `origin` touches.
tvk_Rect cellsUnder(const tvk_Image& image, tvk_Point origin, int32_t cellShift);

}  // namespace tvk
