#include <gtest/gtest.h>

#include "faces/classifier.h"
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

}  // namespace
}  // namespace tvk::test
