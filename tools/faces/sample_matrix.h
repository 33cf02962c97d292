// Samples laid side by side, so that one feature is read on many at once.
#pragma once

#include <span>
#include <vector>

#include "sample.h"

namespace tvk::training {

struct Example {
  const Sample* sample;
  bool isFace;
};

// A feature with its best threshold.
struct Split {
  faces::Feature feature;
  int32_t threshold = 0;
  float gain = 0;  // by how much it lowers the weighted squared error
};

class SampleMatrix {
 public:
  // Examples of one class and scale should follow each other.
  explicit SampleMatrix(std::span<const Example> examples);

  // Best first. There is one weight for each example.
  std::vector<Split> rank(std::span<const faces::Feature> features, std::span<const float> weights) const;
  // For each example, whether its response exceeds the threshold.
  std::vector<uint8_t> outcomes(const faces::Feature& feature, int32_t threshold) const;

 private:
  // Small enough for a block to stay in the cache while hundreds of features are read on it.
  static constexpr int32_t kLanes = 128;

  struct alignas(64) Row {
    uint16_t lanes[kLanes];
  };

  struct Block {
    int32_t scale;
    bool isFace;
    int32_t first;  // example
    int32_t count;
    std::vector<Row> rows;  // one for each entry of a patch
  };

  std::vector<Block> blocks_;
  size_t size_;
};

}  // namespace tvk::training
