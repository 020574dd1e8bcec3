// The allocation block and basis of one MODI run; see modi_state.hpp.
#include "core/modi_state.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvane::modi {

namespace {

// One term of the state hash: a cell's quantity and basis flag at its position. Cells that
// hold 0 and are not basic contribute 0, so only the other cells need hashing at the start.
std::uint64_t cell_term(std::size_t index, Value quantity, bool basic) {
  if (quantity == 0 && !basic) return 0;
  const std::uint64_t word =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(quantity)) << 1) | (basic ? 1U : 0U);
  return mix64(mix64(static_cast<std::uint64_t>(index) + 0x9e3779b97f4a7c15ULL) ^ word);
}

std::uint64_t basis_term(std::size_t index) {
  return mix64(static_cast<std::uint64_t>(index) ^ 0x6a09e667f3bcc909ULL);
}

// A long line's insertion and removal: a search, then a library move.
__attribute__((noinline)) void insert_long(std::uint32_t* first, std::uint32_t* last,
                                           std::uint32_t value) {
  std::uint32_t* const at = std::lower_bound(first, last, value);
  std::copy_backward(at, last, last + 1);
  *at = value;
}

__attribute__((noinline)) void erase_long(std::uint32_t* first, std::uint32_t* last,
                                          std::uint32_t value) {
  std::uint32_t* const at = std::lower_bound(first, last, value);
  std::copy(at + 1, last, at);
}

}  // namespace

void LineLists::reset(std::span<const std::uint32_t> counts) {
  // Every line is set below, and a list's entries are written before they are read.
  lines_.resize_unset(counts.size());
  pool_.clear();
  std::uint32_t start = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const std::uint32_t room = counts[k] + 2;  // a little room for pivots
    lines_[k] = Line{start, 0, room};
    start += room;
  }
  pool_.resize_unset(start);
}

void LineLists::grow(std::size_t k) {
  Line& line = lines_[k];
  const std::uint32_t start = static_cast<std::uint32_t>(pool_.size());
  pool_.resize(pool_.size() + 2 * line.room);
  std::copy_n(pool_.begin() + line.start, line.size, pool_.begin() + start);
  line.start = start;
  line.room *= 2;
}

void LineLists::append(std::size_t k, std::uint32_t value) {
  if (lines_[k].size == lines_[k].room) grow(k);
  Line& line = lines_[k];
  pool_[line.start + line.size++] = value;
}

void LineLists::insert(std::size_t k, std::uint32_t value) {
  if (lines_[k].size == lines_[k].room) grow(k);
  Line& line = lines_[k];
  std::uint32_t* const first = pool_.data() + line.start;
  std::uint32_t* const last = first + line.size;
  // Most lines are short (a basis has m + n - 1 cells over m + n lines): there a plain
  // shift from the end beats a search and a library move.
  if (line.size <= kShortLine) {
    std::uint32_t* at = last;
    for (; at != first && at[-1] > value; --at) *at = at[-1];
    *at = value;
  } else {
    insert_long(first, last, value);
  }
  ++line.size;
}

void LineLists::erase(std::size_t k, std::uint32_t value) {
  Line& line = lines_[k];
  std::uint32_t* const first = pool_.data() + line.start;
  std::uint32_t* const last = first + line.size;
  if (line.size <= kShortLine) {
    std::uint32_t* at = first;
    while (*at != value) ++at;  // value is in the line
    for (; at + 1 != last; ++at) *at = at[1];
  } else {
    erase_long(first, last, value);
  }
  --line.size;
}

ModiState::ModiState(std::size_t m, std::size_t n, Quantities quantities)
    : m_(m),
      n_(n),
      alloc_(std::move(quantities)),
      basic_(m * n, 0),
      hashed_(m * n > kUnhashedCells) {
  // Positive cells, then the fill with the first non-basic cells in row-major order: a
  // cursor suffices, since every cell before the last one filled is basic.
  // Each line's count of basic cells is taken on the way, for the room of its list.
  const std::size_t cells = m * n;
  SmallVector<std::uint32_t, kSmallLines> counts(m + n, 0);
  for (std::size_t i = 0, k = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j, ++k)
      if (alloc_[k] > 0) basic_[k] = 1, ++count_, ++counts[i], ++counts[m + j];
  for (std::size_t i = 0, j = 0, k = 0; count_ < m + n - 1 && k < cells; ++k) {
    if (basic_[k] == 0) basic_[k] = 1, ++count_, ++counts[i], ++counts[m + j];
    if (++j == n) j = 0, ++i;
  }
  // The lists, filled in row-major order, so each comes out ascending.
  lines_.reset(std::span<const std::uint32_t>(counts.data(), counts.size()));
  for (std::size_t i = 0, k = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j, ++k) {
      if (basic_[k] != 0) {
        lines_.append(i, static_cast<std::uint32_t>(j));
        lines_.append(m + j, static_cast<std::uint32_t>(i));
        basis_hash_ += basis_term(k);
      }
    }
  }
  if (hashed_)
    for (std::size_t k = 0; k < cells; ++k) hash_ += cell_term(k, alloc_[k], basic_[k] != 0);
}

std::pair<Value, std::size_t> ModiState::shift_along(const Loop& loop) {
  Value theta = kValueMax;
  std::size_t leaving = kNone;
  for (std::size_t k = 1; k < loop.size(); k += 2) {
    const Value a = alloc_[index(loop[k])];
    if (a < theta) theta = a, leaving = k;
  }
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const std::size_t at = index(loop[k]);
    set_quantity(at, k % 2 == 0 ? wrap_add(alloc_[at], theta) : wrap_sub(alloc_[at], theta));
  }
  return {theta, leaving};
}

void ModiState::update_basis(Cell entering, const Cell* leaving) {
  set_basic(entering, true);
  if (leaving != nullptr) set_basic(*leaving, false);
}

void ModiState::apply_drift(const Drift& drift, std::uint64_t s) {
  const Value times = static_cast<Value>(static_cast<std::uint32_t>(s));
  for (const auto& [at, d] : drift) set_quantity(at, wrap_add(alloc_[at], wrap_mul(times, d)));
}

void ModiState::set_basic(Cell cell, bool basic) {
  const std::size_t k = index(cell);
  if ((basic_[k] != 0) == basic) return;
  if (hashed_) {
    hash_ -= cell_term(k, alloc_[k], !basic);
    hash_ += cell_term(k, alloc_[k], basic);
  }
  basic_[k] = basic ? 1 : 0;
  if (basic) {
    basis_hash_ += basis_term(k);
    ++count_;
    lines_.insert(cell.row, static_cast<std::uint32_t>(cell.col));
    lines_.insert(m_ + cell.col, static_cast<std::uint32_t>(cell.row));
  } else {
    basis_hash_ -= basis_term(k);
    --count_;
    lines_.erase(cell.row, static_cast<std::uint32_t>(cell.col));
    lines_.erase(m_ + cell.col, static_cast<std::uint32_t>(cell.row));
  }
}

void ModiState::set_quantity(std::size_t k, Value quantity) {
  if (hashed_) {
    const bool basic = basic_[k] != 0;
    hash_ -= cell_term(k, alloc_[k], basic);
    hash_ += cell_term(k, quantity, basic);
  }
  alloc_[k] = quantity;
}

}  // namespace morvane::modi
