// Grey pictures made from the photographs, varied in pose, light and sharpness, for the detector to look at.
#pragma once

#include <vector>

#include "data_set.h"
#include "support/random.h"

namespace tvk::training {

using test::Random;

struct Grey {
  Grey(int32_t columns, int32_t rows) : width(columns), height(rows), pixels(size_t(columns) * rows) {}
  explicit Grey(const test::Picture& picture);

  // Bilinear, with pixel corners at whole coordinates. The picture is mirrored at its edges.
  float sample(float x, float y) const;

  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;
};

// A square picture that the integral image is to take at `shrink`.
struct View {
  Grey picture;
  int32_t shrink;
};

struct FacePose {
  double boxSide;  // samples
  double roll;     // degrees, anticlockwise
};

// `side` samples square, with the place for the detector's window in the middle, give or take half a sample.
View viewOfFace(const Grey& tile, FacePose pose, int32_t side, Random& random);
View viewOfBackground(const Grey& background, int32_t side, Random& random);

}  // namespace tvk::training
