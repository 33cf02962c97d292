// The orientation tree written out plainly, over sample sums counted one by one, to hold the detector against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "support/random.h"

namespace tvk::test::reference {

inline constexpr int32_t kLast = 19;  // the window's last grid point

// Luminance samples, any integers, row by row.
struct Samples {
  int32_t width;
  int32_t height;
  std::vector<int32_t> values;

  Samples(int32_t w, int32_t h) : width(w), height(h), values(size_t(w) * h) {}
  int32_t& at(int32_t x, int32_t y) { return values[size_t(y) * width + x]; }
  int32_t at(int32_t x, int32_t y) const { return values[size_t(y) * width + x]; }

  int64_t sum(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    int64_t total = 0;
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) total += at(x, y);
    }
    return total;
  }

  // Entry (c, r) of a summed-area table holds the samples above row r and left of column c.
  template <typename Term>
  std::vector<uint32_t> summed(Term term) const {
    const int32_t columns = width + 1;
    std::vector<uint32_t> table(size_t(columns) * (height + 1), 0);
    for (int32_t r = 1; r <= height; ++r) {
      uint32_t row = 0;
      for (int32_t c = 1; c <= width; ++c) {
        row += static_cast<uint32_t>(term(at(c - 1, r - 1)));
        table[size_t(r) * columns + c] = table[size_t(r - 1) * columns + c] + row;
      }
    }
    return table;
  }
};

// Smooth shapes and noise, so that windows lean every way.
inline Samples paintSamples(Random& random, int32_t width, int32_t height) {
  Samples samples(width, height);
  const int32_t base = random.integer(40, 200);
  for (int32_t& value : samples.values) value = base;
  for (int32_t blob = random.integer(2, 7); blob > 0; --blob) {
    const int32_t cx = random.integer(0, width - 1), cy = random.integer(0, height - 1);
    const int32_t rx = random.integer(2, width / 2 + 1), ry = random.integer(2, height / 2 + 1);
    const int32_t change = random.integer(-90, 90);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int64_t dx = int64_t{x - cx} * ry, dy = int64_t{y - cy} * rx, r = int64_t{rx} * ry;
        if (dx * dx + dy * dy <= r * r) samples.at(x, y) += change;
      }
    }
  }
  const int32_t noise = random.integer(0, 40);
  for (int32_t& value : samples.values) value = std::clamp(value + random.integer(-noise, noise), 0, 255);
  return samples;
}

struct Point {
  int32_t x;
  int32_t y;
};

// The grid point at which each of the eight tables reads the window point (x, y): four quarter turns, then the same
// four after a mirror image left to right.
constexpr Point readAt(int32_t table, int32_t x, int32_t y) {
  switch (table) {
    case 0: return {x, y};
    case 1: return {y, kLast - x};
    case 2: return {kLast - x, kLast - y};
    case 3: return {kLast - y, x};
    case 4: return {kLast - x, y};
    case 5: return {y, x};
    case 6: return {x, kLast - y};
    default: return {kLast - y, kLast - x};
  }
}

struct Rect {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

struct Rule {
  Rect plus;
  Rect minus;
  int32_t coefficient;
  int32_t rounding;
};

// The tree's features, as the detector is documented to use them.
inline constexpr Rule kF0 = {{3, 6, 14, 7}, {6, 3, 7, 14}, -406, 64};
inline constexpr Rule kF1 = {{0, 5, 19, 10}, {0, 4, 19, 10}, -393, 64};
inline constexpr Rule kG = {{13, 6, 4, 5}, {12, 10, 4, 5}, -224, 0};
inline constexpr Rule kH1Low = {{2, 7, 4, 4}, {3, 10, 4, 4}, -4317, 127};
inline constexpr Rule kH1High = {{2, 7, 4, 4}, {3, 10, 4, 4}, 846, 127};
inline constexpr Rule kH2Low = {{3, 13, 3, 2}, {4, 6, 3, 2}, -5253, 127};
inline constexpr Rule kH2High = {{3, 13, 3, 2}, {4, 6, 3, 2}, 2922, 127};
inline constexpr Rule kM = {{0, 0, 8, 19}, {11, 0, 8, 19}, 2867, 0};
inline constexpr Rule kC[] = {
    {{0, 7, 18, 3}, {0, 5, 18, 3}, 574, 64},
    {{8, 3, 3, 9}, {5, 14, 9, 3}, 1154, 64},
    {{15, 10, 1, 3}, {14, 4, 1, 3}, 2492, 64},
};
inline constexpr Rule kD[] = {
    {{9, 6, 7, 3}, {10, 2, 3, 7}, 95, 64},   {{5, 10, 6, 4}, {8, 14, 6, 4}, 1170, 64},
    {{4, 14, 6, 1}, {0, 8, 6, 1}, 1211, 64}, {{12, 6, 1, 13}, {6, 13, 13, 1}, -208, 64},
    {{6, 4, 3, 6}, {2, 7, 6, 3}, -894, 64},  {{3, 12, 5, 1}, {9, 12, 1, 5}, 91, 64},
};

// Names of the comparisons, for a record of which ones a window met.
enum Gate : int32_t { kGateF0, kGateF1, kGateF2, kGateG, kGateH1, kGateH2, kGateM, kGateC, kGateD, kGateCount };

// A window at one scale, read straight from the samples.
class Window {
 public:
  Window(const Samples& samples, Point origin, int32_t ratio, int32_t sigma)
      : samples_(samples), origin_(origin), ratio_(ratio), sigma_(sigma) {}

  int32_t scaled(int32_t units) const { return static_cast<int32_t>((int64_t{units} * ratio_ + 16384) >> 15); }

  // The samples under a rectangle of the window in one table's orientation. Only its corner (x, y) is placed through
  // the grid; it then reaches rnd(w) samples along the window's turned x axis and rnd(h) along its y axis.
  int64_t sum(int32_t table, Rect rect) const {
    const Point anchor = readAt(table, rect.x, rect.y), zero = readAt(table, 0, 0);
    const Point acrossX = readAt(table, 1, 0), acrossY = readAt(table, 0, 1);
    const Point ex = {acrossX.x - zero.x, acrossX.y - zero.y}, ey = {acrossY.x - zero.x, acrossY.y - zero.y};
    const int32_t ax = origin_.x + scaled(anchor.x), ay = origin_.y + scaled(anchor.y);
    const int32_t bx = ax + scaled(rect.w) * ex.x + scaled(rect.h) * ey.x;
    const int32_t by = ay + scaled(rect.w) * ex.y + scaled(rect.h) * ey.y;
    return samples_.sum(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
  }

  int64_t difference(int32_t table, const Rule& rule) const { return sum(table, rule.plus) - sum(table, rule.minus); }
  int64_t value(int32_t table, const Rule& rule) const { return difference(table, rule) * 2048; }
  // The bound without sigma: the coefficient scaled by the rectangle's area in samples.
  int64_t threshold(const Rule& rule) const {
    return (int64_t{scaled(rule.plus.w)} * scaled(rule.plus.h) * rule.coefficient + rule.rounding) >> 7;
  }
  int64_t bound(const Rule& rule) const { return sigma_ * threshold(rule); }

  // Whether the detector can read every sample that any rectangle reaches.
  static int32_t reach(int32_t ratio) {
    const Window probe(Samples(1, 1), {0, 0}, ratio, 0);
    int32_t most = 0;
    for (int32_t x = 0; x < kLast; ++x) {
      for (int32_t w = 1; x + w <= kLast; ++w) most = std::max(most, probe.scaled(x) + probe.scaled(w));
    }
    return most;
  }

 private:
  const Samples& samples_;
  Point origin_;
  int32_t ratio_;
  int32_t sigma_;
};

inline constexpr int32_t kRotations = 4;

// The cascades of the set, each in every rotation: entry = cascade * kRotations + rotation. The tables are the
// rotations, plain (0 to 3) and mirrored (4 to 7).
enum Cascade : int32_t { kUpright, kRolled, kRolledMirrored, kSideLit, kSideLitMirrored };

constexpr int32_t entryOf(Cascade cascade, int32_t rotation) { return cascade * kRotations + rotation; }
constexpr int32_t tableOf(int32_t rotation, bool mirrored) { return rotation + (mirrored ? kRotations : 0); }
constexpr int32_t tableOfEntry(int32_t entry) {
  const auto cascade = static_cast<Cascade>(entry / kRotations);
  return tableOf(entry % kRotations, cascade == kRolledMirrored || cascade == kSideLitMirrored);
}

struct Decision {
  int32_t orientation;
  std::vector<int32_t> offered;  // entries, in the order they were asked
  friend bool operator==(const Decision&, const Decision&) = default;
};

// Which comparisons the window met, as gate * 8 + rotation * 2 + mirrored.
using Met = std::set<int32_t>;

// Asks `accepts(entry)` in the documented order.
template <typename Accepts>
Decision decide(const Window& window, int32_t mask, bool verify, Accepts accepts, Met* met = nullptr) {
  const auto note = [met](Gate gate, int32_t rotation, bool mirrored) {
    if (met) met->insert(gate * 8 + rotation * 2 + mirrored);
  };
  // A chain holds while each link's value, with the one before it, reaches the link's bound.
  const auto chainHolds = [&window](std::span<const Rule> links, int32_t table) {
    int64_t previous = 0;
    for (const Rule& link : links) {
      const int64_t value = window.value(table, link);
      if (previous + value < window.bound(link)) return false;
      previous = value;
    }
    return true;
  };
  bool candidate[kRotations] = {};
  const auto sideways = [&] {
    note(kGateF2, 0, false);
    const int64_t v = window.value(1, kF1);
    candidate[1] = v >= window.bound(kF1);
    candidate[3] = v <= -window.bound(kF1);
  };
  note(kGateF0, 0, false);
  const int64_t v0 = window.value(0, kF0);
  if (v0 >= window.bound(kF0)) {
    note(kGateF1, 0, false);
    const int64_t v1 = window.value(0, kF1);
    candidate[0] = v1 >= window.bound(kF1);
    if (v1 <= -window.bound(kF1)) {
      candidate[2] = true;
      sideways();
    }
  } else if (v0 <= -window.bound(kF0)) {
    sideways();
  }

  Decision decision = {0, {}};
  const auto ask = [&](int32_t entry) {
    decision.offered.push_back(entry);
    return accepts(entry);
  };
  for (int32_t k = 0; k < kRotations; ++k) {
    if (!candidate[k] || !(mask >> k & 1)) continue;
    note(kGateG, k, false);
    const bool plain = window.value(k, kG) >= window.bound(kG);
    const Rule& low = plain ? kH1Low : kH2Low;
    const Rule& high = plain ? kH1High : kH2High;
    const int32_t dTable = tableOf(k, !plain);
    note(plain ? kGateH1 : kGateH2, k, false);
    const int64_t h = window.value(k, low);
    if (h <= window.bound(high)) {
      if (verify) note(kGateD, k, !plain);
      if ((!verify || chainHolds(kD, dTable)) && ask(entryOf(plain ? kRolled : kRolledMirrored, k))) {
        decision.orientation = 1 << k;
        return decision;
      }
    }
    if (h >= window.bound(low)) {
      if (verify) note(kGateC, k, false);
      if (!verify || chainHolds(kC, k)) {
        note(kGateM, k, false);
        const int64_t m = window.value(k, kM);
        const Cascade cascade = m >= window.bound(kM) ? kSideLit : m <= -window.bound(kM) ? kSideLitMirrored : kUpright;
        const int32_t entry = entryOf(cascade, k);
        if (ask(entry)) {
          decision.orientation = 1 << k;
          return decision;
        }
      }
    }
  }
  return decision;
}

}  // namespace tvk::test::reference
