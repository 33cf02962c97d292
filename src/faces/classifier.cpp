/*
 * Slides a window of one size over an area and records the places that look like a face. find
 * prepares the scale table and cascades for that size, then puts each position through tests in
 * turn: inside the integral image, enough skin, usable contrast, and last the cascades with their
 * neighbour check. Positions arrive and are stored in image coordinates, and are turned into
 * samples of the shrunken integral image for the tests. init must come first, since it allocates
 * the candidate list and sets the cascades and tables that find reads.
 */
#include "faces/classifier.h"

#include "faces/summed_area.h"

using namespace tvk;
using namespace tvk::faces;

namespace {

constexpr int32_t kMinVariance = 64;
constexpr int32_t kMaxVariance = 6400;
constexpr int32_t kCandidateCapacity = 1024;
constexpr int32_t kDefaultConfirmations = 2;
constexpr int32_t kSkinShare = 179;  // of 256

constexpr tvk_Point kNeighbours[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// The windows of one size on one integral image, by the sample at their top left.
class Scan {
 public:
  Scan(const tvk_FaceClassifier& classifier, const tvk_FaceFinderImage32& integral, int32_t ratio)
      : classifier_(classifier),
        integral_(integral),
        origins_{0, 0, integral.columns - windowReach(ratio), integral.rows - windowReach(ratio)} {}

  // Whether everything that the window's features read lies inside the integral image.
  bool fits(tvk_Point at) const { return contains(origins_, at.x, at.y); }
  int32_t entryAt(tvk_Point at) const { return at.y * integral_.columns + at.x; }

  // The orientation in which the window and enough of its neighbours are a face, or 0.
  int32_t confirmedOrientation(tvk_Point at, int32_t sigma) const {
    const int32_t orientation = classify(at, sigma);
    if (!orientation) return 0;
    // Counts down the agreeing neighbours still needed. With 2 needed and the first and fourth
    // agreeing, it goes 2, 1, 0 and the fifth is not classified. With 0 needed the window alone
    // decides.
    int32_t missing = classifier_.confirmations;
    for (const tvk_Point step : kNeighbours) {
      if (missing <= 0) break;
      const tvk_Point neighbour = {at.x + step.x, at.y + step.y};
      // A neighbour beyond the edge counts as disagreeing. The centre's sigma is reused, as the
      // neighbour lies one sample away.
      missing -= fits(neighbour) && classify(neighbour, sigma) == orientation;
    }
    return missing <= 0 ? orientation : 0;
  }

 private:
  int32_t classify(tvk_Point at, int32_t sigma) const {
    return tvk_FaceFinderCascadeTreeSC_eval(classifier_.cascades, integral_.sums + entryAt(at), sigma,
                                            classifier_.scale.rows, classifier_.tables->reciprocal);
  }

  const tvk_FaceClassifier& classifier_;
  const tvk_FaceFinderImage32& integral_;
  tvk_Rect origins_;
};

}  // namespace

tvk_Result tvk::faces::prepareScale(tvk_FaceClassifier& classifier, const tvk_FaceFinderImage32& integral,
                                    int32_t ratio, int32_t orientationMask) {
  // The offsets depend on the row length of the integral image as well as on the ratio, so this
  // must run again for an image of another width.
  const tvk_Result result = tvk_FaceFinderScTbl_setScale(&classifier.scale, integral.columns, ratio, kScalePlain);
  if (result != TVK_OK) return result;
  return tvk_FaceFinderCascadeTreeSC_evalStart(classifier.cascades, classifier.scale.rows,
                                               classifier.tables->reciprocal, 1, orientationMask);
}

bool tvk::faces::isMostlySkin(const tvk_FaceFinderCmap& skin, int32_t x, int32_t y, int32_t size) {
  const int32_t side = size / skin.shrink;
  const int32_t left = (x - skin.originX) / skin.shrink, top = (y - skin.originY) / skin.shrink;
  const tvk_Rect cells = intersection({left, top, left + side, top + side}, {0, 0, skin.columns - 1, skin.rows - 1});
  const int64_t count = isEmpty(cells) ? 0 : sumBetween(skin.counts, skin.columns, cells);
  // The share is taken of the whole window, so cells beyond the map count as not skin. A side of
  // 10 cells needs 100 * 179 >> 8 = 69, which a window lying half outside cannot reach with its
  // 50.
  return count >= square<int64_t>(side) * kSkinShare >> 8;
}

tvk_Result tvk_construct_FaceClassifier(tvk_FaceClassifier* classifier, tvk_Environment* env) {
  *classifier = {.minVariance = kMinVariance,
                 .maxVariance = kMaxVariance,
                 .candidateCapacity = kCandidateCapacity,
                 .confirmations = kDefaultConfirmations,
                 .env = env};
  return tvk_construct_FaceFinderScTbl(&classifier->scale, env);
}

tvk_Result tvk_destruct_FaceClassifier(tvk_FaceClassifier* classifier) {
  return tvk_FaceClassifier_clear(classifier) | tvk_destruct_FaceFinderScTbl(&classifier->scale);
}

tvk_Result tvk_FaceClassifier_clear(tvk_FaceClassifier* classifier) {
  release(classifier->env, classifier->candidates);
  classifier->candidateCount = 0;
  return tvk_FaceFinderScTbl_clear(&classifier->scale);
}

tvk_Result tvk_FaceClassifier_init(tvk_FaceClassifier* classifier, tvk_FaceFinderCascadeTreeSC* cascades,
                                   const tvk_FaceFinderTbl* tables) {
  tvk_FaceClassifier_clear(classifier);
  // Both are borrowed: clear does not release them, and they must stay alive for find.
  classifier->cascades = cascades;
  classifier->tables = tables;
  // Sized once here, while find compares with `candidateCapacity`, so the capacity must not grow
  // without another init.
  classifier->candidates = allocateZeroed<tvk_FaceFinderFace>(classifier->env, classifier->candidateCapacity);
  if (!classifier->candidates) return TVK_OUT_OF_MEMORY;
  return tvk_FaceFinderScTbl_init(&classifier->scale, kGridPoints);
}

tvk_Result tvk_FaceClassifier_find(tvk_FaceClassifier* classifier, const tvk_FaceFinderImage32* integral,
                                   tvk_FaceFinderCmap* skin, const tvk_Rect* area, int32_t size, int32_t step,
                                   int32_t orientationMask) {
  classifier->candidateCount = 0;
  const int32_t shrink = integral->shrink;
  if (shrink < 1 || (skin && (!skin->counts || skin->shrink < 1))) return TVK_BAD_STATE;
  if (size < shrink || step < 1) return TVK_BAD_ARGUMENT;
  const int32_t ratio = scaleRatio(size, shrink);
  if (ratio > kMaxScaleRatio) return TVK_UNSUPPORTED;
  tvk_Result result = prepareScale(*classifier, *integral, ratio, orientationMask);
  if (result != TVK_OK) return result;

  const Scan scan(*classifier, *integral, ratio);
  const ContrastGate gate(*classifier, *integral, size / shrink);
  const auto visit = [&](int32_t x, int32_t y) {
    const tvk_Point at = {wrappingSub(x, integral->originX) / shrink, wrappingSub(y, integral->originY) / shrink};
    if (!scan.fits(at) || (skin && !isMostlySkin(*skin, x, y, size))) return;
    const Contrast contrast = gate.measure(scan.entryAt(at));
    const int32_t orientation = contrast.sigma ? scan.confirmedOrientation(at, contrast.sigma) : 0;
    // A full list drops further faces without an error.
    if (!orientation || classifier->candidateCount == classifier->candidateCapacity) return;
    classifier->candidates[classifier->candidateCount++] = {x, y, size, orientation, 0, contrast.mean};
    // Changes the caller's map during the scan, so the order of visits can decide which later
    // windows still pass isMostlySkin.
    if (skin) result |= tvk_FaceFinderCmap_clearRect(skin, x, y, size, size);
  };
  // 64-bit counters keep y + size from overflowing near the end of the 32-bit range. The
  // comparison is strict: for rows 0 to 100, size 20 and step 40, the scan visits 0 and 40 but not
  // 80, as 80 + 20 is not below 100.
  for (int64_t y = area->top; y + size < area->bottom; y += step) {
    for (int64_t x = area->left; x + size < area->right; x += step)
      visit(static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
  return result;
}
