// What one run of MODI holds from iteration to iteration: the allocation block with its
// basis (the costs it reads are in modi_costs.hpp).
//
// The basis is kept as flags over the flat m x n block and as per-row and per-column lists
// of basic cells in index order, so that both routes (the spanning tree and the literal
// one) walk a row's or a column's basic cells without scanning the line. The state also
// keeps two hashes up to date, for the ending rules: one of the whole state (quantities and
// flags) and one of the basis alone. Blocks of at most kUnhashedCells cells keep no state
// hash (it stays 0): comparing two such states outright costs less than keeping it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "core/modi_cells.hpp"
#include "core/modi_tuning.hpp"
#include "core/small_vector.hpp"

namespace morvane::modi {

// Sorted lists of indices, one per line (rows first, then columns), kept in one pool so that
// a small problem needs two allocations, not one per line. A line that outgrows its room
// moves to the end of the pool with twice the room.
class LineLists {
 public:
  // Empty lines, `counts[k]` the entries line k will get from the first appends.
  void reset(std::span<const std::uint32_t> counts);
  std::span<const std::uint32_t> line(std::size_t k) const {
    return {pool_.data() + lines_[k].start, lines_[k].size};
  }
  void append(std::size_t k, std::uint32_t value);  // value above every entry of line k
  void insert(std::size_t k, std::uint32_t value);
  void erase(std::size_t k, std::uint32_t value);

 private:
  struct Line {
    std::uint32_t start;
    std::uint32_t size;
    std::uint32_t room;
  };
  void grow(std::size_t k);
  SmallVector<std::uint32_t, 4 * kSmallLines> pool_;
  SmallVector<Line, kSmallLines> lines_;
};

// The allocation block, the basis over it, and the hashes of both.
class ModiState {
 public:
  // The starting basis: the positive cells, then the first non-basic cells in row-major
  // order up to m + n - 1 cells.
  ModiState(std::size_t m, std::size_t n, Quantities quantities);

  std::size_t rows() const { return m_; }
  std::size_t cols() const { return n_; }
  std::size_t index(std::size_t i, std::size_t j) const { return i * n_ + j; }
  std::size_t index(Cell cell) const { return index(cell.row, cell.col); }

  Value quantity(std::size_t k) const { return alloc_[k]; }
  const Quantities& quantities() const { return alloc_; }
  // The block, moved out: the state is spent after.
  Quantities take_quantities() { return std::move(alloc_); }
  bool is_basic(std::size_t k) const { return basic_[k] != 0; }
  const BasisFlags& basis() const { return basic_; }
  const std::uint8_t* basis_row(std::size_t i) const { return basic_.data() + index(i, 0); }
  // The basic cells of row i (their columns) and of column j (their rows), ascending.
  std::span<const std::uint32_t> basic_cols(std::size_t i) const { return lines_.line(i); }
  std::span<const std::uint32_t> basic_rows(std::size_t j) const { return lines_.line(m_ + j); }
  std::size_t basic_count() const { return count_; }

  // The hash of the quantities and flags: equal states have equal hashes. Always 0 for
  // blocks of at most kUnhashedCells cells.
  std::uint64_t hash() const { return hash_; }
  std::uint64_t basis_hash() const { return basis_hash_; }

  // theta over the minus corners of the loop (odd positions), starting from 2147483647 and
  // replaced only when strictly smaller; the position of the first minus corner holding it
  // (kNone when none is below the start value). Then + theta on the even corners and
  // - theta on the odd ones. The basis is not touched.
  std::pair<Value, std::size_t> shift_along(const Loop& loop);
  // The entering cell becomes basic, then the leaving cell (if any) non-basic.
  void update_basis(Cell entering, const Cell* leaving);
  // Adds s times the drift to its cells (wrapping).
  void apply_drift(const Drift& drift, std::uint64_t s);

 private:
  void set_basic(Cell cell, bool basic);
  void set_quantity(std::size_t k, Value quantity);

  std::size_t m_;
  std::size_t n_;
  Quantities alloc_;  // flat m x n block of the allocation
  BasisFlags basic_;  // flat m x n basis flags
  LineLists lines_;   // basic columns of each row, rows of each column
  std::size_t count_ = 0;
  bool hashed_;                   // whether hash_ is kept
  std::uint64_t hash_ = 0;        // sum of cell_term over the block, or 0
  std::uint64_t basis_hash_ = 0;  // sum of basis_term over the basic cells
};

// A 64-bit mixing function (splitmix64's finaliser).
inline std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace morvane::modi
