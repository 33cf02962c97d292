// The detector's parts, put together so that a tool can ask about single windows.
#pragma once

#include <memory>

#include "faces/classifier.h"
#include "faces/selection_tree.h"

namespace tvk::training {

class Probe {
 public:
  // The tables must outlive the probe.
  explicit Probe(const tvk_FaceFinderCascadeTreeSC& descriptor) {
    tvk_construct_Environment(&env_, buffer_.get(), kBufferBytes);
    tvk_construct_FaceFinderCascadeTreeSC(&cascades_, &env_);
    tvk_construct_FaceFinderTbl(&tables_, &env_);
    tvk_construct_FaceClassifier(&classifier_, &env_);
    tvk_construct_FaceFinderImage32(&integral_, &env_);
    tvk_FaceFinderCascadeTreeSC_loadCascade2(&cascades_, &descriptor);
    tvk_FaceFinderTbl_init(&tables_, faces::kSqrtLength, faces::kReciprocalSide);
    tvk_FaceClassifier_init(&classifier_, &cascades_, &tables_);
  }
  // Everything lies in the one buffer.
  ~Probe() { tvk_destruct_Environment(&env_); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  void look(const tvk_Image& image, int32_t shrink) {
    tvk_FaceFinderImage32_init(&integral_, image.width / shrink, image.height / shrink);
    tvk_FaceFinderImage32_set(&integral_, &image, 0, 0, shrink);
  }

  // `side` is the window's, in samples.
  void setScale(int32_t ratio, int32_t side, int32_t orientationMask) {
    faces::prepareScale(classifier_, integral_, ratio, orientationMask);
    gate_ = std::make_unique<faces::ContrastGate>(classifier_, integral_, side);
  }

  // Its sigma is 0 if it fails the contrast gate.
  faces::Window windowAt(int32_t column, int32_t row) const {
    const int32_t entry = row * integral_.columns + column;
    return {integral_.sums + entry, gate_->measure(entry).sigma};
  }

  // Calls `visit(pose, rotation)` for every cascade that the tree would offer the window to.
  template <typename Visit>
  void route(faces::Window window, Visit visit) const {
    if (!window.sigma) return;
    faces::firstAcceptedOrientation(cascades_, window, [&](faces::Pose pose, int32_t rotation) {
      visit(pose, rotation);
      return false;
    });
  }

  faces::Verdict judge(faces::Window window, faces::Pose pose, int32_t rotation) const {
    const int32_t index = faces::entryIndex(pose, rotation);
    return faces::runCascade(cascades_.entries[index], window, cascades_.entryGrids[index], tables_.reciprocal);
  }

  int32_t columns() const { return integral_.columns; }

 private:
  static constexpr int32_t kBufferBytes = 4 << 20;

  std::unique_ptr<uint8_t[]> buffer_{new uint8_t[kBufferBytes]};
  tvk_Environment env_;
  tvk_FaceFinderCascadeTreeSC cascades_;
  tvk_FaceFinderTbl tables_;
  tvk_FaceClassifier classifier_;
  tvk_FaceFinderImage32 integral_;
  std::unique_ptr<faces::ContrastGate> gate_;
};

}  // namespace tvk::training
