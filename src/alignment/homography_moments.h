// What the two homography solvers keep of their images and correspondences.
#pragma once

#include <array>

namespace tvk {

// The first eight entries of the matrix that maps an image into the reference; the ninth is 1.
using Homography = std::array<double, 8>;

// The weighted sums of every monomial 1, x, y, x^2, xy, y^2 of a pair's first point (row) times every one of its second
// (column). The first point is that of the lower-numbered image, except that the reference always comes second.
using HomographyMoments = std::array<std::array<double, 6>, 6>;

}  // namespace tvk
