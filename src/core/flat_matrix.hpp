// FlatMatrix: a matrix held as one contiguous row-major block of 32-bit values.
//
// The rows of a cost matrix (and of an allocation) lie one after another in a single
// allocation; row i is a span of the block. Rows may have different lengths (nothing checks
// the shape): a rectangular matrix keeps one width, a ragged one the start of every row.
// Conversion writes each row straight into the block, balancing appends its dummy line in
// place, and every method reads the same block, so no method copies the matrix again.
// Growing the block asks the memory guard first (core/memory.hpp).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/wrapping.hpp"

namespace morvane {

class FlatMatrix {
 public:
  FlatMatrix() noexcept = default;
  FlatMatrix(const FlatMatrix& other);
  FlatMatrix(FlatMatrix&& other) noexcept;
  FlatMatrix& operator=(FlatMatrix other) noexcept;
  ~FlatMatrix();

  // m rows of n zeros.
  static FlatMatrix zeros(std::size_t m, std::size_t n);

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
  std::size_t value_count() const noexcept { return count_; }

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
  Value* append_row(std::size_t length);
  void push_back(std::span<const Value> row);
  void push_back(const std::vector<Value>& row) { push_back(std::span<const Value>(row)); }
  // Appends a row of `length` copies of `value`.
  void emplace_back(std::size_t length, Value value);
  // Appends `value` at the end of every row, whatever its length (in place).
  void append_to_every_row(Value value);
  // Lengthens every row shorter than `width` with zeros.
  void pad_rows(std::size_t width);
  // Drops the last row.
  void pop_back() noexcept;

 private:
  void grow_to(std::size_t count);
  void make_ragged();

  Value* values_ = nullptr;
  std::size_t count_ = 0;     // values in use
  std::size_t capacity_ = 0;  // values allocated
  std::size_t rows_ = 0;
  std::size_t width_ = 0;            // the length of every row, while rectangular
  std::vector<std::size_t> starts_;  // ragged: rows_ + 1 starts; empty while rectangular
};

}  // namespace morvane
