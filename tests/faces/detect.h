#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "faces/finder.h"

namespace tvk::test {

// As the composer does it.
inline std::vector<tvk_FaceFinderFace> detectFaces(tvk_Environment* env, const tvk_Image& image,
                                                   int32_t* smallest = nullptr) {
  tvk_FaceFinder finder;
  tvk_construct_FaceFinder(&finder, env);
  EXPECT_EQ(tvk_FaceFinder_init(&finder, image.width, image.height), TVK_OK);
  EXPECT_EQ(tvk_FaceFinder_detect(&finder, &image), TVK_OK);
  if (smallest) tvk_FaceFinder_getMinDetectSize(&finder, smallest);
  int32_t count;
  tvk_FaceFinder_getFaceNum(&finder, &count);
  std::vector<tvk_FaceFinderFace> found(count);
  for (int32_t i = 0; i < count; ++i) tvk_FaceFinder_getFace(&finder, i, &found[i]);
  tvk_destruct_FaceFinder(&finder);
  return found;
}

// Its centre lies in the square, and its size is right within a factor of two.
inline bool hits(const tvk_FaceFinderFace& face, int32_t x, int32_t y, int32_t side) {
  return contains({x, y, x + side, y + side}, face.x + face.size / 2, face.y + face.size / 2) &&
         face.size <= 2 * side && side <= 2 * face.size;
}

}  // namespace tvk::test
