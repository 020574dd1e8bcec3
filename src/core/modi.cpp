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
// Where it runs. A run keeps its state (costs, allocation block, basis: modi_state.hpp) and
// takes one iteration at a time (ModiRun::step below), on one of two routes:
//   - the spanning-tree route (modi_tree.hpp, modi_pricing.hpp) when the costs cover the
//     m x n block and the basis is a spanning tree: the same potentials, entering cell and
//     loop as the plain form, found without sweeps or search;
//   - the literal route (modi_literal.hpp) otherwise.
// The ending rules (modi_ending.hpp) run the iterations and make every call end without
// changing the result of any call that ends in the plain form.
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/assert.hpp"
#include "core/memory.hpp"
#include "core/methods.hpp"
#include "core/modi_ending.hpp"
#include "core/modi_run.hpp"
#include "core/modi_state.hpp"

namespace morvane {
namespace modi {

ModiRun::ModiRun(const ModiCosts* costs, std::size_t m, std::size_t n, Quantities quantities)
    : costs_(costs), state_(m, n, std::move(quantities)) {}

// The tree route applies when the costs cover the block and the basis is a spanning tree:
// the tree kept from the last pivot, or one built afresh.
bool ModiRun::tree_route_applies() {
  if (!costs_->is_flat() || state_.basic_count() != state_.rows() + state_.cols() - 1) {
    tree_.invalidate();
    stop_pricing();
    return false;
  }
  return tree_.valid() || tree_.build(state_, *costs_);
}

// Incremental pricing while no reduced cost wraps; a full pass otherwise, and for small
// blocks, where a full pass costs less than keeping the incremental pricing.
bool ModiRun::price_on_tree(Cell& entering) {
  if (!costs_->has_columns() || !tree_.reduced_costs_fit(*costs_)) {
    stop_pricing();
    return full_pricing_.find_entering(*costs_, tree_, entering);
  }
  if (!pricing_active()) {
    if (!incremental_pricing_) incremental_pricing_.emplace();
    incremental_pricing_->start(*costs_, tree_);
  }
  const bool found = incremental_pricing_->find_entering(*costs_, entering);
#ifndef NDEBUG
  // Small problems: the incremental answer is the full pass's.
  if (state_.rows() * state_.cols() <= 40000) {
    Cell full{kNone, kNone};
    const bool full_found = full_pricing_.find_entering(*costs_, tree_, full);
    MORVANE_ASSERT(found == full_found &&
                   (!found || (full.row == entering.row && full.col == entering.col)));
  }
#endif
  return found;
}

StepKind ModiRun::step() {
  Cell entering{};
  const std::uint64_t lines = state_.rows() + state_.cols();
  const std::uint64_t cells = static_cast<std::uint64_t>(state_.rows()) * state_.cols();
  on_tree_ = tree_route_applies();
  if (on_tree_) {
    // The tree's upkeep, and a pass over every cell unless the pricing is kept.
    work_ = 2 * lines + (pricing_active() ? state_.rows() : cells);
    if (!price_on_tree(entering)) return StepKind::kEnded;  // no cell enters
    tree_.find_loop(entering, loop_);
    work_ += loop_.size();
    return pivot(entering, true);
  }
  LiteralRoute& literal = literal_ ? *literal_ : literal_.emplace();
  work_ = lines + literal.compute_potentials(state_, *costs_, u_, v_) + cells;
  if (!literal.find_entering_cell(state_, *costs_, u_, v_, entering)) return StepKind::kEnded;
  const bool found = literal.find_loop(state_, entering, loop_);
  work_ += 2 * literal.searched();  // a search step costs about two cells of a sweep
  if (!found) return StepKind::kEnded;
  work_ += loop_.size();
  return pivot(entering, false);
}

// theta and the leaving cell, the shift, the basis update; on the tree route the tree and
// the pricing follow the pivot (a step in which no cell leaves ends the tree: the basis
// then holds m + n cells).
StepKind ModiRun::pivot(Cell entering, bool on_tree) {
  const std::int64_t reduced = on_tree ? tree_.reduced_cost(*costs_, entering) : 0;
  const auto [theta, leaving] = state_.shift_along(loop_);
  theta_ = theta;
  leaving_ = leaving;
  state_.update_basis(entering, leaving == kNone ? nullptr : &loop_[leaving]);
  if (!on_tree || leaving == kNone) {
    tree_.invalidate();
    stop_pricing();
    return StepKind::kMoved;
  }
  tree_.pivot(state_, entering, leaving, loop_, reduced);
  if (pricing_active()) {
    if (tree_.reduced_costs_fit(*costs_))
      incremental_pricing_->after_pivot(*costs_, tree_, reduced);
    else
      incremental_pricing_->stop();
  }
  tree_.check(state_, *costs_);
  return StepKind::kMoved;
}

// The basis stays as it is, and with it the tree, its potentials and the pricing.
void ModiRun::apply_drift(const Drift& drift, std::uint64_t s) { state_.apply_drift(drift, s); }

}  // namespace modi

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
