// Decides how strongly a new image is drawn at a cell's corner. Each corner remembers the claim of the image that holds
// it; the weight says by how much the new claim is better, and a better one replaces it.
#pragma once

#include "foundation/image/image.h"

namespace tvk {

enum WeightMode : int32_t {
  kRadialWeight,     // by the distance from the bisector between the two images' centres
  kLinearWeight,     // by how far inside each image the corner lies
  kQuadraticWeight,  // by the square of that
  kConstantWeight,   // always half
  kMaskWeight,       // the newest image wins
};

}  // namespace tvk

struct tvk_Panorama4AlphaValueCalculator {
  int32_t width;
  int32_t height;
  int32_t mode;    // tvk::WeightMode
  int32_t scaleX;  // Q18 reciprocals of the sides
  int32_t scaleY;
  const tvk_Image* mask;  // always null
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_Panorama4AlphaValueCalculator(tvk_Panorama4AlphaValueCalculator* calculator,
                                                       tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4AlphaValueCalculator(tvk_Panorama4AlphaValueCalculator* calculator);
tvk_Result tvk_Panorama4AlphaValueCalculator_init(tvk_Panorama4AlphaValueCalculator* calculator, int32_t width,
                                                  int32_t height, int32_t mode);
// The corner's offsets from the new image's centre, in the image and on the canvas, are Q15. `heldX` and `heldY` are
// the present value of `claim`.
tvk_Result tvk_Panorama4AlphaValueCalculator_calc(const tvk_Panorama4AlphaValueCalculator* calculator, int32_t* weight,
                                                  tvk_Point* claim, int32_t sourceX, int32_t sourceY, int32_t canvasX,
                                                  int32_t canvasY, int32_t heldX, int32_t heldY);
}
