/*
 * Paints test scenes and photographs them with a pinhole camera. A scene is a sphere unrolled into
 * a picture, with longitude across its width and latitude down its height. directionOf() turns a
 * pixel into a ray in the scene; photograph() looks that ray up on the sphere, and mapTo()
 * projects it into a second camera. The painters draw from a seeded generator, so the same
 * arguments give the same picture.
 */
#include "support/scene.h"

#include <cmath>
#include <numbers>

#include "support/shared_data.h"

namespace tvk::test {
namespace {

using Vector = std::array<double, 3>;
using std::numbers::pi;

Rgb randomColour(Random& random, int32_t darkest, int32_t brightest) {
  constexpr int32_t kTint = 25;
  // Keeping the grey kTint away from both ends holds each channel within darkest and brightest: 20
  // and 240 give greys from 45 to 215. The two must lie at least 50 apart.
  const int32_t grey = random.integer(darkest + kTint, brightest - kTint);
  Rgb colour;
  for (uint8_t& value : colour) value = grey + random.integer(-kTint, kTint);
  return colour;
}

void paintDisc(Picture& picture, int32_t centreX, int32_t centreY, int32_t radius, Rgb colour) {
  for (int32_t dy = -radius; dy <= radius; ++dy) {
    // Half the width of this row: radius 5 at dy 3 reaches 4, which paints 9 pixels.
    const auto reach = static_cast<int32_t>(std::sqrt(radius * radius - dy * dy));
    picture.fill({centreX - reach, centreY + dy, centreX + reach + 1, centreY + dy + 1}, colour);
  }
}

// The direction in the scene that a camera sees at (x, y).
Vector directionOf(const Camera& camera, const std::array<double, 9>& r, double focalLength, double x, double y) {
  const Vector ray = {x - camera.width / 2.0, y - camera.height / 2.0, focalLength};
  Vector direction;
  // Multiplies by the transpose, since rotation() leads from scene to camera. The result is not
  // normalised; both callers use only ratios of its components.
  for (int32_t i = 0; i < 3; ++i) direction[i] = r[i] * ray[0] + r[3 + i] * ray[1] + r[6 + i] * ray[2];
  return direction;
}

}  // namespace

Picture paintShapes(int32_t width, int32_t height, uint64_t seed) {
  Random random(seed);
  Picture picture(width, height, {128, 128, 128});
  // Large shapes come first, so the small ones stay visible on top.
  for (int32_t size = 96; size >= 6; size /= 2) {
    for (int32_t count = width * height / (size * size * (size > 24 ? 2 : 10)); count > 0; --count) {
      // Separate declarators fix the order of the draws; as arguments of one call they could be
      // evaluated in any order, and the scene could differ between compilers.
      const int32_t x = random.integer(0, width), y = random.integer(0, height);
      const int32_t halfWidth = random.integer(size / 3, size), halfHeight = random.integer(size / 3, size);
      const Rgb colour = randomColour(random, 20, 240);
      if (count % 3 == 0) {
        paintDisc(picture, x, y, halfWidth, colour);
      } else {
        picture.fill({x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight}, colour);
      }
    }
  }
  return picture;
}

Picture paintClouds(int32_t width, int32_t height, int32_t grain, uint64_t seed) {
  constexpr int32_t kOctaves = 3;
  Random random(seed);
  Picture picture(width, height);
  for (int32_t octave = 0; octave < kOctaves; ++octave, grain *= 2) {
    // The two extra knots give each lookup a real neighbour to the right and below.
    Picture knots(width / grain + 2, height / grain + 2);
    for (Rgb& knot : knots.pixels) knot = randomColour(random, 20, 250);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const auto colour = knots.sample(float(x) / grain, float(y) / grain);
        // Truncating each third keeps the sum within a byte: at most 3 * 83 = 249.
        for (int32_t channel = 0; channel < 3; ++channel)
          picture.at(x, y)[channel] += uint8_t(colour[channel] / kOctaves);
      }
    }
  }
  return picture;
}

Picture loadScene(const std::string& name) { return loadJpeg(dataPath("scenes/" + name + ".jpg")); }

// Dividing by 360 halves the angle while converting it to radians. For 320 by 240 the half
// diagonal is 200, which is also the focal length at 90 degrees.
double Camera::focalLength() const { return std::hypot(width, height) / 2 / std::tan(angleOfView * pi / 360); }

// The rows are the camera's right, down and forward axes in the scene. Positive yaw turns the view
// towards smaller columns of the sphere, and positive pitch towards larger rows.
std::array<double, 9> Camera::rotation() const {
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const double cr = std::cos(roll), sr = std::sin(roll);
  return {cr * cy - sr * sp * sy,
          -sr * cp,
          cr * sy + sr * sp * cy,  //
          sr * cy + cr * sp * sy,
          cr * cp,
          sr * sy - cr * sp * cy,  //
          -cp * sy,
          sp,
          cp * cy};
}

tvk_PointReal Camera::mapTo(const Camera& other, double x, double y) const {
  const Vector d = directionOf(*this, rotation(), focalLength(), x, y);
  const auto r = other.rotation();
  // The divisor is the depth in the other camera, so the result has meaning only for directions in
  // front of it.
  const double scale = other.focalLength() / (r[6] * d[0] + r[7] * d[1] + r[8] * d[2]);
  return {(r[0] * d[0] + r[1] * d[1] + r[2] * d[2]) * scale + other.width / 2.0,
          (r[3] * d[0] + r[4] * d[1] + r[5] * d[2]) * scale + other.height / 2.0};
}

// Along a row, positions on the sphere are exact every few pixels and linear in between, good to 0.01 pixels.
Picture Camera::photograph(const Picture& sphere) const {
  constexpr int32_t kSpan = 4;
  const auto r = rotation();
  const double f = focalLength();
  const auto onSphere = [&](int32_t x, int32_t y) {
    const Vector d = directionOf(*this, r, f, x, y);
    return tvk_PointReal{(std::atan2(d[0], d[2]) / (2 * pi) + 0.5) * sphere.width,
                         (std::atan(d[1] / std::sqrt(d[0] * d[0] + d[2] * d[2])) / pi + 0.5) * sphere.height};
  };

  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    tvk_PointReal from = onSphere(0, y);
    for (int32_t left = 0; left < width; left += kSpan) {
      const tvk_PointReal to = onSphere(left + kSpan, y);
      // Shifts by at most one full turn, into the range from low up to low + sphere.width.
      const auto wrapped = [&](double column, double low) {
        return column < low ? column + sphere.width : column >= low + sphere.width ? column - sphere.width : column;
      };
      // Takes the short way across the seam: from column 2040 to 4 on a width of 2048, -2036
      // becomes 12, a step of 3.
      const double stepX = wrapped(to.x - from.x, -sphere.width / 2.0) / kSpan, stepY = (to.y - from.y) / kSpan;
      for (int32_t i = 0; i < std::min(kSpan, width - left); ++i) {
        const auto colour = sphere.sample(wrapped(from.x + i * stepX, 0), from.y + i * stepY);
        // Interpolation cannot leave 0 to 255, so rounding needs no clamp here.
        for (int32_t channel = 0; channel < 3; ++channel)
          picture.at(left + i, y)[channel] = uint8_t(colour[channel] + 0.5f);
      }
      from = to;
    }
  }
  return picture;
}

}  // namespace tvk::test
