// Pricing over a spanning-tree basis; see modi_pricing.hpp.
#include "core/modi_pricing.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace morvane::modi {

namespace {

// Smallest cost - (u_i + v[j]) over one row (wrapping), every cell counted. Written as a
// plain reduction so that the compiler vectorises it.
Value row_minimum(const Value* __restrict costs, const Value* __restrict v, Value ui,
                  std::size_t n) {
  Value best = kValueMax;
  for (std::size_t j = 0; j < n; ++j) {
    const Value d = wrap_sub(costs[j], wrap_add(ui, v[j]));
    best = d < best ? d : best;
  }
  return best;
}

}  // namespace

// A row whose minimum is strictly below the best so far holds the new best, first at the
// first column attaining that minimum: the first most negative cell in row-major order.
bool FullPricing::find_entering(const ModiCosts& costs, const std::vector<Value>& u,
                                const std::vector<Value>& v, Cell& entering) const {
  Value best = 0;
  bool found = false;
  const std::size_t m = u.size();
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < m; ++i) {
    const Value* row = costs.row(i);
    const Value low = row_minimum(row, v.data(), u[i], n);
    if (low < best) {
      best = low;
      std::size_t j = 0;
      while (wrap_sub(row[j], wrap_add(u[i], v[j])) != low) ++j;
      entering = Cell{i, j};
      found = true;
    }
  }
  return found;
}

void IncrementalPricing::start(const ModiCosts& costs, const std::vector<Value>& u,
                               const std::vector<Value>& v) {
  m_ = u.size();
  n_ = v.size();
  row_potential_.assign(u.begin(), u.end());
  column_potential_.assign(v.begin(), v.end());
  row_low_.resize(m_);
  row_low_column_.resize(m_);
  column_shifted_.assign(n_, 0);
  node_in_side_.assign(m_ + n_, 0);
  for (std::size_t i = 0; i < m_; ++i) refresh_row(costs, i);
  active_ = true;
}

void IncrementalPricing::refresh_row(const ModiCosts& costs, std::size_t i) {
  const Value* row = costs.row(i);
  std::int64_t best = row[0] - column_potential_[0];
  std::size_t at = 0;
  for (std::size_t j = 1; j < n_; ++j) {
    const std::int64_t value = row[j] - column_potential_[j];
    if (value < best) best = value, at = j;
  }
  row_low_[i] = best;
  row_low_column_[i] = at;
}

bool IncrementalPricing::find_entering(Cell& entering) {
  std::int64_t best = 0;
  bool found = false;
  for (std::size_t i = 0; i < m_; ++i) {
    const std::int64_t d = row_low_[i] - row_potential_[i];
    if (d < best) best = d, entering = Cell{i, row_low_column_[i]}, found = true;
  }
  entering_reduced_ = best;
  return found;
}

void IncrementalPricing::after_pivot(const ModiCosts& costs, const ModiState& state,
                                     const SpanningTree& tree, Cell entering, Cell leaving) {
  tree.cut_side(state, leaving, side_);
  for (std::size_t node : side_) node_in_side_[node] = 1;
  std::size_t side_cols = 0;
  for (std::size_t node : side_) side_cols += node >= m_ ? 1 : 0;
  const bool other = 2 * side_cols > n_;  // shift the other side, which has fewer columns
  shifted_columns_.clear();
  shifted_rows_.clear();
  for (std::size_t node = 0; node < m_ + n_; ++node) {
    if ((node_in_side_[node] != 0) == other) continue;
    if (node < m_)
      shifted_rows_.push_back(node);
    else
      shifted_columns_.push_back(node - m_);
  }
  for (std::size_t node : side_) node_in_side_[node] = 0;
  // The shifted side must close the entering cell: u[r] + v[c] grows by its reduced cost.
  const std::int64_t delta = entering_reduced_;
  const bool has_row = std::binary_search(shifted_rows_.begin(), shifted_rows_.end(), entering.row);
  const std::int64_t du = has_row ? delta : -delta;
  for (std::size_t i : shifted_rows_) row_potential_[i] += du;
  for (std::size_t j : shifted_columns_) column_potential_[j] -= du;
  // Each shift is below 2^30; long before 64 bits could overflow, start again from the
  // potentials normalised at row 0 (every potential is within 2^30 of u[0]).
  if (row_potential_[0] > (std::int64_t{1} << 40) || row_potential_[0] < -(std::int64_t{1} << 40)) {
    active_ = false;
    return;
  }
  if (shifted_columns_.empty()) return;
  if (du > 0) {
    // v fell on the shifted columns, so cost - v rose there: only rows whose minimum sat
    // on a shifted column can change, and they are recomputed.
    for (std::size_t j : shifted_columns_) column_shifted_[j] = 1;
    for (std::size_t i = 0; i < m_; ++i)
      if (column_shifted_[row_low_column_[i]] != 0) refresh_row(costs, i);
    for (std::size_t j : shifted_columns_) column_shifted_[j] = 0;
  } else {
    // cost - v fell on the shifted columns: the new minimum is the old one or the first
    // smallest among the shifted columns, whichever is smaller (or earlier when equal).
    // Column by column over the column-major copy; the test on the column index keeps
    // the first column among equal values whatever the order of the columns.
    for (std::size_t j : shifted_columns_) {
      const Value* column = costs.column(j);
      const std::int64_t vj = column_potential_[j];
      for (std::size_t i = 0; i < m_; ++i) {
        const std::int64_t value = column[i] - vj;
        if (value < row_low_[i] || (value == row_low_[i] && j < row_low_column_[i]))
          row_low_[i] = value, row_low_column_[i] = j;
      }
    }
  }
}

}  // namespace morvane::modi
