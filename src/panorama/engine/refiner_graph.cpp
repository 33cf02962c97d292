// The pairs as a graph of images: the shortest chains of pairs between images, and whether they close a full turn.
#include "panorama/engine/refiner_internal.h"

using namespace tvk;

namespace {

constexpr double kMinLoopTurn = 0.1;  // radians: a pair that turns less has no direction

// Of the unvisited images that have been reached, the nearest; of equally near ones the lowest.
int32_t nearestUnvisited(const PairGraphSearch& search) {
  int32_t nearest = -1;
  for (int32_t image = 0; image < search.count; ++image) {
    if (!search.visited[image] && search.hops[image] < kUnreached &&
        (nearest < 0 || search.hops[image] < search.hops[nearest])) {
      nearest = image;
    }
  }
  return nearest;
}

struct DirectedEdge {
  int32_t from;
  int32_t to;
};

// Whether the edges hold a directed cycle: peel off images that no remaining edge enters until none is left.
bool hasCycle(std::span<const DirectedEdge> edges, std::span<int32_t> entering, std::span<int32_t> ready) {
  std::fill(entering.begin(), entering.end(), 0);
  for (const DirectedEdge& edge : edges) ++entering[edge.to];
  int32_t readyCount = 0;
  for (int32_t image = 0; image < std::ssize(entering); ++image) {
    if (entering[image] == 0) ready[readyCount++] = image;
  }
  int32_t peeled = 0;
  while (readyCount > 0) {
    const int32_t image = ready[--readyCount];
    ++peeled;
    for (const DirectedEdge& edge : edges) {
      if (edge.from == image && --entering[edge.to] == 0) ready[readyCount++] = edge.to;
    }
  }
  return peeled < std::ssize(entering);
}

}  // namespace

tvk_Mvec8Real PairGraphSearch::chainTo(int32_t image) const {
  tvk_Mvec8Real chain = kIdentityMotion;
  for (int32_t step = image; previous[step] >= 0; step = previous[step])
    chain = normalized(product(chain, edges[step]));
  return chain;
}

const PairGraphSearch& PairGraph::searchFrom(int32_t root, std::span<const tvk_Panorama4Engine2Pair> pairs) {
  PairGraphSearch& search = search_;
  const auto inside = [&](int32_t image) { return image >= 0 && image < search.count; };
  std::fill_n(search.hops, search.count, kUnreached);
  std::fill_n(search.previous, search.count, -1);
  std::fill_n(search.visited, search.count, 0);
  if (!inside(root)) return search;

  search.hops[root] = 0;
  search.edges[root] = kIdentityMotion;
  for (int32_t current = root; current >= 0; current = nearestUnvisited(search)) {
    search.visited[current] = 1;
    for (const tvk_Panorama4Engine2Pair& pair : pairs) {
      if (!names(pair, current) || !inside(pair.newer) || !inside(pair.older)) continue;
      const bool forward = pair.newer == current;
      const int32_t other = forward ? pair.older : pair.newer;
      if (search.hops[current] + 1 >= search.hops[other]) continue;
      search.hops[other] = search.hops[current] + 1;
      search.previous[other] = current;
      search.edges[other] = forward ? pair.motion : normalized(inverse(pair.motion));
    }
  }
  return search;
}

tvk_Result tvk::detectLoop(const tvk_Panorama4Engine2& refiner, int32_t imageCount, bool& found) {
  found = false;
  const auto pairs = pairsOf(refiner);
  Scratch<DirectedEdge> edges(refiner.env, std::ssize(pairs));
  Scratch<int32_t> entering(refiner.env, imageCount);
  Scratch<int32_t> ready(refiner.env, imageCount);
  if (!edges || !entering || !ready) return TVK_OUT_OF_MEMORY;

  const FrameCamera camera = cameraOf(refiner);
  // The turns about the image's vertical axis, then those about its horizontal one.
  const tvk_Mvec8Real orientations[] = {kIdentityMotion, camera.motionOf(Angles{0, 0, kHalfPi})};
  for (const tvk_Mvec8Real& orientation : orientations) {
    int32_t edgeCount = 0;
    for (const tvk_Panorama4Engine2Pair& pair : pairs) {
      if (pair.newer < 0 || pair.newer >= imageCount || pair.older < 0 || pair.older >= imageCount) continue;
      const double turn = camera.anglesOf(product(pair.motion, orientation)).yaw;
      if (absolute(turn) < kMinLoopTurn) continue;
      edges[edgeCount++] = turn > 0 ? DirectedEdge{pair.newer, pair.older} : DirectedEdge{pair.older, pair.newer};
    }
    if (hasCycle(edges.span().first(edgeCount), entering.span(), ready.span())) {
      found = true;
      return TVK_OK;
    }
  }
  return TVK_OK;
}
