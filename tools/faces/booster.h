// Fits the nodes of one stage by gradient boosting.
//
// Faces have an exponential loss, since hardly any may be lost. The other windows have a logistic one, since those that
// look too much like a face are better left to a later stage.
#pragma once

#include <optional>

#include "feature_search.h"

namespace tvk::training {

class Booster {
 public:
  // The samples must outlive the booster.
  Booster(const std::vector<Sample>& faceSamples, const std::vector<Sample>& otherSamples);

  // The previous stage's sum that best tells the two classes apart.
  int32_t bestSplit() const;
  // Without values, they are fitted.
  void addStart(int32_t split);
  void addFixedStart(const Start& start);
  void addFixedNode(const Node& node);
  // `rate` damps each step; `searchSamples` is how many of the samples the search looks at.
  void addNodes(int32_t count, float rate, int32_t searchSamples, FeatureSearch& search, test::Random& random);

  // Its rejection threshold is left to the caller.
  Stage stage() const;

 private:
  // A start or a node.
  struct Term {
    std::vector<uint8_t> outcomes;
    std::array<float, 2> values = {};  // for the outcomes 0 and 1
  };

  Term startTerm(int32_t split) const;
  void addConstants(const std::vector<uint8_t>& outcomes, std::array<float, 2> constants);
  void addFixed(const std::vector<uint8_t>& outcomes, int32_t high, int32_t low);
  void refit(Term& term, float rate);

  std::vector<Example> examples_;  // the faces first
  size_t faceCount_;
  SampleMatrix matrix_;
  std::vector<float> odds_;  // exp of each example's sum
  std::vector<float> weights_;
  Stage fixed_;
  std::optional<Term> start_;
  std::vector<std::pair<Split, Term>> nodes_;
};

}  // namespace tvk::training
