// Finds good features among the six million there are, by letting a population evolve from node to node.
#pragma once

#include "sample_matrix.h"
#include "support/random.h"

namespace tvk::training {

class FeatureSearch {
 public:
  // Each generation tries about `breadth` features.
  FeatureSearch(int32_t breadth, test::Random& random) : breadth_(breadth), random_(random) {}

  // The best `count` that it meets.
  std::vector<faces::Feature> propose(const SampleMatrix& samples, std::span<const float> weights, size_t count);
  // A feature that was chosen once is a good start for later searches.
  void remember(const faces::Feature& chosen) { chosen_.push_back(chosen); }

 private:
  faces::Feature invent();
  faces::Feature mutate(const faces::Feature& parent);
  std::vector<faces::Feature> firstGeneration();

  int32_t breadth_;
  test::Random& random_;
  std::vector<faces::Feature> chosen_;
  std::vector<faces::Feature> runnersUp_;
};

}  // namespace tvk::training
