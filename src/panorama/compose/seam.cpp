/*
 * Finds where the border of the cost map passes into and out of the overlap, and joins two such
 * places by the cheapest path. findSeamEnds looks at border pixels alone and picks the ends.
 * cutSeam then makes three passes over one label map, and each pass needs what the one before left
 * there: searchPath notes the step that reached a pixel, tracePath follows those steps back and
 * marks the seam, and fillOwnSide floods up to it.
 */
#include "panorama/compose/seam.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "foundation/containers/array_deque.h"
#include "foundation/containers/priority_queue.h"
#include "foundation/memory/scope_exit.h"

namespace tvk {
namespace {

// Does not check the bounds. Where a pixel may lie outside the map, isInside has to be asked
// first.
uint8_t& at(const tvk_Image& map, tvk_Point pixel) { return map.planes[0].row(pixel.y)[pixel.x]; }
bool isInside(const tvk_Image& map, tvk_Point pixel) { return contains(boundsOf(map), pixel.x, pixel.y); }

// Clockwise.
enum Side : int32_t { kTop, kRight, kBottom, kLeft, kSideCount };

// Where the border passes between the overlap and the rest.
struct Crossing {
  Side side;
  // True if a clockwise walk along the border goes from the overlap to the outside here.
  bool leavesClockwise;
  tvk_Point inside;
};

// Keeps at most 16 crossings, in the order of the walks: top, bottom, left, right. Further ones
// are dropped, and lastOutside then belongs to the last one kept.
class Crossings {
 public:
  explicit Crossings(const tvk_Image& costs) : right_(costs.width - 1), bottom_(costs.height - 1) {
    walk(costs, kTop, {0, 0}, {1, 0});
    walk(costs, kBottom, {0, bottom_}, {1, 0});
    walk(costs, kLeft, {0, 0}, {0, 1});
    walk(costs, kRight, {right_, 0}, {0, 1});
  }

  std::span<const Crossing> all() const { return {crossings_.data(), count_}; }
  tvk_Point lastOutside() const { return lastOutside_; }

  // How far the border runs through the overlap from a crossing to the next one of the opposite kind.
  int32_t stretchFrom(const Crossing& from) const {
    const tvk_Point clockwiseEnds[kSideCount] = {{right_, 0}, {right_, bottom_}, {0, bottom_}, {0, 0}};
    // The walk goes to the side on which the overlap lies, and turns at the corners. In a map of
    // 100 by 50, take a crossing that enters at (60, 0) and one that leaves at (99, 20). The top
    // has no leaving one, so 39 pixels lead to the corner (99, 0), and 20 more lead down the right
    // side: 59.
    const bool clockwise = !from.leavesClockwise;
    tvk_Point position = from.inside;
    int32_t length = 0;
    for (int32_t turns = 0; turns < kSideCount; ++turns) {
      const int32_t side = (from.side + (clockwise ? turns : kSideCount - turns)) % kSideCount;
      const auto found = std::find_if(all().begin(), all().end(), [&](const Crossing& other) {
        return other.side == side && other.leavesClockwise == clockwise;
      });
      const tvk_Point next =
          found != all().end() ? found->inside : clockwiseEnds[clockwise ? side : (side + kSideCount - 1) % kSideCount];
      length += std::abs(next.x - position.x) + std::abs(next.y - position.y);
      position = next;
      if (found != all().end()) break;
    }
    return length;
  }

 private:
  // Every side is walked to the right or downward, which is clockwise for two of them.
  void walk(const tvk_Image& costs, Side side, tvk_Point pixel, tvk_Point step) {
    const bool clockwise = side == kTop || side == kRight;
    for (tvk_Point next; isInside(costs, next = {pixel.x + step.x, pixel.y + step.y}); pixel = next) {
      const bool wasInside = at(costs, pixel) != 0;
      if (wasInside == (at(costs, next) != 0) || count_ == crossings_.size()) continue;
      // On a clockwise walk, going from inside to outside is leaving. On a walk the other way the
      // same change is entering, hence the comparison.
      crossings_[count_++] = {side, wasInside == clockwise, wasInside ? pixel : next};
      lastOutside_ = wasInside ? next : pixel;
    }
  }

  int32_t right_;
  int32_t bottom_;
  std::array<Crossing, 16> crossings_ = {};
  size_t count_ = 0;
  tvk_Point lastOutside_ = {};
};

// During the search a pixel's label is 0 until it is reached, and then 1 plus the index of the step that reached it.
constexpr std::array<tvk_Point, 4> kSteps = {{{-1, 0}, {0, 1}, {1, 0}, {0, -1}}};
constexpr uint32_t kStepCount = kSteps.size();

// The pixel and the step in one word keep the queue small, which is most of the search's time.
struct Candidate {
  int32_t priority;  // minus the cost of the path
  uint32_t reach;    // kStepCount times the pixel's index in the map, plus the step
};
// Keeps Candidate::reach within 32 bits: the largest index is then 1073741822, and 4 times that
// plus step 3 is 4294967291.
constexpr int64_t kMaxPixels = UINT32_MAX / kStepCount;

// Dijkstra's algorithm, with the negated cost as the priority so that the cheapest path comes
// first. The costs of both ends are part of the sum. If the queue runs dry before the end is
// reached, the end keeps label 0 and the result is still TVK_OK.
tvk_Result searchPath(tvk_Image& labels, const tvk_Image& costs, const SeamEnds& ends, tvk_Environment* env) {
  const int32_t width = costs.width;
  if (int64_t{width} * costs.height > kMaxPixels) return TVK_BAD_ARGUMENT;
  const uint8_t* cost = costs.planes[0].data;
  uint8_t* label = labels.planes[0].data;
  const auto indexOf = [width](tvk_Point pixel) { return uint32_t(pixel.y) * uint32_t(width) + uint32_t(pixel.x); };

  tvk_PriorityQueue queue;
  tvk_construct_PriorityQueue(&queue, env, sizeof(Candidate));
  const ScopeExit cleanUp([&] { tvk_destruct_PriorityQueue(&queue); });

  const uint32_t end = indexOf(ends.end);
  // The start is given step 0 although no step led to it. tracePath halts there before it would
  // follow that step.
  tvk_Result result = push(queue, Candidate{-cost[indexOf(ends.start)], kStepCount * indexOf(ends.start)});
  while (result == TVK_OK && countOf(queue) > 0) {
    const Candidate best = takeFront<Candidate>(queue);
    const uint32_t index = best.reach / kStepCount;
    // A pixel can be queued from several neighbours. The first entry taken out is the cheapest,
    // and the later ones are dropped here.
    if (label[index] != 0) continue;
    label[index] = static_cast<uint8_t>(best.reach % kStepCount + 1);
    if (index == end) break;

    const tvk_Point at = {int32_t(index % uint32_t(width)), int32_t(index / uint32_t(width))};
    for (uint32_t step = 0; step < kStepCount; ++step) {
      const tvk_Point pixel = {at.x + kSteps[step].x, at.y + kSteps[step].y};
      if (!isInside(costs, pixel)) continue;
      const uint32_t next = indexOf(pixel);
      if (cost[next] == 0 || label[next] != 0) continue;
      // Saturation keeps a very long path from wrapping round to a positive priority, which would
      // put it before the cheap ones.
      result |= push(queue, Candidate{saturateToInt32(int64_t{best.priority} - cost[next]), kStepCount * next + step});
    }
  }
  return result;
}

// Label 3, for example, stands for kSteps[2], a step to the right, so the walk back goes one pixel
// to the left. It ends at the start, or at once if the end was never reached.
void tracePath(tvk_Image& labels, const SeamEnds& ends) {
  for (tvk_Point pixel = ends.end;;) {
    const uint8_t reachedBy = std::exchange(at(labels, pixel), kOnSeam);
    if (pixel == ends.start || reachedBy == 0) return;
    pixel = {pixel.x - kSteps[reachedBy - 1].x, pixel.y - kSteps[reachedBy - 1].y};
  }
}

// A flood that stops at the seam, a run of a row at a time.
tvk_Result fillOwnSide(tvk_Image& labels, tvk_Point seed, tvk_Environment* env) {
  tvk_ArrayDeque seeds;
  tvk_construct_ArrayDeque(&seeds, env, sizeof(tvk_Point));
  const ScopeExit cleanUp([&] { tvk_destruct_ArrayDeque(&seeds); });
  // Open are 0 and the labels 1 to 4 that the search left. The seam and filled pixels have 128 and
  // 255, so a seed whose run has been filled meanwhile is skipped.
  const auto isOpen = [&](int32_t x, int32_t y) { return isInside(labels, {x, y}) && at(labels, {x, y}) < kOnSeam; };

  tvk_Result result = tvk_ArrayDeque_addLast(&seeds, &seed);
  while (result == TVK_OK && countOf(seeds) > 0) {
    const auto [x, y] = *lastOf<tvk_Point>(seeds);
    tvk_ArrayDeque_popLast(&seeds);
    if (!isOpen(x, y)) continue;

    int32_t left = x, right = x + 1;
    while (isOpen(left - 1, y)) --left;
    while (isOpen(right, y)) ++right;
    std::fill_n(&at(labels, {left, y}), right - left, kOwnSide);
    // Adds one seed for each open run that touches this one from above or below, not one for each
    // pixel. Such a run may begin further left; it is widened when its seed is taken out.
    for (const int32_t row : {y - 1, y + 1}) {
      for (tvk_Point next = {left, row}; next.x < right; ++next.x) {
        const bool startsRun = isOpen(next.x, row) && (next.x == left || !isOpen(next.x - 1, row));
        if (startsRun) result |= tvk_ArrayDeque_addLast(&seeds, &next);
      }
    }
  }
  return result;
}

}  // namespace

std::optional<SeamEnds> findSeamEnds(const tvk_Image& costs) {
  const Crossings crossings(costs);
  const std::span all = crossings.all();
  if (all.size() < 2) return std::nullopt;
  if (all.size() == 2) return SeamEnds{all[0].inside, all[1].inside, crossings.lastOutside()};

  // Used twice: for the start, and then for the longest among the others, which becomes the end.
  // Of equal ones the crossing found earlier wins.
  const auto longestExcept = [&](const Crossing* taken) {
    const Crossing* best = nullptr;
    for (const Crossing& crossing : all) {
      if (&crossing != taken && (!best || crossings.stretchFrom(crossing) > crossings.stretchFrom(*best)))
        best = &crossing;
    }
    return best;
  };
  const Crossing* start = longestExcept(nullptr);
  return SeamEnds{start->inside, longestExcept(start)->inside, crossings.lastOutside()};
}

tvk_Result cutSeam(tvk_Image& labels, const tvk_Image& costs, const SeamEnds& ends, tvk_Environment* env) {
  const std::span all(labels.planes[0].data, size_t(labels.width) * labels.height);
  // The search takes label 0 for a pixel not yet reached, so old labels would block it. After an
  // error the map is left half made.
  std::fill(all.begin(), all.end(), 0);
  if (const tvk_Result result = searchPath(labels, costs, ends, env)) return result;
  tracePath(labels, ends);
  if (const tvk_Result result = fillOwnSide(labels, ends.ownSide, env)) return result;
  // Pixels that the flood did not reach may still carry a search label from 1 to 4. They join the
  // other side here.
  for (uint8_t& label : all) label = label < kOnSeam ? kOtherSide : label;
  return TVK_OK;
}

}  // namespace tvk
