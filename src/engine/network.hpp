// The transportation network the engine solves, in the engine's own buffers.
//
// Nodes: the m sources are 0..m-1, the n destinations m..m+n-1, and the artificial root of the
// starting tree is m+n. Real arcs go from a source to a destination, each with a capacity when
// the caller bounds some route (kNoLimit where it does not); each node also has one artificial
// arc to or from the root, never bounded (see spanning_tree.hpp).
//
// Arcs are grouped by destination: the pricing scans one destination's arcs at a time, its
// potential held fixed, which measured far fewer pivots than grouping by source on degenerate
// problems (an i*j assignment: 35 000 pivots instead of 361 000) and no more elsewhere.
// Dense costs need no arc arrays: the arc of cell (i, j) is j*m + i, the costs are held
// transposed. Sparse routes (a SciPy matrix, or a dense matrix with few routes) are held
// by source instead, as CSR rows: arc e of source i (row_start[i] <= e < row_start[i+1]) goes
// to destination column[e]. With a long run of arcs into one destination (a dummy column
// reaching every source) grouping by destination measured ten times slower there.
//
// Costs are stored in 32 bits when they fit, which halves the memory the pricing loop streams
// through; potentials and reduced costs are 64-bit (the bound is in network.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/memory.hpp"
#include "core/problem.hpp"

namespace morvane::engine {

using Node = std::int32_t;
using Arc = std::int64_t;
using Quantity = std::int64_t;

// The data does not satisfy the engine's preconditions (negative quantity, unequal sums, a
// bound exceeded, a column out of range). The shell raises ValueError with the message.
struct InvalidInput {
  std::string message;
};

// The caller's lines a problem keeps: lines without supply or demand are left out of the
// solved problem (they can carry nothing, and with many of them the simplex made one degenerate
// pivot after another: one source holding all the supply took 36 times ot.emd's time; on a
// balanced 50 000^2 sparse network with a third of its sources empty, leaving them out took
// 15-25 % off the CPU time). Their potentials are filled in afterwards from their own cells
// (routes, for sparse input), copied here from the caller's arrays when they are read (the
// engine runs without the interpreter lock and reads nothing of the caller's after that).
struct KeptLines {
  std::vector<Node> rows, cols;  // the caller's indices of the kept lines, in order
  std::size_t m = 0, n = 0;      // the caller's shape (0 when every line is kept)
  // The lines left out, each with its cells in the caller's order: a row's n costs, a
  // column's m; whether each cell is a route (empty when every cell is one).
  std::vector<Node> left_rows, left_cols;
  std::vector<std::int64_t> left_row_costs, left_col_costs;
  std::vector<std::uint8_t> left_row_routes, left_col_routes;
  // Sparse input: the left-out lines' routes instead of their cells, as lists (the k-th left-out
  // row's routes at left_row_start[k] .. left_row_start[k+1] of left_row_costs, the other
  // line of each in left_row_other; the same for columns). A row keeps its routes to kept
  // columns only: its routes to left-out columns are among those columns' own.
  bool sparse = false;
  std::vector<std::size_t> left_row_start, left_col_start;
  std::vector<Node> left_row_other, left_col_other;
  bool active() const noexcept { return m != 0; }
};

// The cost a forbidden dense cell holds. Every potential is below 2 (C + 1) N in magnitude
// (network.cpp), so a reduced cost kForbidden + pi[s] - pi[t] exceeds kForbidden - 4 (C + 1) N
// and stays below kForbidden + 4 (C + 1) N. 64-bit: 2^62, positive and below 2^63 as
// (C + 1) (N + 2) <= 2^60. 32-bit storage holds forbidden cells only when
// 4 (C + 1) (N + 2) < 2^31 (masked_fits_32 in network.cpp), which the same two bounds need
// of INT32_MAX.
template <class Cost>
constexpr Cost forbidden_cost() {
  if constexpr (sizeof(Cost) == 4)
    return INT32_MAX;
  else
    return Cost{1} << 62;
}

template <class Cost>
struct Network {
  Node m = 0;
  Node n = 0;
  bool dense = true;
  Arc arcs = 0;                          // real arcs
  ScratchVector<Cost> cost;              // per real arc (dense: n*m by destination)
  std::vector<Arc> row_start;            // sparse only: m+1 offsets
  ScratchVector<std::int32_t> column;    // sparse only: the destination of each arc
  ScratchVector<Arc> entry;              // sparse input only: the caller's entry of each arc
  std::vector<Quantity> supply, demand;  // m and n
  Cost max_abs_cost = 0;
  // Per real arc, in the layout of `cost`: its capacity (kNoLimit: none). Empty when no route
  // is bounded, which is the plain (unbounded) simplex; a route of capacity 0 is no route.
  ScratchVector<Quantity> cap;
  static constexpr Quantity kNoLimit = INT64_MAX;
  bool bounded() const noexcept { return !cap.empty(); }
  // Dense with forbidden cells: those hold kForbidden (below), whose reduced cost is positive
  // under any potentials the engine reaches, so they never enter and never carry flow.
  bool forbidden_cells = false;
  static constexpr Cost kForbidden = forbidden_cost<Cost>();
  // The caller's problem transposed: its destinations are the sources here (see
  // make_dense_network for when), so the caller's u is v here and the reverse.
  bool transposed = false;
  // Destinations that hang from the tree by one arc are kept out of the tree's thread (see
  // spanning_tree.hpp): chosen when destinations far outnumber sources.
  bool leaves = false;

  Node nodes() const noexcept { return m + n; }
  KeptLines lines;  // active when lines without quantity were left out

  // Where the flow of arc e from source i to destination j goes in the caller's output: the
  // cell for dense input (masked or not), the entry for sparse input.
  Arc output_index(Arc e, Node i, Node j) const noexcept {
    if (!entry.empty()) return entry[e];
    const Node row = transposed ? j : i, col = transposed ? i : j;
    if (lines.active()) return Arc{lines.rows[row]} * static_cast<Arc>(lines.n) + lines.cols[col];
    return Arc{row} * (transposed ? m : n) + col;
  }
};

using AnyNetwork = std::variant<Network<std::int32_t>, Network<std::int64_t>>;

// Whether the engine's 64-bit arithmetic fits for these data (the bound is in network.cpp).
bool limit_ok(std::uint64_t max_abs_cost, std::uint64_t m, std::uint64_t n,
              std::uint64_t total) noexcept;

// Builders: they validate and copy (called while the caller's arrays are pinned and the
// interpreter lock held). `allowed` may be null (every cell is a route). `capacity` may be null
// (no route bounded); otherwise one value per cell or entry, as the costs: -1 for no limit, a
// capacity >= 0 otherwise (0: no route). Capacities of at least the total supply bound nothing
// and are held as no limit, so a problem they do not bound is solved by the plain simplex.
// Throw InvalidInput, or std::bad_alloc when the buffers cannot fit in memory; a large dense
// matrix polls the cancellation check as it is read.
AnyNetwork make_dense_network(std::size_t m, std::size_t n, const std::int64_t* supply,
                              const std::int64_t* demand, const std::int64_t* costs,
                              const bool* allowed, const std::int64_t* capacity,
                              const CancelCheck& cancel);
AnyNetwork make_sparse_network(std::size_t m, std::size_t n, const std::int64_t* supply,
                               const std::int64_t* demand, const std::int64_t* indptr,
                               std::size_t nnz, const std::int64_t* indices,
                               const std::int64_t* costs, const std::int64_t* capacity);

}  // namespace morvane::engine
