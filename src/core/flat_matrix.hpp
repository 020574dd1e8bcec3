// FlatMatrix: a matrix held as one contiguous row-major block of 32-bit values.
//
// The rows of a cost matrix (and of an allocation) lie one after another in a single
// allocation; row i is a span of the block. Rows may have different lengths (nothing checks
// the shape): a rectangular matrix keeps one width, a ragged one the start of every row.
// Conversion writes each row straight into the block, balancing appends its dummy line in
// place, and every method reads the same block, so no method copies the matrix again.
// Growing the block asks the memory guard first (core/memory.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "core/small_vector.hpp"
#include "core/wrapping.hpp"

namespace morvane {

// A vector of 32-bit values (supply, demand, a row while it is converted) that keeps a few
// values inside itself, so that a small problem needs no allocation for it.
class Vector : public SmallVector<Value, 8> {
 public:
  using SmallVector::SmallVector;
  Vector(std::initializer_list<Value> values) {
    reserve(values.size());
    for (Value v : values) push_back(v);
  }
  operator std::span<const Value>() const noexcept { return {data(), size()}; }
};

class FlatMatrix {
 public:
  FlatMatrix() noexcept {}
  FlatMatrix(const FlatMatrix& other);
  FlatMatrix(FlatMatrix&& other) noexcept;
  FlatMatrix& operator=(const FlatMatrix& other);
  FlatMatrix& operator=(FlatMatrix&& other) noexcept;
  ~FlatMatrix();

  // m rows of n zeros; assign_zeros makes an empty matrix that.
  static FlatMatrix zeros(std::size_t m, std::size_t n) {
    FlatMatrix matrix;
    matrix.assign_zeros(m, n);
    return matrix;
  }
  void assign_zeros(std::size_t m, std::size_t n);

  // Rows.
  std::size_t size() const noexcept { return rows_; }
  bool empty() const noexcept { return rows_ == 0; }
  bool rectangular() const noexcept { return starts_.empty(); }
  std::size_t row_start(std::size_t i) const noexcept {
    return starts_.empty() ? i * width_ : starts_[i];
  }
  std::size_t row_length(std::size_t i) const noexcept {
    return starts_.empty() ? width_ : starts_[i + 1] - starts_[i];
  }
  Value* row_data(std::size_t i) noexcept { return values_ + row_start(i); }
  const Value* row_data(std::size_t i) const noexcept { return values_ + row_start(i); }
  std::span<Value> operator[](std::size_t i) noexcept { return {row_data(i), row_length(i)}; }
  std::span<const Value> operator[](std::size_t i) const noexcept {
    return {row_data(i), row_length(i)};
  }
  // The whole block, rows one after another.
  const Value* data() const noexcept { return values_; }
  Value* data() noexcept { return values_; }

  // Row iteration (spans), so that a FlatMatrix reads like a vector of rows.
  template <class Span, class Matrix>
  class RowIterator {
   public:
    RowIterator(Matrix* matrix, std::size_t i) noexcept : matrix_(matrix), i_(i) {}
    Span operator*() const noexcept { return (*matrix_)[i_]; }
    RowIterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    bool operator!=(const RowIterator& other) const noexcept { return i_ != other.i_; }

   private:
    Matrix* matrix_;
    std::size_t i_;
  };
  auto begin() noexcept { return RowIterator<std::span<Value>, FlatMatrix>(this, 0); }
  auto end() noexcept { return RowIterator<std::span<Value>, FlatMatrix>(this, rows_); }
  auto begin() const noexcept {
    return RowIterator<std::span<const Value>, const FlatMatrix>(this, 0);
  }
  auto end() const noexcept {
    return RowIterator<std::span<const Value>, const FlatMatrix>(this, rows_);
  }

  // Building. Every growth of the block is checked against the memory available.
  // Room for `values` values in all (and `rows` rows) without growing again.
  void reserve(std::size_t rows, std::size_t values);
  // Appends a row of `length` values left unset, for the caller to fill; the pointer stays
  // valid until the block grows again.
  Value* append_row(std::size_t length) {
    if (starts_.empty() && (length == width_ || rows_ == 0) && length <= capacity_ - count_) {
      width_ = length;
      Value* row = values_ + count_;
      count_ += length;
      ++rows_;
      return row;
    }
    return append_row_growing(length);
  }
  void push_back(std::span<const Value> row);
  void push_back(const Vector& row) { push_back(std::span<const Value>(row)); }
  // Appends a row of `length` copies of `value`.
  void emplace_back(std::size_t length, Value value);
  // Appends `value` at the end of every row, whatever its length (in place).
  void append_to_every_row(Value value);
  // Lengthens every row shorter than `width` with zeros.
  void pad_rows(std::size_t width);
  // Drops the last row.
  void pop_back() noexcept;

 private:
  Value* append_row_growing(std::size_t length);
  void grow_to(std::size_t count);
  void make_ragged();
  bool uses_inline() const noexcept { return values_ == inline_; }

  // Small matrices live inside the object: no allocation at all.
  static constexpr std::size_t kInline = 24;
  Value inline_[kInline];
  Value* values_ = inline_;
  std::size_t count_ = 0;           // values in use
  std::size_t capacity_ = kInline;  // values allocated
  std::size_t rows_ = 0;
  std::size_t width_ = 0;            // the length of every row, while rectangular
  std::vector<std::size_t> starts_;  // ragged: rows_ + 1 starts; empty while rectangular
};

}  // namespace morvane
