// One job of the JPEG engine, run step by step: once a step fails the others are skipped, and the job is stopped and
// the engine finalised on every path.
#pragma once

#include "tarvek/jpeg_engine.h"

namespace tvk::bridge {

class EngineJob {
 public:
  explicit EngineJob(const tarvek_JpegEngine_Callback* callbacks) {
    result_ = tarvek_JpegEngine_initialize(&engine_, nullptr, 0, callbacks);
  }
  ~EngineJob() { finish(); }
  EngineJob(const EngineJob&) = delete;
  EngineJob& operator=(const EngineJob&) = delete;

  // Runs `step` (engine) -> tvk_Result unless an earlier one failed.
  template <typename Step>
  EngineJob& then(Step step) {
    if (result_ == TVK_OK) result_ = step(&engine_);
    return *this;
  }

  EngineJob& start() {
    if (result_ != TVK_OK) return *this;
    result_ = tarvek_JpegEngine_start(&engine_);
    started_ = true;  // a failed start still waits for stop
    return *this;
  }

  EngineJob& processAll() {
    return then([](tarvek_JpegEngine* engine) {
      tvk_Result result;
      do result = tarvek_JpegEngine_process(engine, nullptr);
      while (result == TVK_IN_PROGRESS);
      return result;
    });
  }

  // The first failure, else what stop and finalize report.
  tvk_Result finish() {
    if (started_) {
      const tvk_Result stopped = tarvek_JpegEngine_stop(&engine_);
      if (result_ == TVK_OK) result_ = stopped;
      started_ = false;
    }
    if (engine_) {
      const tvk_Result finalized = tarvek_JpegEngine_finalize(&engine_);
      if (result_ == TVK_OK) result_ = finalized;
    }
    return result_;
  }

  tarvek_JpegEngine* engine() { return &engine_; }
  tvk_Result result() const { return result_; }

 private:
  tarvek_JpegEngine engine_ = nullptr;
  tvk_Result result_;
  bool started_ = false;
};

}  // namespace tvk::bridge
