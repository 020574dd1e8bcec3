// The costs of MODI's block and their column copies; see modi_costs.hpp.
#include "core/modi_costs.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace morvane::modi {

// Without a covering matrix, only matrix_, m_ and n_ are used: flat_ stays null, and at() does
// checked reads.
ModiCosts::ModiCosts(const Matrix& costs, std::size_t m, std::size_t n)
    : matrix_(&costs), m_(m), n_(n), flat_block_(covers(costs, m, n)) {
  if (!flat_block_) return;
  // The matrix's own storage is used only when its rows are exactly n wide; otherwise the first n
  // costs of each row are copied.
  if (costs.rectangular() && costs.row_length(0) == n) {
    flat_ = costs.data();
  } else {
    copy_.resize(m * n);
    for (std::size_t i = 0; i < m; ++i)
      std::copy_n(costs[i].begin(), n, copy_.begin() + static_cast<std::ptrdiff_t>(i * n));
    flat_ = copy_.data();
  }
  const auto [low, high] = std::minmax_element(flat_, flat_ + m * n);
  lowest_ = *low;
  highest_ = *high;
  if (m * n < kColumnCells) return;
  // Compared in 64 bits so that the spread of two 32-bit costs cannot overflow: lowest 100 and
  // highest 65635 give 65535, which still fits.
  if (std::int64_t{highest_} - lowest_ <= std::int64_t{UINT16_MAX}) {
    column_copy_ = ColumnCopy::kNarrow;
    const auto narrow = [&](std::size_t i, std::size_t j) {
      // Within that spread, cost - lowest lies in 0..65535, so the 16-bit cast keeps it exactly.
      return static_cast<std::uint16_t>(wrap_sub(flat_[i * n + j], lowest_));
    };
    narrow_rows_.resize(m * n);
    narrow_columns_.resize(m * n);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < n; ++j) narrow_rows_[i * n + j] = narrow(i, j);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < n; ++j) narrow_columns_[j * m + i] = narrow(i, j);
    return;
  }
  // The wide case reuses flat_ as its row-major copy and adds only the column-major one.
  column_copy_ = ColumnCopy::kWide;
  wide_columns_.resize(m * n);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j) wide_columns_[j * m + i] = flat_[i * n + j];
}

}  // namespace morvane::modi
