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

// Every cell priced in one pass.
class FullPricing {
 public:
  bool find_entering(const ModiCosts& costs, const std::vector<Value>& u,
                     const std::vector<Value>& v, Cell& entering) const;
};

// Pricing kept up to date from pivot to pivot, used while no reduced cost can wrap
// (ModiCosts::no_wrap): then the wrapping reduced costs equal the exact ones, which are the
// same for every normalisation of the tree's potentials (u[i] + v[j] is fixed by the tree
// path from row i to column j). So the potentials are kept exactly in 64 bits, normalised
// as is convenient, and each row keeps the smallest cost - v[j] over its cells with the
// first column holding it; the row's smallest reduced cost is that minus u[i]. After a
// pivot the two sides of the leaving cell move apart by the entering cell's reduced cost:
// one side's potentials shift (the side with fewer columns) and only the row minima over
// the shifted columns change.
class IncrementalPricing {
 public:
  bool active() const { return active_; }
  void stop() { active_ = false; }
  // Starts from the potentials of the current tree.
  void start(const ModiCosts& costs, const std::vector<Value>& u, const std::vector<Value>& v);
  // The first row-major cell with the smallest negative reduced cost: the first row whose
  // smallest value is strictly below all earlier rows', at its first column holding it.
  bool find_entering(Cell& entering);
  // After the quantities of a pivot moved, before the basis changes: the tree is the one
  // the entering cell was priced over, `leaving` the basic cell that leaves it.
  void after_pivot(const ModiCosts& costs, const ModiState& state, const SpanningTree& tree,
                   Cell entering, Cell leaving);

 private:
  void refresh_row(const ModiCosts& costs, std::size_t i);

  bool active_ = false;  // the members below hold for the current tree
  std::size_t m_ = 0;
  std::size_t n_ = 0;
  std::int64_t entering_reduced_ = 0;           // reduced cost of the last entering cell
  std::vector<std::int64_t> row_potential_;     // exact u
  std::vector<std::int64_t> column_potential_;  // exact v
  std::vector<std::int64_t> row_low_;           // smallest cost - v[j] over the row
  std::vector<std::size_t> row_low_column_;     // first column holding it
  // Scratch of one pivot.
  std::vector<std::size_t> side_;  // nodes of the cut subtree
  std::vector<std::size_t> shifted_rows_, shifted_columns_;
  std::vector<std::uint8_t> column_shifted_, node_in_side_;
};

}  // namespace morvane::modi
