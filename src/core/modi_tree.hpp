// The spanning-tree basis of MODI.
//
// When the basis is a spanning tree of the m + n rows and columns (m + n - 1 cells, all
// connected to row 0):
//   - the literal sweeps set each row and column from its parent in the tree rooted at
//     row 0 (no other neighbour can be set before it), with the same wrapping formula, so
//     one breadth-first traversal gives the same potentials;
//   - every basic cell then has u + v = cost exactly modulo 2^32, so its reduced cost is 0
//     and it can never enter (0 is not below 0);
//   - the literal search never steps back along the cell it came by, so in the tree plus
//     the entering cell the only path that can close is the tree path from the entering
//     row to the entering column: the loop is that path, entering cell first, then the
//     basic cell in the entering row.
// Nodes: row r is node r, column c is node m + c.
#pragma once

#include <cstddef>
#include <vector>

#include "core/modi_state.hpp"

namespace morvane::modi {

class SpanningTree {
 public:
  // Potentials by one breadth-first traversal from row 0; records each node's parent and
  // depth. False when the basic cells do not connect every row and column.
  bool compute_potentials(const ModiState& state, const ModiCosts& costs, std::vector<Value>& u,
                          std::vector<Value>& v);

  // The loop: the entering cell, then the tree path from the entering row to the entering
  // column (through their lowest common ancestor), as cells.
  void find_loop(Cell entering, std::vector<Cell>& loop);

  // The nodes of the subtree cut off by removing a basic cell: the side away from row 0.
  void cut_side(const ModiState& state, Cell cell, std::vector<std::size_t>& side) const;

 private:
  std::size_t m_ = 0;
  std::vector<std::size_t> parent_;  // kNone: not reached; row 0 is its own parent
  std::vector<std::size_t> depth_;
  std::vector<std::size_t> queue_;
  std::vector<std::size_t> up_;    // path from the entering row towards the common ancestor
  std::vector<std::size_t> down_;  // path from the entering column towards it
};

}  // namespace morvane::modi
