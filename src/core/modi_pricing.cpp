// Pricing over a spanning-tree basis; see modi_pricing.hpp.
#include "core/modi_pricing.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace morvane::modi {

namespace {

// The loops below run over whole rows or columns on every pivot; where the processor has
// AVX2 they are compiled for it as well (chosen once, when the module is loaded).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MORVANE_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define MORVANE_WIDE_LOOP
#endif

// Smallest cost - (u_i + v[j]) over one row (wrapping), every cell counted, and the first
// column holding it. Blocks of 64 columns are reduced as plain loops that the compiler
// vectorises; the first block holding the smallest value is then searched cell by cell.
MORVANE_WIDE_LOOP Value row_minimum(const Value* __restrict costs, const Value* __restrict v,
                                    Value ui, std::size_t n, std::size_t& column) {
  constexpr std::size_t kWidth = 64;
  Value best = kValueMax;
  std::size_t best_block = 0;
  for (std::size_t start = 0; start < n; start += kWidth) {
    const std::size_t end = start + kWidth < n ? start + kWidth : n;
    Value low = kValueMax;
    for (std::size_t j = start; j < end; ++j) {
      const Value d = wrap_sub(costs[j], wrap_add(ui, v[j]));
      low = d < low ? d : low;
    }
    if (low < best) best = low, best_block = start;
  }
  std::size_t j = best_block;
  while (wrap_sub(costs[j], wrap_add(ui, v[j])) != best) ++j;
  column = j;
  return best;
}

Value low_bits(std::int64_t x) { return static_cast<Value>(static_cast<std::uint32_t>(x)); }

// The smallest of n values (n >= 1).
MORVANE_WIDE_LOOP Value smallest(const Value* __restrict values, std::size_t n) {
  Value best = kValueMax;
  for (std::size_t i = 0; i < n; ++i) best = values[i] < best ? values[i] : best;
  return best;
}

// One column priced for every row: where its reduced cost is below the row's bound, or
// equal with an earlier column, it becomes the row's bound and column.
MORVANE_WIDE_LOOP void lower_by_column(const Value* __restrict column, const Value* __restrict u,
                                       Value vj, std::uint32_t j, Value* __restrict low,
                                       std::uint32_t* __restrict low_column, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) {
    const Value d = wrap_sub(column[i], wrap_add(u[i], vj));
    const bool take = (d < low[i]) | ((d == low[i]) & (j < low_column[i]));
    low[i] = take ? d : low[i];
    low_column[i] = take ? j : low_column[i];
  }
}

}  // namespace

// A row whose minimum is strictly below the best so far holds the new best, first at the
// first column attaining that minimum: the first most negative cell in row-major order.
bool FullPricing::find_entering(const ModiCosts& costs, const SpanningTree& tree, Cell& entering) {
  const auto& tree_u = tree.row_potentials();
  const auto& tree_v = tree.column_potentials();
  const std::size_t m = tree_u.size();
  const std::size_t n = tree_v.size();
  u_.resize(m);
  v_.resize(n);
  for (std::size_t i = 0; i < m; ++i) u_[i] = low_bits(tree_u[i]);
  for (std::size_t j = 0; j < n; ++j) v_[j] = low_bits(tree_v[j]);
  if (n < kShortRow) {
    // Short rows: the cells one by one (basic cells price at 0 and never enter).
    return first_most_negative(
        m, n, [](std::size_t, std::size_t) { return false; },
        [&](std::size_t i, std::size_t j) {
          return wrap_sub(costs.row(i)[j], wrap_add(u_[i], v_[j]));
        },
        entering);
  }
  Value best = 0;
  bool found = false;
  for (std::size_t i = 0; i < m; ++i) {
    std::size_t j = 0;
    const Value low = row_minimum(costs.row(i), v_.data(), u_[i], n, j);
    if (low < best) {
      best = low;
      entering = Cell{i, j};
      found = true;
    }
  }
  return found;
}

void IncrementalPricing::start(const ModiCosts& costs, const SpanningTree& tree) {
  const auto& tree_u = tree.row_potentials();
  const auto& tree_v = tree.column_potentials();
  m_ = tree_u.size();
  n_ = tree_v.size();
  u_.resize(m_);
  v_.resize(n_);
  for (std::size_t i = 0; i < m_; ++i) u_[i] = low_bits(tree_u[i]);
  for (std::size_t j = 0; j < n_; ++j) v_[j] = low_bits(tree_v[j]);
  row_low_.resize(m_);
  row_low_column_.resize(m_);
  row_exact_.resize(m_);
  node_moved_.assign(m_ + n_, 0);
  for (std::size_t i = 0; i < m_; ++i) refresh_row(costs, i);
  block_low_.resize((m_ + kBlock - 1) / kBlock);
  for (std::size_t b = 0; b < block_low_.size(); ++b) refresh_block(b);
  active_ = true;
}

void IncrementalPricing::refresh_block(std::size_t block) {
  const std::size_t first = block * kBlock;
  block_low_[block] = smallest(row_low_.data() + first, std::min(kBlock, m_ - first));
}

void IncrementalPricing::refresh_row(const ModiCosts& costs, std::size_t i) {
  std::size_t j = 0;
  const Value low = row_minimum(costs.row(i), v_.data(), u_[i], n_, j);
  row_low_[i] = low;
  row_low_column_[i] = static_cast<std::uint32_t>(j);
  row_exact_[i] = 1;
}

bool IncrementalPricing::find_entering(const ModiCosts& costs, Cell& entering) {
  for (;;) {
    const Value best = smallest(block_low_.data(), block_low_.size());
    if (best >= 0) return false;
    std::size_t block = 0;
    while (block_low_[block] != best) ++block;
    std::size_t i = block * kBlock;
    while (row_low_[i] != best) ++i;
    if (row_exact_[i] != 0) {
      entering = Cell{i, row_low_column_[i]};
      return true;
    }
    refresh_row(costs, i);
    refresh_block(block);
  }
}

void IncrementalPricing::after_pivot(const ModiCosts& costs, const SpanningTree& tree,
                                     std::int64_t reduced) {
  const SpanningTree::Nodes& moved = tree.moved();
  const auto& tree_u = tree.row_potentials();
  const auto& tree_v = tree.column_potentials();
  for (std::size_t node : moved) {
    node_moved_[node] = 1;
    if (node < m_)
      u_[node] = low_bits(tree_u[node]);
    else
      v_[node - m_] = low_bits(tree_v[node - m_]);
  }
  if (tree.moved_holds_row()) {
    // The moved side is T1: its rows stay exact only when their smallest value lies on one
    // of its columns; every row gets the moved columns priced afresh.
    for (std::size_t node : moved)
      if (node < m_ && node_moved_[m_ + row_low_column_[node]] == 0) row_exact_[node] = 0;
    price_moved_columns(costs, tree);
  } else {
    // The moved side is T2. Its rows: reduced costs fell by |d| on the other columns.
    const std::int64_t lowered_floor = std::int64_t{INT32_MIN} - reduced;  // reduced < 0
    for (std::size_t node : moved) {
      if (node >= m_) continue;
      if (node_moved_[m_ + row_low_column_[node]] != 0) row_exact_[node] = 0;
      row_low_[node] =
          row_low_[node] < lowered_floor ? INT32_MIN : static_cast<Value>(row_low_[node] + reduced);
    }
    // The other rows: reduced costs rose on the moved columns.
    for (std::size_t i = 0; i < m_; ++i)
      if (node_moved_[i] == 0 && node_moved_[m_ + row_low_column_[i]] != 0) row_exact_[i] = 0;
  }
  for (std::size_t node : moved) node_moved_[node] = 0;
  for (std::size_t b = 0; b < block_low_.size(); ++b) refresh_block(b);
}

// The moved columns priced for every row, column by column. The test on the column index
// keeps the first column among equal values whatever the order of the moved columns. A row
// that is not exact only needs its bound lowered; its column is not read until it is
// recomputed.
void IncrementalPricing::price_moved_columns(const ModiCosts& costs, const SpanningTree& tree) {
  for (std::size_t node : tree.moved()) {
    if (node < m_) continue;
    const std::size_t j = node - m_;
    lower_by_column(costs.column(j), u_.data(), v_[j], static_cast<std::uint32_t>(j),
                    row_low_.data(), row_low_column_.data(), m_);
  }
}

}  // namespace morvane::modi
