#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "foundation/memory/environment.h"

namespace tvk {

// An uninitialised array from the work buffer that goes back at the end of its scope. Test it before use.
template <typename T>
class Scratch {
 public:
  Scratch(tvk_Environment* env, int64_t count)
      : env_(env), data_(allocate<T>(env, count)), size_(data_ ? static_cast<size_t>(count) : 0) {}
  Scratch(tvk_Environment* env, int64_t count, const T& value) : Scratch(env, count) {
    std::fill_n(data_, size_, value);
  }
  ~Scratch() { release(env_, data_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  T& operator[](ptrdiff_t index) const { return data_[index]; }
  T* data() const { return data_; }
  size_t size() const { return size_; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  std::span<T> span() const { return {data_, size_}; }

  // Hands the array to the caller, who releases it.
  [[nodiscard]] T* keep() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  tvk_Environment* env_;
  T* data_;
  size_t size_;
};

}  // namespace tvk
