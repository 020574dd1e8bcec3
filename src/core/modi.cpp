// MODI optimisation (modified distribution, u-v potentials).
//
// The method, in its plain form:
//   pad        the given allocation gets as many rows as the cost matrix and every row at
//              least as many entries as cost row 0 (zeros appended; nothing is cut);
//   basis      the cells of the m x n block holding a positive quantity, topped up to
//              m + n - 1 with the first non-basic cells in row-major order;
//   potentials u[0] = 0, then up to m + n row-major sweeps over the basic cells; a basic
//              cell with exactly one end set sets the other (v[j] = cost - u[i] or
//              u[i] = cost - v[j]); a sweep that sets nothing ends them; unset ends get 0;
//   entering   the non-basic cell with the most negative cost - (u + v), strictly below 0,
//              the first in row-major order among equals;
//   loop       a last-in-first-out depth-first search from the entering cell, first along
//              its row, then alternating column and row moves over the basic cells (and
//              the entering cell itself from path length 2 on), candidates pushed in
//              ascending index order; the first popped path of length >= 4 that ends in
//              the entering column but not in the entering row is the loop;
//   theta      the smallest quantity on the minus corners (odd positions), starting from
//              2147483647 and replaced only when strictly smaller, so the first minus corner
//              in loop order holding it leaves, and none leaves when no corner is below the
//              start value;
//   shift      + theta on the even corners, - theta on the odd ones; the entering cell
//              becomes basic, then the leaving cell (if any) non-basic.
// The iterations end when no cell enters or no loop is found; the result is the whole
// allocation and its total over the m x n block. All 32-bit arithmetic wraps.
//
// Where it runs, top-down: this file is the outline (pad, starting quantities, iterate,
// total); the ending rules (modi_ending.hpp) run the iterations and make every call end
// without changing the result of any call that ends in the plain form; a run (modi_run.hpp)
// keeps the costs (modi_costs.hpp) and the allocation block with its basis (modi_state.hpp),
// and takes one iteration at a time (ModiRun::step), on one of two routes:
//   - the spanning-tree route (modi_tree.hpp, modi_pricing.hpp) when the costs cover the
//     m x n block and the basis is a spanning tree: the same potentials, entering cell and
//     loop as the plain form, found without sweeps or search;
//   - the literal route (modi_literal.hpp) otherwise.
// The tuning constants of all of them are in modi_tuning.hpp.
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/assert.hpp"
#include "core/memory.hpp"
#include "core/methods.hpp"
#include "core/modi_costs.hpp"
#include "core/modi_ending.hpp"

namespace morvane {

Outcome modi_optimization(Problem problem, AllocationMatrix allocation, const CancelCheck& cancel) {
  balance_problem(problem.supply, problem.demand, problem.costs);
  const Matrix& costs = problem.costs;
  const std::size_t m = problem.supply.size();
  const std::size_t n = problem.demand.size();

  // pad_allocation: cost row 0 sets the width.
  const std::size_t width = checked(costs, 0).size();
  while (allocation.size() < costs.size()) allocation.emplace_back(width, 0);
  allocation.pad_rows(width);

  if (m == 0) throw_out_of_bounds(0, 0);  // u[0] of compute_potentials
  if (n == 0) return SolveResult{0, std::move(allocation)};
  // The quantities of the block, read in row-major order as the starting basis reads
  // them (a missing allocation row or entry fails here).
  Footprint().cells(m, n, footprint::kModiCell).ensure_fits();
  modi::Quantities quantities(m * n);
  for (std::size_t i = 0; i < m; ++i) {
    const std::span<const Value> row = checked(allocation, i);
    if (row.size() >= n)
      std::copy_n(row.begin(), n, quantities.begin() + static_cast<std::ptrdiff_t>(i * n));
    else
      for (std::size_t j = 0; j < n; ++j) quantities[i * n + j] = checked(row, j);
  }
  const modi::ModiCosts block_costs(costs, m, n);
  quantities = modi::run_iterations(block_costs, m, n, std::move(quantities), cancel);
  for (std::size_t i = 0; i < m; ++i)
    std::copy_n(quantities.begin() + static_cast<std::ptrdiff_t>(i * n), n, allocation[i].begin());
  // The total over the block; with flat costs no read can fail, so it is summed from the
  // quantities and the flat costs (wrapping addition does not depend on the order).
  if (!block_costs.is_flat())
    return SolveResult{total_cost(allocation, costs, m, n), std::move(allocation)};
  Value total = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const Value* cost = block_costs.row(i);
    const Value* quantity = quantities.data() + i * n;
    for (std::size_t j = 0; j < n; ++j) total = wrap_add(total, wrap_mul(quantity[j], cost[j]));
  }
  return SolveResult{total, std::move(allocation)};
}

}  // namespace morvane
