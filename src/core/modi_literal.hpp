// The literal route of MODI, for bases that are not spanning trees (degenerate starts,
// extra cells, cycles) and for costs that do not cover the m x n block: the plain sweeps,
// pricing and depth-first search, walked over the per-row and per-column lists of basic
// cells in index order.
//
// The search extends each (cell, parity of path length) at most once from path length 2
// on, so that it always ends. From length 2 on the subtree below a state depends only on
// its cell and parity (the entering cell is a candidate from length 2 on; a cell at length
// 2 or 3 can never pass the closing test, so that test depends on the cell alone). In a
// last-in-first-out search a second state with a pair already extended is either below the
// first (then the plain search circles for ever) or comes after the first one's subtree was
// searched to the end without closing (then its own subtree would not close either). So
// every search that ends in the plain form finds the same loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/modi_cells.hpp"
#include "core/modi_costs.hpp"
#include "core/modi_state.hpp"

namespace morvane::modi {

class LiteralRoute {
 public:
  // u[0] = 0, then up to m + n row-major sweeps over the basic cells; a basic cell with
  // exactly one end set sets the other; a sweep that sets nothing ends them; unset ends
  // get 0. Returns the number of basic cells visited.
  std::uint64_t compute_potentials(const ModiState& state, const ModiCosts& costs, Potentials& u,
                                   Potentials& v);

  // The non-basic cell with the most negative reduced cost, the first in row-major order
  // among equals. With checked costs the non-basic cells are read one by one in row-major
  // order, so a missing cost fails where it would.
  bool find_entering_cell(const ModiState& state, const ModiCosts& costs, const Potentials& u,
                          const Potentials& v, Cell& entering) const;

  // The depth-first search; false when no loop closes.
  bool find_loop(const ModiState& state, Cell entering, Loop& loop);
  // The basic cells the last search looked at.
  std::uint64_t searched() const { return searched_; }

 private:
  struct SearchNode {
    std::size_t row;
    std::size_t col;
    std::size_t parent;  // index in nodes_, kNone for the entering cell
    std::size_t length;  // path length from the entering cell to this cell, both included
  };
  // An extended state and the candidates it has still to hand out: the basic cells of its
  // line at positions 1..cursor (1-based), and the entering cell while `with_entering`;
  // `closing_at` is the position of the one candidate that would close the loop (0: none),
  // and `all_close` says that every candidate in the line does.
  struct Frame {
    std::size_t node;
    std::size_t cursor;
    bool with_entering;
    std::size_t closing_at;
    bool all_close;
  };

  using LineFlags = SmallVector<std::uint8_t, kSmallLines>;
  using LineStamps = SmallVector<std::uint32_t, kSmallLines>;
  using LinePositions = SmallVector<std::size_t, kSmallLines>;
  using Links = SmallVector<std::uint32_t, kSmallCells + kSmallLines>;

  LineFlags row_set_, column_set_;              // potentials set in the sweeps
  SmallVector<SearchNode, kSmallCells> nodes_;  // every state extended in one search
  SmallVector<Frame, kSmallLines> frames_;      // the extended states on the path
  // Marks of (cell, even) per row and (cell, odd) per column, as links over each line's
  // positions (see find_loop), each line's block set up anew when a search first uses it.
  Links row_links_, col_links_;
  LinePositions row_base_, col_base_;  // where each line's block starts
  LineStamps row_stamp_, col_stamp_;   // the last search that set the block up
  LinePositions close_at_;             // per row: the position of the entering column
  LineStamps close_stamp_;             // the last search that found it
  std::uint32_t search_ = 0;           // number of the current search
  std::uint64_t searched_ = 0;         // cells looked at by the last search
};

}  // namespace morvane::modi
