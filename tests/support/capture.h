// A host for one capture through the public interface.
#pragma once

#include <list>
#include <memory>
#include <optional>

#include "support/picture.h"
#include "tarvek/vistelo.h"

namespace tvk::test {

struct CaptureSettings {
  int32_t direction = TVK_SWEEP_RIGHT;
  int32_t rotation = 0;
  tvk_Point stillSize = {320, 240};
  int32_t stillsPerFrame = 1;  // how many times smaller the preview frames are
  double sweepAngle = 60;
  double angleOfView = 70;             // diagonal, degrees
  int32_t bufferSize = 0;              // 0: what the engine asks for
  int32_t format = kYvu420Semiplanar;  // of frames, stills and both host images
};

class Capture {
 public:
  // Initialises and starts, as far as that succeeds.
  explicit Capture(const CaptureSettings& settings);
  ~Capture();

  // Shows the engine a frame, which becomes a still too if it gets an id. Returns the status.
  int32_t shoot(const Picture& still, int32_t frameUse = 0);
  // Ends the capture, checks that the stills came back in order, and returns the whole output image.
  Picture finish();

  tarvek_Vistelo handle = {};
  tvk_Result result = TVK_OK;  // of all calls so far
  tvk_Rect clip = {};          // after finish
  int32_t stillCount = 0;
  int32_t bufferSize = 0;

 private:
  struct Still {
    Capture* capture;
    int32_t index;
    std::optional<GuardedImage> image;
  };

  CaptureSettings settings_;
  std::optional<GuardedImage> preview_, output_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::list<Still> stills_;
  int32_t releasedCount_ = 0;
};

}  // namespace tvk::test
