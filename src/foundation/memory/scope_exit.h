#pragma once

namespace tvk {

// Runs a clean-up on every way out of a scope:  const tvk::ScopeExit cleanUp([&] { tvk_destruct_Thing(&thing); });
template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(action) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // For an undo that is no longer needed.
  void dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace tvk
