#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tvk::training {

// Lets the three cascades, which are trained side by side, share a fixed number of processors.
class Workers {
 public:
  explicit Workers(int32_t count) : count_(count) {}

  // On the calling thread, when its turn has come.
  template <typename Task>
  void run(Task task) {
    std::unique_lock lock(mutex_);
    const int64_t ticket = asked_++;
    turn_.wait(lock, [&] { return ticket < finished_ + count_; });
    lock.unlock();
    task();
    lock.lock();
    ++finished_;
    turn_.notify_all();
  }

  // Calls `task(index)` for every index below the count, in no particular order.
  template <typename Task>
  void forEach(int32_t taskCount, Task task) {
    std::vector<std::jthread> threads;
    for (int32_t index = 0; index < taskCount; ++index) {
      threads.emplace_back([this, &task, index] { run([&] { task(index); }); });
    }
  }

 private:
  const int32_t count_;
  std::mutex mutex_;
  std::condition_variable turn_;
  int64_t asked_ = 0;
  int64_t finished_ = 0;
};

}  // namespace tvk::training
