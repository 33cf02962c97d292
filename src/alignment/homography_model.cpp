#include "alignment/homography_model.h"

#include <numeric>

namespace tvk {
namespace {

// A function p^T F q of a pair's two points, each written (x, y, 1); F is row-major. The residuals and their
// derivatives are all of this kind.
using Form = std::array<double, 9>;

constexpr int32_t kDepthRow = 2;

// The row or column of the moments that has the product of two entries of (x, y, 1).
constexpr int32_t kMonomial[3][3] = {{3, 4, 1}, {4, 5, 2}, {1, 2, 0}};

std::array<double, 6> monomials(const Sighting<double>& point) {
  return {1.0, point.x, point.y, point.x * point.x, point.x * point.y, point.y * point.y};
}

tvk_Mvec8Real matrixOf(const Homography& parameters) {
  tvk_Mvec8Real matrix = kIdentityMotion;
  std::copy(parameters.begin(), parameters.end(), matrix.m);
  return matrix;
}

// The residual along one axis: (first[axis] p) (second[depth] q) - (first[depth] p) (second[axis] q).
Form residualForm(const tvk_Mvec8Real& first, const tvk_Mvec8Real& second, int32_t axis) {
  Form form;
  for (int32_t a = 0; a < 3; ++a) {
    for (int32_t b = 0; b < 3; ++b) {
      form[3 * a + b] =
          first.m[3 * axis + a] * second.m[3 * kDepthRow + b] - first.m[3 * kDepthRow + a] * second.m[3 * axis + b];
    }
  }
  return form;
}

// Its dot product with another form is the weighted sum, over the correspondences, of the product of the two.
Form weighted(const Form& form, const HomographyMoments& moments) {
  Form result = {};
  for (int32_t entry = 0; entry < 9; ++entry) {
    if (form[entry] == 0.0) continue;
    for (int32_t other = 0; other < 9; ++other) {
      result[other] += form[entry] * moments[kMonomial[entry / 3][other / 3]][kMonomial[entry % 3][other % 3]];
    }
  }
  return result;
}

double dot(const Form& a, const Form& b) { return std::inner_product(a.begin(), a.end(), b.begin(), 0.0); }

}  // namespace

PairTerms pairTerms(const HomographyMoments& moments, const Homography* parameters, int32_t firstImage,
                    int32_t secondImage) {
  PairTerms terms = {firstImage, secondImage};
  const tvk_Mvec8Real first = matrixOf(parameters[firstImage - 1]);
  const tvk_Mvec8Real second = secondImage == 0 ? kIdentityMotion : matrixOf(parameters[secondImage - 1]);

  for (int32_t axis = 0; axis < 2; ++axis) {
    const Form residual = residualForm(first, second, axis);
    terms.halfCost += 0.5 * dot(weighted(residual, moments), residual);

    // The residual is linear in each matrix, so its derivative by an entry is the residual of that entry alone.
    std::array<Form, PairTerms::kMostParameters> derivatives;
    for (int32_t column = 0; column < terms.size(); ++column) {
      tvk_Mvec8Real unit = {};
      unit.m[column % kHomographySize] = 1.0;
      derivatives[column] =
          column < kHomographySize ? residualForm(unit, second, axis) : residualForm(first, unit, axis);

      const Form summed = weighted(derivatives[column], moments);
      terms.gradient[column] += dot(summed, residual);
      for (int32_t row = 0; row <= column; ++row) terms.normal[row][column] += dot(summed, derivatives[row]);
    }
  }
  return terms;
}

void addPairTerms(NormalEquations& equations, const PairTerms& terms) {
  const auto place = [&terms](int32_t parameter) {
    return kHomographySize * (terms.imageOf(parameter) - 1) + parameter % kHomographySize;
  };
  for (int32_t row = 0; row < terms.size(); ++row) {
    equations.rightSide(place(row)) -= terms.gradient[row];
    for (int32_t column = row; column < terms.size(); ++column) {
      equations.at(place(row), place(column)) += terms.normal[row][column];
    }
  }
}

void addMoments(HomographyMoments& moments, const Sighting<double>& first, const Sighting<double>& second,
                double weight) {
  const std::array<double, 6> rows = monomials(first), columns = monomials(second);
  for (size_t row = 0; row < rows.size(); ++row) {
    const double factor = weight * rows[row];
    for (size_t column = 0; column < columns.size(); ++column) moments[row][column] += factor * columns[column];
  }
}

tvk_Mvec8Real motionOf(const Homography& parameters) {
  return normalisedInverse(matrixOf(parameters)).value_or(kIdentityMotion);
}

void setFromMotion(Homography& parameters, const tvk_Mvec8Real& motion) {
  const double scale = motion.m[8] != 0.0 ? motion.m[8] : 1.0;
  Homography normalised;
  for (int32_t i = 0; i < kHomographySize; ++i) normalised[i] = motion.m[i] / scale;
  if (const auto inverted = normalisedInverse(matrixOf(normalised))) {
    std::copy_n(inverted->m, kHomographySize, parameters.begin());
  }
}

}  // namespace tvk
