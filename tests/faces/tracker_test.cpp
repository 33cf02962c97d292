#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "faces/classifier.h"
#include "faces/tracking/histogram_tracker.h"
#include "faces/tracking/tracker.h"
#include "support/scene.h"
#include "support/test_heap.h"

namespace tvk::test {
namespace {

// Cascades whose only stage has no nodes and asks for a sum of 1: they take no window.
constexpr int32_t kNoStages[] = {0, 1, 0, 3}, kNoNodes[] = {0, 0, 0};
constexpr int8_t kNoFeatures[] = {0};

// A followed face that is searched for at every other call and never found again is let go at the third miss,
// however well its colours still follow it.
TEST(FaceTracker, LetsAFaceGoAtItsThirdFailedSearch) {
  TestHeap heap;
  tvk_FaceFinderCascadeTreeSC descriptor = {.windowSize = faces::kWindowUnits}, cascades;
  for (auto& base : descriptor.bases) base.tables = {faces::kWindowUnits, 1, 3, 0, kNoStages, kNoNodes, kNoFeatures};
  tvk_construct_FaceFinderCascadeTreeSC(&cascades, heap);
  ASSERT_EQ(tvk_FaceFinderCascadeTreeSC_loadCascade2(&cascades, &descriptor), TVK_OK);
  tvk_FaceFinderTbl tables;
  tvk_construct_FaceFinderTbl(&tables, heap);
  ASSERT_EQ(tvk_FaceFinderTbl_init(&tables, faces::kSqrtLength, faces::kReciprocalSide), TVK_OK);
  tvk_FaceClassifier classifier;
  tvk_construct_FaceClassifier(&classifier, heap);
  ASSERT_EQ(tvk_FaceClassifier_init(&classifier, &cascades, &tables), TVK_OK);
  tvk_FaceFinderImage32 integral;
  tvk_construct_FaceFinderImage32(&integral, heap);

  Picture picture(200, 120, {30, 90, 40});
  picture.fill({46, 46, 74, 74}, {210, 150, 120});
  const GuardedImage image = toImage(picture, kYvu420Semiplanar);
  tvk_FaceTracker tracker;
  tvk_construct_FaceTracker(&tracker, heap);
  ASSERT_EQ(tvk_FaceTracker_init(&tracker), TVK_OK);
  tracker.validateStep = 1;
  tvk_FaceFinderFace face = {40, 40, 40, faces::kUpright};
  ASSERT_EQ(tvk_FaceTracker_addFace(&tracker, &image, &integral, &classifier, &face), TVK_OK);
  for (int32_t call = 1; call <= 8; ++call) {
    EXPECT_EQ(tvk_FaceTracker_track(&tracker, &image, &integral, &classifier), TVK_OK);
    int32_t count = -1;
    tvk_FaceTracker_getFaceNum(&tracker, &count);
    EXPECT_EQ(count, call < 5 ? 1 : 0) << "call " << call;  // searched at the calls 1, 3 and 5
  }

  tvk_destruct_FaceTracker(&tracker);
  tvk_destruct_FaceFinderImage32(&integral);
  tvk_destruct_FaceClassifier(&classifier);
  tvk_destruct_FaceFinderTbl(&tables);
  tvk_FaceFinderCascadeTreeSC_clear(&cascades);
}

// Without tracking a face lasts until the next image: the faces are the candidates that overlap no earlier one, in
// their order and up to the slot count, with ids from 1 that go on after the faces end.
TEST(FaceTracker, WithoutTrackingKeepsTheAddedFacesUntilTheNextImage) {
  TestHeap heap;
  tvk_FaceTracker tracker;
  tvk_construct_FaceTracker(&tracker, heap);
  tracker.type = faces::kNoTracking;
  tvk_FaceTracker_setMaxTrackNum(&tracker, 3);
  ASSERT_EQ(tvk_FaceTracker_init(&tracker), TVK_OK);
  const auto add = [&](tvk_FaceFinderFace candidate) {
    EXPECT_EQ(tvk_FaceTracker_addFace(&tracker, nullptr, nullptr, nullptr, &candidate), TVK_OK);
    return candidate.id;
  };
  const auto faces = [&] {
    int32_t count = -1;
    tvk_FaceTracker_getFaceNum(&tracker, &count);
    std::vector<tvk_FaceFinderFace> found(std::max(count, 0));
    for (int32_t index = 0; index < count; ++index) tvk_FaceTracker_getFace(&tracker, index, &found[index]);
    return found;
  };
  const auto sizes = [&] {
    std::pair<int32_t, int32_t> smallestAndLargest;
    tvk_FaceTracker_getMinimumFaceSize(&tracker, &smallestAndLargest.first);
    tvk_FaceTracker_getMaximumFaceSize(&tracker, &smallestAndLargest.second);
    return smallestAndLargest;
  };

  // The middle of a face of side 40 at x 100 runs from 105 to 135; touching it is overlapping.
  const struct {
    tvk_FaceFinderFace candidate;
    int32_t id;  // 0: dropped
  } candidates[] = {
      {{100, 100, 40, faces::kUpright, 0, 90}, 1},   {{135, 100, 40, faces::kUpright}, 0},
      {{136, 100, 40, faces::kHalfTurn, 0, 70}, 2},  {{100, 69, 36, faces::kUpright}, 0},
      {{10, 20, 20, faces::kQuarterTurn, 0, 50}, 3}, {{300, 300, 24, faces::kUpright}, 0},  // no slot is free
  };
  std::vector<tvk_FaceFinderFace> expected;
  for (const auto& row : candidates) {
    EXPECT_EQ(add(row.candidate), row.id) << "candidate at " << row.candidate.x << ", " << row.candidate.y;
    tvk_FaceFinderFace face = row.candidate;
    face.id = row.id;
    if (row.id) expected.push_back(face);
  }
  const std::vector<tvk_FaceFinderFace> found = faces();
  ASSERT_EQ(found.size(), expected.size());
  for (size_t index = 0; index < found.size(); ++index)
    EXPECT_EQ(std::memcmp(&found[index], &expected[index], sizeof expected[index]), 0) << "face " << index;
  EXPECT_EQ(sizes(), std::make_pair(20, 40));

  EXPECT_EQ(tvk_FaceTracker_track(&tracker, nullptr, nullptr, nullptr), TVK_OK);
  EXPECT_TRUE(faces().empty());
  EXPECT_EQ(sizes(), std::make_pair(32768, 0));
  EXPECT_EQ(add(candidates[1].candidate), 4);
  EXPECT_EQ(faces().size(), 1u);
  tvk_FaceTracker_clear(&tracker);
  EXPECT_TRUE(faces().empty());
  tvk_destruct_FaceTracker(&tracker);
}

// Of faces that overlap, the one in the lowest slot stays: a face is kept when its middle square (three quarters of
// its side, rounded) meets or touches no face of a lower slot. Faces are planted straight into the slots, crowded
// so that most of them meet, and the kept ones are compared with that rule worked out here.
TEST(FaceTracker, ValidationKeepsTheLowestOfEveryOverlappingFace) {
  constexpr int32_t kSlots = 4;
  TestHeap heap;
  tvk_FaceTracker tracker;
  tvk_construct_FaceTracker(&tracker, heap);
  tracker.type = faces::kNoTracking;
  tvk_FaceTracker_setMaxTrackNum(&tracker, kSlots);
  ASSERT_EQ(tvk_FaceTracker_init(&tracker), TVK_OK);
  const auto middleMeets = [](const tvk_FaceFinderFace& face, const tvk_FaceFinderFace& other) {
    const int32_t side = (face.size * 3 + 2) / 4;
    const auto along = [&](int32_t start, int32_t otherStart) {
      const int32_t low = start + face.size / 2 - side / 2, high = start + face.size / 2 + (side + 1) / 2;
      return std::max(low, otherStart) <= std::min(high, otherStart + other.size);
    };
    return along(face.x, other.x) && along(face.y, other.y);
  };
  Random random(7);
  for (int32_t trial = 0; trial < 400; ++trial) {
    std::vector<tvk_FaceFinderFace> planted, kept;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
      if (random.integer(0, 4) == 0) continue;  // an empty slot
      tvk_FaceFinderFace face = {random.integer(0, 60), random.integer(0, 60), 2 * random.integer(8, 20),
                                 faces::kUpright, slot + 1};
      ASSERT_EQ(tracker.func.start(tracker.slots[slot], nullptr, nullptr, nullptr, &face), TVK_OK);
      if (std::none_of(planted.begin(), planted.end(), [&](const auto& lower) { return middleMeets(face, lower); }))
        kept.push_back(face);
      planted.push_back(face);
    }
    ASSERT_EQ(tvk_FaceTracker_validate(&tracker), TVK_OK);
    int32_t count = -1;
    tvk_FaceTracker_getFaceNum(&tracker, &count);
    std::vector<int32_t> keptIds, expectedIds;
    for (int32_t index = 0; index < count; ++index) {
      tvk_FaceFinderFace face;
      tvk_FaceTracker_getFace(&tracker, index, &face);
      keptIds.push_back(face.id);
    }
    for (const tvk_FaceFinderFace& face : kept) expectedIds.push_back(face.id);
    ASSERT_EQ(keptIds, expectedIds) << "trial " << trial;
    tvk_FaceTracker_clear(&tracker);
  }
  tvk_destruct_FaceTracker(&tracker);
}

// A square of one colour on another, moved by whole quarters of its side up to half of it: the search visits that very
// place, so it meets the full score, and its mean shift takes the window to within a sixteenth of the side.
TEST(HistogramTracker, FindsAWindowMovedByUpToHalfItsSide) {
  constexpr int32_t kSide = 32, kLeft = 84, kTop = 64;
  TestHeap heap;
  tvk_FaceTrackerLightImpl tracker;
  tvk_construct_FaceTrackerLightImpl(&tracker, heap);
  ASSERT_EQ(tvk_FaceTrackerLightImpl_init(&tracker, -1, -1), TVK_OK);
  const auto scene = [](int32_t left, int32_t top) {
    Picture picture(200, 160, {30, 90, 40});
    picture.fill({left, top, left + kSide, top + kSide}, {210, 150, 120});
    return toImage(picture, kYvu420Semiplanar);
  };
  for (int32_t down = -2; down <= 2; ++down) {
    for (int32_t across = -2; across <= 2; ++across) {
      const tvk_Rect start = {kLeft, kTop, kLeft + kSide, kTop + kSide};
      const GuardedImage before = scene(kLeft, kTop);
      ASSERT_EQ(tvk_FaceTrackerLightImpl_set(&tracker, &before, &start), TVK_OK);
      const int32_t x = kLeft + across * kSide / 4, y = kTop + down * kSide / 4;
      int32_t score = -1;
      tvk_Rect window = {};
      const GuardedImage after = scene(x, y);
      ASSERT_EQ(tvk_FaceTrackerLightImpl_track(&tracker, &after, &score, &window), TVK_OK);
      SCOPED_TRACE(testing::Message() << "moved by " << x - kLeft << ", " << y - kTop);
      EXPECT_EQ(score, 32768);
      EXPECT_NEAR(window.left, x, kSide / 16);
      EXPECT_NEAR(window.top, y, kSide / 16);
      EXPECT_EQ(width(window), kSide);
      EXPECT_EQ(height(window), kSide);
    }
  }
  tvk_destruct_FaceTrackerLightImpl(&tracker);
}

}  // namespace
}  // namespace tvk::test
