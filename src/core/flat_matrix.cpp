/*
 * Manages the storage behind FlatMatrix: a block held either in the object's inline array or on
 * the heap, copied, moved, freed and grown under the memory guard. uses_inline tells which, and so
 * whether a block is freed or copied on a move. Rows keep one width_ until a row of another length
 * arrives, which switches the matrix to per-row starts_. Appends go through append_row and, when
 * room or shape runs out, append_row_growing; every growth passes through grow_to.
 */
#include "core/flat_matrix.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/memory.hpp"

namespace morvane {

FlatMatrix::FlatMatrix(const FlatMatrix& other)
    : rows_(other.rows_), width_(other.width_), starts_(other.starts_) {
  // grow_to allocates only when other holds more than kInline (24) values; fewer stay inline.
  grow_to(other.count_);
  if (other.count_ != 0) std::memcpy(values_, other.values_, other.count_ * sizeof(Value));
  count_ = other.count_;
}

// Default member initializers leave this object empty and inline, so the move assignment frees
// nothing here.
FlatMatrix::FlatMatrix(FlatMatrix&& other) noexcept { *this = std::move(other); }

FlatMatrix& FlatMatrix::operator=(const FlatMatrix& other) {
  if (this != &other) *this = FlatMatrix(other);
  return *this;
}

FlatMatrix& FlatMatrix::operator=(FlatMatrix&& other) noexcept {
  if (this == &other) return *this;
  if (!uses_inline()) std::free(values_);
  // An inline block cannot be handed over, so its values are copied; a heap block is taken by
  // pointer.
  if (other.uses_inline()) {
    std::memcpy(inline_, other.inline_, other.count_ * sizeof(Value));
    values_ = inline_;
  } else {
    values_ = other.values_;
  }
  count_ = other.count_;
  capacity_ = other.capacity_;
  rows_ = other.rows_;
  width_ = other.width_;
  starts_ = std::move(other.starts_);
  // Returning other to an empty inline state keeps its destructor from freeing the block now owned
  // here.
  other.values_ = other.inline_;
  other.count_ = 0;
  other.capacity_ = kInline;
  other.rows_ = 0;
  other.width_ = 0;
  other.starts_.clear();
  return *this;
}

FlatMatrix::~FlatMatrix() {
  if (!uses_inline()) std::free(values_);
}

void FlatMatrix::assign_zeros(std::size_t m, std::size_t n) {
  Footprint().cells(m, n, footprint::kMatrixCell).ensure_fits();
  // For example 4 x 6 = 24 cells stay inline, while 5 x 5 = 25 take a zeroed heap block.
  if (m * n <= kInline) {
    std::fill(inline_, inline_ + m * n, 0);
  } else {
    // calloc: large blocks come as fresh zero pages, which nothing needs to write
    values_ = static_cast<Value*>(std::calloc(m * n, sizeof(Value)));
    if (values_ == nullptr) {
      // The matrix stays on its inline block when the allocation fails.
      values_ = inline_;
      throw std::bad_alloc();
    }
    capacity_ = m * n;
    advise_huge_pages(values_, m * n * sizeof(Value));
  }
  count_ = m * n;
  rows_ = m;
  width_ = n;
}

void FlatMatrix::grow_to(std::size_t count) {
  if (count <= capacity_) return;
  // Doubling keeps appends cheap; where the doubled block would not fit, the exact size is
  // asked for, and only a block that cannot fit at all is refused.
  std::size_t wanted = std::max<std::size_t>({count, capacity_ * 2, 16});
  // For example capacity 48 and count 50 first want 96; if 96 does not fit now only 50 are asked
  // for, and ensure_fits refuses even that when it cannot fit.
  if (!Footprint().add(wanted, sizeof(Value)).fits_now()) wanted = count;
  Footprint().add(wanted, sizeof(Value)).ensure_fits();
  // From the inline block realloc gets nullptr, so it allocates afresh and the inline values are
  // copied in after.
  void* grown = std::realloc(uses_inline() ? nullptr : values_, wanted * sizeof(Value));
  if (grown == nullptr) throw std::bad_alloc();
  if (uses_inline() && count_ != 0) std::memcpy(grown, inline_, count_ * sizeof(Value));
  values_ = static_cast<Value*>(grown);
  capacity_ = wanted;
  advise_huge_pages(values_, wanted * sizeof(Value));
}

void FlatMatrix::reserve(std::size_t rows, std::size_t values) {
  grow_to(values);
  if (!starts_.empty()) starts_.reserve(rows + 1);
}

void FlatMatrix::make_ragged() {
  if (!starts_.empty()) return;
  starts_.resize(rows_ + 1);
  // For example 3 rows of width 4 give starts 0, 4, 8, 12.
  for (std::size_t i = 0; i <= rows_; ++i) starts_[i] = i * width_;
}

Value* FlatMatrix::append_row_growing(std::size_t length) {
  if (rows_ == 0 && starts_.empty()) width_ = length;
  // The starts are made before count_ changes, so they cover only the rows already there.
  if (starts_.empty() && length != width_) make_ragged();
  std::size_t count = 0;
  if (__builtin_add_overflow(count_, length, &count)) throw std::bad_alloc();
  grow_to(count);
  if (!starts_.empty()) starts_.push_back(count);
  // Taken after grow_to, since growing may move the block.
  Value* row = values_ + count_;
  count_ = count;
  ++rows_;
  return row;
}

void FlatMatrix::push_back(std::span<const Value> row) {
  Value* to = append_row(row.size());
  if (!row.empty()) std::memcpy(to, row.data(), row.size() * sizeof(Value));
}

void FlatMatrix::emplace_back(std::size_t length, Value value) {
  Value* to = append_row(length);
  std::fill(to, to + length, value);
}

void FlatMatrix::pop_back() noexcept {
  if (rows_ == 0) return;
  --rows_;
  if (starts_.empty()) {
    count_ = rows_ * width_;
  } else {
    starts_.pop_back();
    // A ragged matrix keeps its starts; count_ becomes the start after the new last row.
    count_ = starts_.back();
  }
}

void FlatMatrix::append_to_every_row(Value value) {
  if (rows_ == 0) return;
  std::size_t count = 0;
  if (__builtin_add_overflow(count_, rows_, &count)) throw std::bad_alloc();
  grow_to(count);
  // Row i moves right by i places; from the last row back, so that nothing is overwritten
  // before it has moved.
  for (std::size_t i = rows_; i-- > 0;) {
    const std::size_t start = row_start(i);
    const std::size_t length = row_length(i);
    // Rows of lengths 2 and 3 (count 5) grow to 7: row 1 moves from 2 to 3 and gets the value at
    // 6, row 0 gets it at 2, and starts 0, 2, 5 become 0, 3, 7; memmove because the ranges
    // overlap.
    Value* to = values_ + start + i;
    if (i != 0) std::memmove(to, values_ + start, length * sizeof(Value));
    to[length] = value;
  }
  if (starts_.empty()) {
    ++width_;
  } else {
    for (std::size_t i = 0; i <= rows_; ++i) starts_[i] += i;
  }
  count_ = count;
}

void FlatMatrix::pad_rows(std::size_t width) {
  bool short_row = false;
  for (std::size_t i = 0; i < rows_ && !short_row; ++i) short_row = row_length(i) < width;
  if (!short_row) return;
  // A new block is built because lengthening a row shifts every later row; longer rows keep their
  // length, so rows of 2 and 5 padded to 3 need 8 values.
  FlatMatrix padded;
  std::size_t values = 0;
  for (std::size_t i = 0; i < rows_; ++i) values += std::max(row_length(i), width);
  padded.reserve(rows_, values);
  for (std::size_t i = 0; i < rows_; ++i) {
    const std::size_t length = row_length(i);
    Value* to = padded.append_row(std::max(length, width));
    if (length != 0) std::memcpy(to, row_data(i), length * sizeof(Value));
    std::fill(to + length, to + std::max(length, width), 0);
  }
  *this = std::move(padded);
}

}  // namespace morvane
