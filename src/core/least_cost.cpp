// Least Cost Method.
//
// Each step ships q = min(remaining supply, remaining demand) through the cheapest eligible
// cell, a cell being eligible while its row and its column are both open (remaining > 0).
// Tie rules of the selection:
// - real cells first: the dummy source row or dummy destination column (the line that
//   balancing appended) is searched only when no real cell is eligible;
// - within a search the cheapest cell wins, and among equal costs the first in row-major order
//   (a later cell replaces the kept one only when strictly cheaper);
// - the search starts from 2147483647 and keeps only strictly cheaper cells, so a cell costing
//   exactly 2147483647 is never selected.
// Before every step the remaining supply and demand are summed (wrapping); the loop ends when
// either sum is <= 0 or when nothing can be selected. The final check then fails unless both
// sums are 0.
//
// Fast route (the cost matrix covers the balanced m x n block, so no read can fail): the real
// cells, and apart from them the dummy cells, are sorted once by (cost, row-major index),
// leaving out cells that cost 2147483647. What it relies on:
// - an open line only changes by shipping q > 0 with q no larger than its remaining amount,
//   and a closed line never ships, so lines only ever close: a cell found ineligible stays
//   ineligible, and a cursor can walk each sorted list forward for good;
// - the first eligible cell at or after the cursor is then the cheapest eligible cell and,
//   among equal costs, the first in row-major order: the cell the plain scan keeps;
// - the eligible real cells only ever shrink, so once the real list is used up the real search
//   finds nothing for the rest of the call and the dummy list takes over;
// - wrapping addition does not depend on order, so running sums lowered by q at each shipment
//   equal the sums recomputed before each step.
//
// Literal route (a ragged or short cost matrix, or cell numbers beyond 32 bits): the
// plain rescans with checked reads, so a missing cost fails at exactly the read that the scan
// order makes.
#include <cstdint>
#include <vector>

#include "core/constructive.hpp"
#include "core/sorted_cells.hpp"

namespace morvane {
namespace {

bool is_dummy(const Shipments& frame, std::size_t i, std::size_t j) noexcept {
  return (frame.dummy.source && i == frame.m - 1) || (frame.dummy.destination && j == frame.n - 1);
}

// One search of the plain selection over the real cells (dummy_pass false) or the dummy cells
// (true), in row-major order, reading the cost of a cell only once it is eligible.
template <class Reads>
bool scan_pass(const Shipments& frame, const Reads& cost_of, bool dummy_pass, Cell& best) {
  Value best_cost = kValueMax;
  bool found = false;
  for (std::size_t i = 0; i < frame.m; ++i) {
    if (frame.supply[i] <= 0) continue;  // no cell of this row is eligible, and none is read
    for (std::size_t j = 0; j < frame.n; ++j) {
      if (is_dummy(frame, i, j) != dummy_pass || frame.demand[j] <= 0) continue;
      const Value cost = cost_of(i, j);
      if (cost < best_cost) {
        best_cost = cost;
        best = Cell{i, j};
        found = true;
      }
    }
  }
  return found;
}

template <class Reads>
void literal_route(Shipments& frame, const Reads& cost_of, const CancelCheck& cancel) {
  while (frame.open()) {
    cancel.after(frame.m * frame.n);
    Cell cell;
    if (!scan_pass(frame, cost_of, false, cell) && !scan_pass(frame, cost_of, true, cell)) break;
    frame.ship(cell, cost_of(cell.row, cell.column));
  }
}

void sorted_route(Shipments& frame, const CancelCheck& cancel) {
  const std::size_t m = frame.m;
  const std::size_t n = frame.n;
  const Matrix& costs = frame.costs;
  const Vector& supply = frame.supply;
  const Vector& demand = frame.demand;
  const CellNumbering numbering(n);

  // Real cells, and apart from them dummy cells, in (cost, row-major) order. Cells costing
  // 2147483647 are left out: no search keeps them.
  const std::size_t real_rows = frame.dummy.source ? m - 1 : m;
  const std::size_t real_columns = frame.dummy.destination ? n - 1 : n;
  auto visit_cell = [&](auto& visit, Value cost, std::size_t i, std::size_t j) {
    if (cost != kValueMax) visit(cost, static_cast<std::uint32_t>(numbering.number(i, j)));
  };
  auto real_cells = [&](auto visit) {
    for (std::size_t i = 0; i < real_rows; ++i) {
      cancel();  // a pass over a large matrix takes a while
      const Value* row = costs.row_data(i);
      for (std::size_t j = 0; j < real_columns; ++j) visit_cell(visit, row[j], i, j);
    }
  };
  // The dummy line is the last row or the last column; either way its cells in row-major order.
  auto dummy_cells = [&](auto visit) {
    if (frame.dummy.source)
      for (std::size_t j = 0; j < n; ++j) visit_cell(visit, costs.row_data(m - 1)[j], m - 1, j);
    if (frame.dummy.destination)
      for (std::size_t i = 0; i < m; ++i) visit_cell(visit, costs.row_data(i)[n - 1], i, n - 1);
  };
  SortScratch scratch;
  const ScratchVector<std::uint32_t> real = order_by_cost(real_cells, scratch);
  const ScratchVector<std::uint32_t> dummies = order_by_cost(dummy_cells, scratch);

  // Cursors: every cell before one is ineligible and stays so (lines only close).
  std::size_t real_at = 0;
  std::size_t dummy_at = 0;
  auto next_eligible = [&](const ScratchVector<std::uint32_t>& list, std::size_t& at) {
    for (; at < list.size(); ++at) {
      const std::uint32_t number = list[at];
      if (supply[numbering.row(number)] > 0 && demand[numbering.column(number)] > 0) return true;
    }
    return false;
  };

  while (frame.open()) {
    cancel();
    std::uint32_t chosen = 0;
    if (next_eligible(real, real_at))
      chosen = real[real_at];
    else if (next_eligible(dummies, dummy_at))
      chosen = dummies[dummy_at];
    else
      break;
    const std::size_t r = numbering.row(chosen);
    const std::size_t c = numbering.column(chosen);
    frame.ship(Cell{r, c}, costs.row_data(r)[c]);
  }
}

}  // namespace

Outcome least_cost_method(Problem problem, const CancelCheck& cancel) {
  Shipments frame(problem, footprint::kLeastCostCell);
  if (frame.fast_route())
    sorted_route(frame, cancel);
  else
    frame.with_reads([&](const auto& reads) { literal_route(frame, reads, cancel); });
  return std::move(frame).finish(kLeastCostFailure);
}

}  // namespace morvane
