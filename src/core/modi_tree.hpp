// The spanning-tree basis of MODI.
//
// When the basis is a spanning tree of the m + n rows and columns (m + n - 1 cells, all
// connected to row 0):
//   - the literal sweeps set each row and column from its parent in the tree rooted at
//     row 0 (no other neighbour can be set before it), with the same wrapping formula, so
//     the potentials are the tree's: u[0] = 0 and u[i] + v[j] = cost(i, j) on every basic
//     cell, modulo 2^32. They are kept here exactly, in 64 bits (an alternating sum of at
//     most m + n - 1 costs cannot overflow); their low 32 bits are the wrapping potentials,
//     since wrapping is arithmetic modulo 2^32;
//   - every basic cell then has reduced cost exactly 0, so it can never enter (0 is not
//     below 0);
//   - the literal search never steps back along the cell it came by, so in the tree plus
//     the entering cell the only path that can close is the tree path from the entering
//     row to the entering column: the loop is that path, entering cell first, then the
//     basic cell in the entering row.
//
// The tree is kept rooted at row 0 between pivots: each node's parent and depth, which is
// all the loop needs. A pivot cuts the subtree below the leaving cell, shifts its potentials
// by one constant so that the entering cell gets reduced cost 0 (the rest of the tree keeps
// its potentials, row 0 included), and hangs it, re-rooted at its end of the entering cell,
// below the other end. One walk over the moved subtree's basic cells does all of that; the
// rest of the tree is not touched. (A preorder thread and subtree sizes, as network simplex
// codes keep, would find the subtree without the walk, but keeping them up to date costs
// more than the walk: the potentials and depths of the whole subtree change anyway.)
//
// Nodes: row r is node r, column c is node m + c.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/modi_cells.hpp"
#include "core/modi_costs.hpp"
#include "core/modi_state.hpp"

namespace morvane::modi {

class SpanningTree {
 public:
  bool valid() const { return valid_; }
  void invalidate() { valid_ = false; }

  // Builds the tree and its potentials from the basis by one depth-first traversal from
  // row 0; false (and not valid) when the basis is not a spanning tree.
  bool build(const ModiState& state, const ModiCosts& costs);

  using ExactPotentials = SmallVector<std::int64_t, kSmallLines>;
  using Nodes = SmallVector<std::size_t, kSmallLines>;
  const ExactPotentials& row_potentials() const { return u_; }
  const ExactPotentials& column_potentials() const { return v_; }
  std::int64_t reduced_cost(const ModiCosts& costs, Cell cell) const {
    return costs.at(cell.row, cell.col) - u_[cell.row] - v_[cell.col];
  }

  // True when every reduced cost over this tree, cost - (u + v) exactly, lies within 32
  // bits: then the wrapping reduced costs are the exact ones. Decided from bounds on the
  // potentials that pivots loosen and that are made exact again when they no longer do.
  bool reduced_costs_fit(const ModiCosts& costs);

  // The loop: the entering cell, then the tree path from the entering row to the entering
  // column (through their lowest common ancestor), as cells.
  void find_loop(Cell entering, Loop& loop);

  // The pivot, after the basis update, for the last loop found: the basic cell at
  // `leaving_position` in it has left, the entering cell (reduced cost `reduced`) joined.
  void pivot(const ModiState& state, Cell entering, std::size_t leaving_position, const Loop& loop,
             std::int64_t reduced);

  // What the last pivot moved: the nodes of the subtree it cut off, and whether they hold
  // the entering row (then their rows' potentials fell by |reduced| and their columns'
  // rose) or the entering column (the other way round).
  const Nodes& moved() const { return moved_; }
  bool moved_holds_row() const { return moved_holds_row_; }

  // Debug builds: checks the tree against the basis, and reduced cost 0 on basic cells.
  void check(const ModiState& state, const ModiCosts& costs) const;

 private:
  void hang(const ModiState& state, std::size_t top, std::size_t below, std::int64_t row_shift);
  void bound_potentials();

  bool valid_ = false;
  std::size_t m_ = 0;
  ExactPotentials u_, v_;  // exact potentials, u_[0] = 0
  // Bounds on them: below the smallest and above the largest (exact after bound_potentials).
  std::int64_t u_low_ = 0, u_high_ = 0, v_low_ = 0, v_high_ = 0;
  struct Node {
    std::size_t parent;  // kNone for row 0, the root
    std::size_t depth;
  };
  SmallVector<Node, kSmallLines> nodes_;
  // Scratch.
  std::size_t lca_position_ = 0;  // position in the last loop's path of the common ancestor
  Nodes down_;                    // path from the entering column towards it
  Nodes moved_;
  Nodes stack_;
  bool moved_holds_row_ = false;
};

}  // namespace morvane::modi
