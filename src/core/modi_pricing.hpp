// Pricing over a spanning-tree basis: the entering cell, the non-basic cell with the most
// negative reduced cost cost - (u + v) (wrapping), strictly below 0, the first in row-major
// order among equals. Over a tree every basic cell has reduced cost exactly 0, so pricing
// may count basic cells as 0 instead of skipping them: only values below 0 can enter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/modi_state.hpp"
#include "core/modi_tree.hpp"

namespace morvane::modi {

// Every cell priced in one pass, with the wrapping potentials (the low 32 bits of the
// tree's). Used when some reduced cost may wrap.
class FullPricing {
 public:
  bool find_entering(const ModiCosts& costs, const SpanningTree& tree, Cell& entering);

 private:
  // Rows shorter than this are priced cell by cell, without the vectorised row pass.
  static constexpr std::size_t kShortRow = 16;
  Potentials u_, v_;  // wrapping potentials
};

// Pricing kept up to date from pivot to pivot, used while no reduced cost wraps
// (SpanningTree::reduced_costs_fit): the wrapping reduced costs are then the exact ones, and
// 32 bits hold them.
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
  void start(const ModiCosts& costs, const SpanningTree& tree);
  bool find_entering(const ModiCosts& costs, Cell& entering);
  // After SpanningTree::pivot, with the entering cell's reduced cost before it.
  void after_pivot(const ModiCosts& costs, const SpanningTree& tree, std::int64_t reduced);

 private:
  void refresh_row(const ModiCosts& costs, std::size_t i);
  void price_columns(const ModiCosts& costs, std::uint8_t side);
  void refresh_block(std::size_t block);
  // The row potential the pricing loops read: with the 16-bit costs (cost - lowest), the
  // lowest cost is taken off it, so that 16-bit cost - (u + v) is cost - (u + v).
  Value row_potential(std::int64_t u) const {
    return wrap_sub(static_cast<Value>(static_cast<std::uint32_t>(u)), base_);
  }

  // Rows in blocks of kBlock, each block's smallest bound kept, so that the first row with
  // the smallest bound is found without scanning every row after each recomputed row.
  static constexpr std::size_t kBlock = 64;

  bool active_ = false;  // the members below hold for the current tree
  std::size_t m_ = 0;
  std::size_t n_ = 0;
  bool narrow_ = false;                        // the 16-bit costs are read (ModiCosts::is_narrow)
  Value base_ = 0;                             // the lowest cost when narrow_, else 0
  std::vector<Value> u_, v_;                   // the tree's potentials, wrapping (u_ less base_)
  std::vector<Value> row_low_;                 // lower bound on the row's smallest reduced cost
  std::vector<std::uint32_t> row_low_column_;  // first column holding it, when exact
  std::vector<std::uint8_t> row_exact_;
  std::vector<Value> block_low_;          // smallest bound of each block of rows
  std::vector<std::uint8_t> node_moved_;  // scratch of one pivot
  // Scratch of one pivot: the moved columns' potentials, indices and costs.
  std::vector<Value> column_values_;
  std::vector<std::uint32_t> column_indices_;
  std::vector<const Value*> wide_columns_;
  std::vector<const std::uint16_t*> narrow_columns_;
};

}  // namespace morvane::modi
