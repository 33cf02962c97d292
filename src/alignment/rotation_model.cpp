/*
 * Turns one correspondence, given as two viewing rays of any nonzero length, into second moments
 * of unit rays, and adds them to the sums that countCorrespondence picked out.
 */
#include "alignment/rotation_model.h"

#include "foundation/math/raw_double.h"

namespace tvk {
namespace {

double squaredLength(const Vector3<double>& v) { return square(v[0]) + square(v[1]) + square(v[2]); }

void addSelfMoments(std::array<double, 6>& sums, const Vector3<double>& v, double weight) {
  const double x = weight * v[0], y = weight * v[1], z = weight * v[2];
  sums[0] += x * v[0];
  sums[1] += x * v[1];
  sums[2] += x * v[2];
  sums[3] += y * v[1];
  sums[4] += y * v[2];
  sums[5] += z * v[2];
}

}  // namespace

// The lengths go into the weights, which leaves a single square root: the most costly thing here by far.
void addRayMoments(const MomentTargets<double>& targets, Vector3<double> u, const Vector3<double>& v, double weight,
                   const double* turn) {
  const double squaredU = squaredLength(u), squaredV = squaredLength(v);
  // For u = (3, 0, 4) and v = (0, 0, 2) this is weight / sqrt(25 * 4), or weight / 10.
  const double crossWeight = weight / tvk_RawDouble_sqrt(squaredU * squaredV);
  // Null when the lower image is the reference.
  if (targets.lowerSelf) addSelfMoments(*targets.lowerSelf, u, weight / squaredU);
  addSelfMoments(*targets.upperSelf, v, weight / squaredV);

  // This follows the lower image's own moments, which take the unturned ray. The weight above
  // still holds because a rotation keeps lengths.
  if (turn) {
    const auto turned = [&u](const double* row) { return row[0] * u[0] + row[1] * u[1] + row[2] * u[2]; };
    u = {turned(turn), turned(turn + 3), turned(turn + 6)};
  }
  Matrix3<double>& cross = *targets.cross;
  for (int32_t a = 0; a < 3; ++a) {
    for (int32_t b = 0; b < 3; ++b) cross[3 * a + b] += u[a] * v[b] * crossWeight;
  }
}

}  // namespace tvk
