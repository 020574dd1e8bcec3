// Pricing over a spanning-tree basis: the entering cell, the non-basic cell with the most
// negative reduced cost cost - (u + v) (wrapping), strictly below 0, the first in row-major
// order among equals. Over a tree every basic cell has reduced cost exactly 0, so pricing
// may count basic cells as 0 instead of skipping them: only values below 0 can enter.
//
// The tree route sees one interface, TreePricing (find_entering, after_pivot), which chooses
// in one place between the two ways of pricing below: kept from pivot to pivot while it can
// be, every cell in one pass otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/modi_cells.hpp"
#include "core/modi_costs.hpp"
#include "core/modi_tree.hpp"

namespace morvane::modi {

// Every cell priced in one pass, with the wrapping potentials (the low 32 bits of the
// tree's). Used when some reduced cost may wrap, and on blocks without a column copy.
class FullPricing {
 public:
  bool find_entering(const ModiCosts& costs, const SpanningTree& tree, Cell& entering);

 private:
  Potentials u_, v_;  // wrapping potentials
};

// Pricing kept up to date from pivot to pivot, used while no reduced cost wraps
// (SpanningTree::reduced_costs_fit): the wrapping reduced costs are then the exact ones, and
// 32 bits hold them. It reads the costs' copies (ModiCosts::with_copy), of either width.
//
// Each row keeps a lower bound on its smallest reduced cost, and whether the bound is exact,
// with the first column holding it. The entering cell: take the row with the smallest
// bound, the first among equals; if its bound is not exact, recompute the row and look
// again; if it is, that row holds the first most negative cell in row-major order (every
// other row's reduced costs are at least its bound, and a row before it has a larger one).
//
// A pivot cuts the tree into the side of the entering row (T1) and the side of the entering
// column (T2), and moves one of them (SpanningTree::moved). Reduced costs rise by |d| on the
// cells (T1 row, T2 column), fall by |d| on the cells (T2 row, T1 column), and stay as they
// were elsewhere (d: the entering cell's reduced cost), whichever side moved. The pricing
// follows in one of two ways, the one that reads fewer cells (after_pivot):
//   - T1's columns priced afresh for every row (a column pass over the column-major costs),
//     after raising each T1 row's bound by |d|: every row stays as exact as it was;
//   - or no pass: a T2 row whose smallest value lies on a T1 column stays exact at that
//     value less |d|, any other T2 row has its bound lowered by |d|, and a T1 row whose
//     smallest value lies on a T2 column keeps its bound; those are no longer exact and are
//     recomputed when they come first.
// What a pivot costs: |d| is the most negative reduced cost, as large as the spread of the
// rows' minima, and each side holds a sizeable share of the rows and columns on large
// problems, so a pivot re-examines a share of the block (T1's columns, or the rows
// recomputed when they come first), not O(m + n) cells; both loops are vectorised.
class IncrementalPricing {
 public:
  bool active() const { return active_; }
  void stop() { active_ = false; }
  // A column copy must be kept (ModiCosts::column_copy).
  void start(const ModiCosts& costs, const SpanningTree& tree);
  bool find_entering(const ModiCosts& costs, Cell& entering);
  // After SpanningTree::pivot, with the entering cell's reduced cost before it.
  void after_pivot(const ModiCosts& costs, const SpanningTree& tree, std::int64_t reduced);

 private:
  void refresh_row(const ModiCosts& costs, std::size_t i);
  void price_columns(const ModiCosts& costs, std::uint8_t side);
  void refresh_block(std::size_t block);
  // The row potential the pricing loops read: the copies' base (CostCopy::base) is taken off
  // it, so that (cost - base) - (u + v) is cost - (u + v).
  Value row_potential(std::int64_t u) const {
    return wrap_sub(static_cast<Value>(static_cast<std::uint32_t>(u)), base_);
  }

  bool active_ = false;  // the members below hold for the current tree
  std::size_t m_ = 0;
  std::size_t n_ = 0;
  Value base_ = 0;                             // the copies' base
  std::vector<Value> u_, v_;                   // the tree's potentials, wrapping (u_ less base_)
  std::vector<Value> row_low_;                 // lower bound on the row's smallest reduced cost
  std::vector<std::uint32_t> row_low_column_;  // first column holding it, when exact
  std::vector<std::uint8_t> row_exact_;
  // Each block of kPricingBlock rows' smallest bound, so that the first row with the smallest
  // bound is found without scanning every row after each recomputed row.
  std::vector<Value> block_low_;
  std::vector<std::uint8_t> node_moved_;  // scratch of one pivot
  // Scratch of one pivot: the priced columns' potentials and indices.
  std::vector<Value> column_values_;
  std::vector<std::uint32_t> column_indices_;
};

// The pricing of the tree route. The choice is made here: the kept pricing while the block
// has a column copy and no reduced cost over the tree can wrap, a full pass otherwise; the
// kept pricing starts at the first step that can keep it and stops at the first that cannot.
class TreePricing {
 public:
  // Whether the pricing is kept from the last pivot: the next step then looks at the rows'
  // bounds (and the rows recomputed), not at every cell.
  bool kept() const { return incremental_ && incremental_->active(); }
  // The entering cell over the tree; false when none enters.
  bool find_entering(const ModiCosts& costs, SpanningTree& tree, Cell& entering);
  // After SpanningTree::pivot, with the entering cell's reduced cost before it.
  void after_pivot(const ModiCosts& costs, SpanningTree& tree, std::int64_t reduced);
  // The tree is gone (or about to be rebuilt): nothing kept holds for the next one.
  void forget() {
    if (incremental_) incremental_->stop();
  }

 private:
  static bool can_keep(const ModiCosts& costs, SpanningTree& tree) {
    return costs.column_copy() != ColumnCopy::kNone && tree.reduced_costs_fit(costs);
  }

  FullPricing full_;
  // Made at first use: a run that prices in full never needs it.
  std::optional<IncrementalPricing> incremental_;
};

}  // namespace morvane::modi
