// The costs of the m x n block, as MODI reads them.
//
// When the matrix covers the block, the costs are read as one flat row-major array (and reads
// never fail): the matrix's own block when its rows are n wide, a copy otherwise. When it does
// not, every read is the checked read, so that the first missing cost is reported at the same
// read as in the plain method.
//
// Blocks of kColumnCells cells or more also keep a column-major copy for the kept pricing,
// in one of two widths (ColumnCopy). The pricing loops read the costs cell after cell, and
// once the block outgrows the core's own cache those reads bound them: when the costs span
// less than 2^16 (highest - lowest), the copy holds cost - lowest in 16 bits, with a 16-bit
// row-major copy beside it (the same 4 bytes a cell as one 32-bit copy, and half the bytes
// per cell read). The pricing is written once over the cost type; with_copy picks the width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/assert.hpp"
#include "core/modi_cells.hpp"
#include "core/problem.hpp"
#include "core/small_vector.hpp"

namespace morvane::modi {

// Which column-major copy of the costs the block keeps.
enum class ColumnCopy : std::uint8_t {
  kNone,    // none: checked costs, or fewer than kColumnCells cells
  kWide,    // 32-bit costs, beside the flat row-major block
  kNarrow,  // 16-bit cost - lowest, with a 16-bit row-major copy
};

// One width of the copies: row i (row-major) and column j (column-major) as `Cost`, and the
// base added back to a cost read from them (the lowest cost for the 16-bit copies, else 0).
// Reduced costs read from it are cost - (u + v) when the row potentials have the base taken
// off: (cost - base) - ((u - base) + v).
template <class Cost>
struct CostCopy {
  const Cost* rows;     // row-major, n a row
  const Cost* columns;  // column-major, m a column
  std::size_t m;
  std::size_t n;
  Value base;
  const Cost* row(std::size_t i) const { return rows + i * n; }
  const Cost* column(std::size_t j) const { return columns + j * m; }
};

class ModiCosts {
 public:
  ModiCosts(const Matrix& costs, std::size_t m, std::size_t n);

  bool is_flat() const { return flat_block_; }
  Value at(std::size_t i, std::size_t j) const {
    return flat_block_ ? flat_[i * n_ + j] : checked_cost(*matrix_, i, j);
  }
  // Flat block only: row i of the row-major block, and the smallest and largest cost.
  const Value* row(std::size_t i) const { return flat_ + i * n_; }
  Value lowest() const { return lowest_; }
  Value highest() const { return highest_; }

  ColumnCopy column_copy() const { return column_copy_; }
  // Calls f with the copies as a CostCopy<Value> or CostCopy<std::uint16_t>, as kept; a column
  // copy must be kept. The one place where the width is chosen.
  template <class F>
  decltype(auto) with_copy(F&& f) const {
    MORVANE_ASSERT(column_copy_ != ColumnCopy::kNone);
    if (column_copy_ == ColumnCopy::kNarrow)
      return f(
          CostCopy<std::uint16_t>{narrow_rows_.data(), narrow_columns_.data(), m_, n_, lowest_});
    return f(CostCopy<Value>{flat_, wide_columns_.data(), m_, n_, 0});
  }

 private:
  const Matrix* matrix_;
  std::size_t m_;
  std::size_t n_;
  bool flat_block_ = false;
  ColumnCopy column_copy_ = ColumnCopy::kNone;
  Value lowest_ = 0;
  Value highest_ = 0;
  const Value* flat_ = nullptr;           // row-major: the matrix's block, or copy_
  SmallVector<Value, kSmallCells> copy_;  // the row-major copy, when the rows are not n wide
  std::vector<Value> wide_columns_;       // column-major (kWide)
  std::vector<std::uint16_t> narrow_rows_, narrow_columns_;  // cost - lowest (kNarrow)
};

}  // namespace morvane::modi
