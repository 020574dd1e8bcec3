// Pricing over a spanning-tree basis; see modi_pricing.hpp.
#include "core/modi_pricing.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/assert.hpp"

namespace morvane::modi {

namespace {

// The loops below run over whole rows or columns on every pivot; where the processor has
// AVX2 they are compiled for it as well (chosen once, when the module is loaded).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MORVANE_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define MORVANE_WIDE_LOOP
#endif

// The hot loops are written once over the type of the costs they read (CostCopy): the 32-bit
// costs, or the 16-bit copy (cost - lowest, the lowest folded into the row potentials), whose
// values widen to the same 32-bit reduced costs. Each has one compiled entry per width.
#define MORVANE_INLINE inline __attribute__((always_inline))

// Smallest cost - (u_i + v[j]) over one row (wrapping), every cell counted, and the first
// column holding it. Chunks of kRowChunk columns are reduced as plain loops that the compiler
// vectorises; the first chunk holding the smallest value is then searched cell by cell.
template <class Cost>
MORVANE_INLINE Value row_minimum_of(const Cost* __restrict costs, const Value* __restrict v,
                                    Value ui, std::size_t n, std::size_t& column) {
  Value best = kValueMax;
  std::size_t best_block = 0;
  for (std::size_t start = 0; start < n; start += kRowChunk) {
    const std::size_t end = start + kRowChunk < n ? start + kRowChunk : n;
    Value low = kValueMax;
    for (std::size_t j = start; j < end; ++j) {
      const Value d = wrap_sub(Value{costs[j]}, wrap_add(ui, v[j]));
      low = d < low ? d : low;
    }
    if (low < best) best = low, best_block = start;
  }
  std::size_t j = best_block;
  while (wrap_sub(Value{costs[j]}, wrap_add(ui, v[j])) != best) ++j;
  column = j;
  return best;
}

MORVANE_WIDE_LOOP Value row_minimum(const Value* __restrict costs, const Value* __restrict v,
                                    Value ui, std::size_t n, std::size_t& column) {
  return row_minimum_of(costs, v, ui, n, column);
}

MORVANE_WIDE_LOOP Value row_minimum(const std::uint16_t* __restrict costs,
                                    const Value* __restrict v, Value ui, std::size_t n,
                                    std::size_t& column) {
  return row_minimum_of(costs, v, ui, n, column);
}

Value low_bits(std::int64_t x) { return static_cast<Value>(static_cast<std::uint32_t>(x)); }

// The smallest of n values (n >= 1).
MORVANE_WIDE_LOOP Value smallest(const Value* __restrict values, std::size_t n) {
  Value best = kValueMax;
  for (std::size_t i = 0; i < n; ++i) best = values[i] < best ? values[i] : best;
  return best;
}

// A group of columns priced for every row: where a column's reduced cost is below the row's
// bound, or equal with an earlier column, it becomes the row's bound and column. The group's
// columns come in ascending order, so that the group's own first smallest value is kept by a
// strict comparison, and only that value is compared with the row's bound, column index
// included; each row's bound is loaded and stored once per group instead of once per column.
// `columns` is the column-major copy, m costs a column.
template <std::size_t kCount, class Cost>
MORVANE_INLINE void lower_by_columns_of(const Cost* columns, const Value* vs,
                                        const std::uint32_t* js, const Value* __restrict u,
                                        Value* __restrict low, std::uint32_t* __restrict low_column,
                                        std::size_t m) {
  const Cost* __restrict column[kCount];
  Value v[kCount];
  std::uint32_t j[kCount];
  for (std::size_t k = 0; k < kCount; ++k)
    column[k] = columns + js[k] * m, v[k] = vs[k], j[k] = js[k];
  for (std::size_t i = 0; i < m; ++i) {
    Value group = wrap_sub(Value{column[0][i]}, wrap_add(u[i], v[0]));
    std::uint32_t group_column = j[0];
    for (std::size_t k = 1; k < kCount; ++k) {
      const Value d = wrap_sub(Value{column[k][i]}, wrap_add(u[i], v[k]));
      group_column = d < group ? j[k] : group_column;
      group = d < group ? d : group;
    }
    const bool take = (group < low[i]) | ((group == low[i]) & (group_column < low_column[i]));
    low[i] = take ? group : low[i];
    low_column[i] = take ? group_column : low_column[i];
  }
}

template <class Cost>
MORVANE_INLINE void lower_by_columns(const Cost* columns, const Value* vs, const std::uint32_t* js,
                                     std::size_t count, const Value* __restrict u,
                                     Value* __restrict low, std::uint32_t* __restrict low_column,
                                     std::size_t m) {
  std::size_t k = 0;
  for (; k + kColumnGroup <= count; k += kColumnGroup)
    lower_by_columns_of<kColumnGroup>(columns, vs + k, js + k, u, low, low_column, m);
  for (; k < count; ++k) lower_by_columns_of<1>(columns, vs + k, js + k, u, low, low_column, m);
}

MORVANE_WIDE_LOOP void lower_by_columns(const Value* columns, const Value* vs,
                                        const std::uint32_t* js, std::size_t count, const Value* u,
                                        Value* low, std::uint32_t* low_column, std::size_t m) {
  lower_by_columns<Value>(columns, vs, js, count, u, low, low_column, m);
}

MORVANE_WIDE_LOOP void lower_by_columns(const std::uint16_t* columns, const Value* vs,
                                        const std::uint32_t* js, std::size_t count, const Value* u,
                                        Value* low, std::uint32_t* low_column, std::size_t m) {
  lower_by_columns<std::uint16_t>(columns, vs, js, count, u, low, low_column, m);
}

}  // namespace

// A row whose minimum is strictly below the best so far holds the new best, first at the
// first column attaining that minimum: the first most negative cell in row-major order.
bool FullPricing::find_entering(const ModiCosts& costs, const SpanningTree& tree, Cell& entering) {
  const auto& tree_u = tree.row_potentials();
  const auto& tree_v = tree.column_potentials();
  const std::size_t m = tree_u.size();
  const std::size_t n = tree_v.size();
  if (n < kShortRow) {
    // Short rows: the cells one by one (basic cells price at 0 and never enter), straight
    // from the tree's potentials (read through local pointers, which the stores to
    // `entering` cannot change).
    const Value* const cost = costs.row(0);  // the flat block, n costs a row
    const std::int64_t* const u = tree_u.data();
    const std::int64_t* const v = tree_v.data();
    return first_most_negative(
        m, n, [](std::size_t, std::size_t) { return false; },
        [&](std::size_t i, std::size_t j) {
          return wrap_sub(cost[i * n + j], wrap_add(low_bits(u[i]), low_bits(v[j])));
        },
        entering);
  }
  u_.resize(m);
  v_.resize(n);
  for (std::size_t i = 0; i < m; ++i) u_[i] = low_bits(tree_u[i]);
  for (std::size_t j = 0; j < n; ++j) v_[j] = low_bits(tree_v[j]);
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
  base_ = costs.with_copy([](const auto& copy) { return copy.base; });
  u_.resize(m_);
  v_.resize(n_);
  for (std::size_t i = 0; i < m_; ++i) u_[i] = row_potential(tree_u[i]);
  for (std::size_t j = 0; j < n_; ++j) v_[j] = low_bits(tree_v[j]);
  row_low_.resize(m_);
  row_low_column_.resize(m_);
  row_exact_.resize(m_);
  node_moved_.assign(m_ + n_, 0);
  for (std::size_t i = 0; i < m_; ++i) refresh_row(costs, i);
  block_low_.resize((m_ + kPricingBlock - 1) / kPricingBlock);
  for (std::size_t b = 0; b < block_low_.size(); ++b) refresh_block(b);
  active_ = true;
}

void IncrementalPricing::refresh_block(std::size_t block) {
  const std::size_t first = block * kPricingBlock;
  block_low_[block] = smallest(row_low_.data() + first, std::min(kPricingBlock, m_ - first));
}

void IncrementalPricing::refresh_row(const ModiCosts& costs, std::size_t i) {
  std::size_t j = 0;
  const Value low = costs.with_copy(
      [&](const auto& copy) { return row_minimum(copy.row(i), v_.data(), u_[i], n_, j); });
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
    std::size_t i = block * kPricingBlock;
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
  std::size_t moved_rows = 0;
  for (std::size_t node : moved) {
    node_moved_[node] = 1;
    if (node < m_)
      u_[node] = row_potential(tree_u[node]), ++moved_rows;
    else
      v_[node - m_] = low_bits(tree_v[node - m_]);
  }
  // The nodes of T1 are those whose moved flag equals `t1`. Reduced costs change with the
  // sides alone, whichever side the tree moved.
  const std::uint8_t t1 = tree.moved_holds_row() ? 1 : 0;
  const std::size_t moved_columns = moved.size() - moved_rows;
  const std::size_t t1_columns = t1 != 0 ? moved_columns : n_ - moved_columns;
  const std::size_t t2_rows = t1 != 0 ? m_ - moved_rows : moved_rows;
  if (t1_columns * m_ <= 2 * t2_rows * n_) {
    // Pricing T1's columns for every row: chosen unless it reads more than twice the cells
    // that recomputing the T2 rows would (fewer of those are recomputed than lowered, and a
    // column sweep leaves every row as exact as it was). T1 rows: reduced costs rose by |d| on the
    // T2 columns and stayed on their own, so the bound raised by |d| bounds the T2 columns, and is
    // their first smallest value when it was exact; pricing the T1 columns then makes it the row's
    // bound again, exact when it was (the raised bound stays within 32 bits: it is at most a
    // reduced cost in the entering column). T2 rows: their T1 values fell by |d|, so the smallest
    // of them is below the old bound and the pricing keeps the row exact when it was.
    for (std::size_t i = 0; i < m_; ++i)
      if (node_moved_[i] == t1) row_low_[i] = static_cast<Value>(row_low_[i] - reduced);
    price_columns(costs, t1);
  } else {
    // T2 rows: reduced costs fell by |d| on the T1 columns; the bound lowered by |d| stays
    // exact when its column is one of them. T1 rows: reduced costs rose on the T2 columns.
    const std::int64_t lowered_floor = std::int64_t{INT32_MIN} - reduced;  // reduced < 0
    for (std::size_t i = 0; i < m_; ++i) {
      const bool column_in_t1 = node_moved_[m_ + row_low_column_[i]] == t1;
      if (!column_in_t1) row_exact_[i] = 0;
      if (node_moved_[i] != t1)
        row_low_[i] =
            row_low_[i] < lowered_floor ? INT32_MIN : static_cast<Value>(row_low_[i] + reduced);
    }
  }
  for (std::size_t node : moved) node_moved_[node] = 0;
  for (std::size_t b = 0; b < block_low_.size(); ++b) refresh_block(b);
}

// The columns whose moved flag is `side` priced for every row, a group of columns per sweep.
// A row that is not exact only needs its bound lowered; its column is not read until it is
// recomputed.
void IncrementalPricing::price_columns(const ModiCosts& costs, std::uint8_t side) {
  column_values_.clear();
  column_indices_.clear();
  // Ascending columns (see lower_by_columns_of).
  for (std::size_t j = 0; j < n_; ++j) {
    if (node_moved_[m_ + j] != side) continue;
    column_indices_.push_back(static_cast<std::uint32_t>(j));
    column_values_.push_back(v_[j]);
  }
  costs.with_copy([&](const auto& copy) {
    lower_by_columns(copy.columns, column_values_.data(), column_indices_.data(),
                     column_indices_.size(), u_.data(), row_low_.data(), row_low_column_.data(),
                     m_);
  });
}

bool TreePricing::find_entering(const ModiCosts& costs, SpanningTree& tree, Cell& entering) {
  if (!can_keep(costs, tree)) {
    forget();
    return full_.find_entering(costs, tree, entering);
  }
  if (!kept()) {
    if (!incremental_) incremental_.emplace();
    incremental_->start(costs, tree);
  }
  const bool found = incremental_->find_entering(costs, entering);
#ifndef NDEBUG
  // Small problems: the kept answer is the full pass's.
  if (tree.row_potentials().size() * tree.column_potentials().size() <= 40000) {
    Cell full{kNone, kNone};
    const bool full_found = full_.find_entering(costs, tree, full);
    MORVANE_ASSERT(found == full_found &&
                   (!found || (full.row == entering.row && full.col == entering.col)));
  }
#endif
  return found;
}

void TreePricing::after_pivot(const ModiCosts& costs, SpanningTree& tree, std::int64_t reduced) {
  if (!kept()) return;
  if (can_keep(costs, tree))
    incremental_->after_pivot(costs, tree, reduced);
  else
    incremental_->stop();
}

}  // namespace morvane::modi
