/*
 * Predicts the file size at every quality from four trial sizes and searches the prediction for a
 * target. chooseQuality must come first: it fills the table and resets the aim, and lowerQuality
 * reads both and lowers the aim after each file that came out too large.
 */
#include "jpeg/codec/size_table.h"

namespace tvk::jpeg {
namespace {

// In 256ths of the target: the first retry aims at 252, the next at 239, then 226.
constexpr int32_t kFirstAim = 252;
constexpr int32_t kAimStep = 13;

// Sizes follow a line at low qualities and a hyperbola at high ones.
struct Model {
  TrialSizes measured;

  int64_t line(int32_t quality) const {
    constexpr int32_t kSpan = kTrialQualities[1] - kTrialQualities[0];
    return measured[0] + ((int64_t{measured[1]} - measured[0]) * (quality - kTrialQualities[0]) + kSpan / 2) / kSpan;
  }
  // Passes through the last two trials, with its pole `toPole` above quality 252. Sizes 8000 and
  // 12000 give toPole 64, and at 220 the result is 64 * 12000 / 96 = 8000.
  int64_t hyperbola(int32_t quality) const {
    const int64_t rise = int64_t{measured[3]} - measured[2];
    const int64_t toPole =
        rise ? (int64_t{kTrialQualities[3] - kTrialQualities[2]} * measured[2] + rise / 2) / rise : 0;
    const int64_t distance = toPole + kTrialQualities[3] - quality;
    return distance ? saturateToInt32((saturateToInt32(toPole) * int64_t{measured[3]} + distance / 2) / distance) : 0;
  }
};

// The point at `step` 64ths of a cubic Bezier curve.
int64_t bezier(std::array<int64_t, 4> points, int32_t step) {
  for (int32_t level = 3; level > 0; --level) {
    for (int32_t i = 0; i < level; ++i) points[i] += ((points[i + 1] - points[i]) * step + 32) >> 6;
  }
  return points[0];
}

}  // namespace

int32_t SizeTable::chooseQuality(const TrialSizes& measured, int32_t targetSize) {
  const Model model = {measured};
  // Goes down from the best quality along the hyperbola until it falls below the line; the line
  // fills the rest.
  int32_t junction = kBestQuality;
  for (; junction >= 0; --junction) {
    sizes[junction] = static_cast<int32_t>(model.hyperbola(junction));
    if (sizes[junction] < model.line(junction)) break;
  }
  for (int32_t quality = 1; quality < junction; ++quality) sizes[quality] = saturateToInt32(model.line(quality));
  // The pole may lie just above 252, so the top entries are levelled instead of computed.
  sizes[kBestQuality] = sizes[kBestQuality - 1] = sizes[kBestQuality - 2];

  // A curve rounds off the junction.
  const auto near = [junction](int32_t offset) { return std::clamp(junction + offset, 1, kBestQuality); };
  const std::array<int64_t, 4> qualitiesQ8 = {near(-10) << 8, near(5) << 8, near(10) << 8, near(15) << 8};
  const std::array<int64_t, 4> controls = {model.line(near(-10)), model.line(near(5)), model.hyperbola(near(10)),
                                           model.hyperbola(near(15))};
  // A step moves at most 45/64 of a quality, so the curve skips no entry between its ends.
  for (int32_t step = 0; step <= 64; ++step)
    sizes[(bezier(qualitiesQ8, step) + 128) >> 8] = saturateToInt32(bezier(controls, step));

  aim = kFirstAim;
  int32_t low = 1;
  // Relies on sizes that grow with quality. `low` moves only where the next quality is also below
  // the target, and stays 1 if none is.
  for (int32_t high = kBestQuality; high - low > 1;) {
    const int32_t middle = (low + high) / 2;
    (sizes[middle + 1] < targetSize ? low : high) = middle;
  }
  return low == kBestQuality - 1 ? kBestQuality : low;
}

int32_t SizeTable::lowerQuality(int32_t quality, int32_t actualSize, int32_t targetSize) {
  constexpr int32_t kLargeTarget = 1 << 23;
  const int64_t target = targetSize;
  const int64_t limit = target < kLargeTarget ? (target * aim + 128) >> 8 : ((target + 128) >> 8) * aim;
  // The table's miss at this quality is taken to be the same at lower ones: 10000 bytes where 9000
  // were expected adds 1000 to each entry.
  const int64_t error = int64_t{actualSize} - sizes[quality];
  do --quality;
  while (sizes[quality] + error > limit && quality > 1);
  aim -= kAimStep;
  return quality;
}

}  // namespace tvk::jpeg
