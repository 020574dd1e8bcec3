// SmallVector: a vector that keeps its first N elements inside itself, so that the working
// structures of a small problem need no heap allocation at all; past N it moves to the heap
// and behaves as std::vector does. New elements of resize are value-initialised (zeros).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace morvane {

template <class T, std::size_t N>
class SmallVector {
  static_assert(N > 0);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVector() noexcept {}
  explicit SmallVector(std::size_t count) { resize(count); }
  SmallVector(std::size_t count, const T& value) { assign(count, value); }
  SmallVector(const SmallVector& other) { copy_from(other); }
  SmallVector(SmallVector&& other) noexcept { take(std::move(other)); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) {
      clear();
      copy_from(other);
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      clear();
      release();
      take(std::move(other));
    }
    return *this;
  }
  ~SmallVector() {
    clear();
    release();
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(capacity);
  }
  void push_back(const T& value) {
    if (size_ == capacity_) {
      T copy(value);  // `value` may live in this vector
      grow(next_capacity());
      ::new (static_cast<void*>(data_ + size_)) T(std::move(copy));
    } else {
      ::new (static_cast<void*>(data_ + size_)) T(value);
    }
    ++size_;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      T made(std::forward<Args>(args)...);
      grow(next_capacity());
      ::new (static_cast<void*>(data_ + size_)) T(std::move(made));
    } else {
      ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    }
    return data_[size_++];
  }
  void pop_back() noexcept { data_[--size_].~T(); }
  void resize(std::size_t size) {
    if (size < size_) {
      std::destroy(data_ + size, data_ + size_);
    } else {
      reserve(size);
      for (std::size_t k = size_; k < size; ++k) ::new (static_cast<void*>(data_ + k)) T();
    }
    size_ = size;
  }
  void resize(std::size_t size, const T& value) {
    if (size < size_) {
      std::destroy(data_ + size, data_ + size_);
    } else {
      reserve(size);
      std::uninitialized_fill(data_ + size_, data_ + size, value);
    }
    size_ = size;
  }
  // New elements are left unset, for the caller to write (plain element types only).
  void resize_unset(std::size_t size)
    requires std::is_trivial_v<T>
  {
    reserve(size);
    size_ = size;
  }
  void assign(std::size_t count, const T& value) {
    clear();
    resize(count, value);
  }
  void clear() noexcept {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }

  friend bool operator==(const SmallVector& a, const SmallVector& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  bool is_inline() const noexcept {
    return static_cast<const void*>(data_) == static_cast<const void*>(inline_);
  }
  std::size_t next_capacity() const noexcept { return std::max(2 * capacity_, 2 * N); }

  void grow(std::size_t capacity) {
    T* grown = static_cast<T*>(::operator new(capacity * sizeof(T)));
    std::uninitialized_move(data_, data_ + size_, grown);
    std::destroy(data_, data_ + size_);
    release();
    data_ = grown;
    capacity_ = capacity;
  }
  // Frees the heap block, if any (its elements already destroyed or moved out).
  void release() noexcept {
    if (!is_inline()) ::operator delete(data_);
    data_ = inline_data();
    capacity_ = N;
  }
  // Elements that fit inside are copied as the whole inline block when T is trivially
  // copyable: a copy of fixed size, with no call (every buffer holds at least N elements).
  static constexpr bool kWhole = std::is_trivially_copyable_v<T>;
  void copy_from(const SmallVector& other) {
    if constexpr (kWhole) {
      if (is_inline() && other.size_ <= N) {
        std::memcpy(inline_, static_cast<const void*>(other.data_), sizeof(inline_));
        size_ = other.size_;
        return;
      }
    }
    append_copies(other.begin(), other.end());
  }
  void append_copies(const T* first, const T* last) {
    reserve(size_ + static_cast<std::size_t>(last - first));
    std::uninitialized_copy(first, last, data_ + size_);
    size_ += static_cast<std::size_t>(last - first);
  }
  // From an empty, inline this.
  void take(SmallVector&& other) noexcept {
    if (other.is_inline()) {
      if constexpr (kWhole)
        std::memcpy(inline_, other.inline_, sizeof(inline_));
      else
        std::uninitialized_move(other.begin(), other.end(), data_);
      size_ = other.size_;
      other.clear();
    } else {
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = other.inline_data();
      other.size_ = 0;
      other.capacity_ = N;
    }
  }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  T* data_ = inline_data();
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

}  // namespace morvane
