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
#include <bit>
#include <cstdint>
#include <vector>

#include "core/methods.hpp"
#include "core/sorted_cells.hpp"

namespace morvane {
namespace {

struct DummyLines {
  bool source = false;       // row m - 1 is the dummy source
  bool destination = false;  // column n - 1 is the dummy destination

  bool holds(std::size_t i, std::size_t j, std::size_t m, std::size_t n) const noexcept {
    return (source && i == m - 1) || (destination && j == n - 1);
  }
};

struct Cell {
  std::size_t row;
  std::size_t column;
};

// Ships through (r, c): assigns q, adds cost x q, lowers both remaining amounts and the sums.
void ship(SolveResult& result, Vector& supply, Vector& demand, Value& supply_sum, Value& demand_sum,
          std::size_t r, std::size_t c, Value cost) {
  const Value q = supply[r] < demand[c] ? supply[r] : demand[c];
  result.allocation[r][c] = q;
  result.total = wrap_add(result.total, wrap_mul(cost, q));
  supply[r] = wrap_sub(supply[r], q);
  demand[c] = wrap_sub(demand[c], q);
  supply_sum = wrap_sub(supply_sum, q);
  demand_sum = wrap_sub(demand_sum, q);
}

// One search of the plain selection over the real cells (dummy_pass false) or the dummy cells
// (true), in row-major order, reading the cost of a cell only once it is eligible.
bool scan_pass(const Vector& supply, const Vector& demand, const Matrix& costs, DummyLines dummy,
               bool dummy_pass, Cell& best) {
  const std::size_t m = supply.size();
  const std::size_t n = demand.size();
  Value best_cost = kValueMax;
  bool found = false;
  for (std::size_t i = 0; i < m; ++i) {
    if (supply[i] <= 0) continue;  // no cell of this row is eligible, and none is read
    for (std::size_t j = 0; j < n; ++j) {
      if (dummy.holds(i, j, m, n) != dummy_pass || demand[j] <= 0) continue;
      const Value cost = checked_cost(costs, i, j);
      if (cost < best_cost) {
        best_cost = cost;
        best = Cell{i, j};
        found = true;
      }
    }
  }
  return found;
}

void literal_route(SolveResult& result, Vector& supply, Vector& demand, const Matrix& costs,
                   DummyLines dummy, const CancelCheck& cancel) {
  Value supply_sum = wrap_sum(supply);
  Value demand_sum = wrap_sum(demand);
  while (supply_sum > 0 && demand_sum > 0) {
    cancel();
    Cell cell{};
    if (!scan_pass(supply, demand, costs, dummy, false, cell) &&
        !scan_pass(supply, demand, costs, dummy, true, cell))
      break;
    ship(result, supply, demand, supply_sum, demand_sum, cell.row, cell.column,
         checked_cost(costs, cell.row, cell.column));
  }
}

// Row-major cell numbers as (row << column_bits) | column: ordered like row * n + column, and
// taken apart by a shift and a mask instead of a division.
struct CellNumbering {
  unsigned column_bits = 0;

  explicit CellNumbering(std::size_t n) noexcept
      : column_bits(n > 1 ? static_cast<unsigned>(std::bit_width(n - 1)) : 0) {}

  // True when every cell number of an m x n block fits 32 bits.
  bool fits(std::size_t m, std::size_t n) const noexcept {
    if (m == 0 || n == 0) return true;
    return column_bits < 32 && ((m - 1) >> (32 - column_bits)) == 0;
  }
  std::uint64_t number(std::size_t i, std::size_t j) const noexcept {
    return (std::uint64_t{i} << column_bits) | j;
  }
  std::size_t row(std::uint32_t number) const noexcept { return number >> column_bits; }
  std::size_t column(std::uint32_t number) const noexcept {
    return number & ((std::uint32_t{1} << column_bits) - 1);
  }
};

void sorted_route(SolveResult& result, Vector& supply, Vector& demand, const Matrix& costs,
                  DummyLines dummy, CellNumbering numbering, const CancelCheck& cancel) {
  const std::size_t m = supply.size();
  const std::size_t n = demand.size();

  // Real cells, and apart from them dummy cells, in (cost, row-major) order. Cells costing
  // 2147483647 are left out: no search keeps them.
  // At most: the order, and for widely spread costs two packed words per cell while sorting.
  ensure_cells_fit(m, n, sizeof(std::uint32_t) + 2 * sizeof(std::uint64_t));
  const std::size_t real_rows = dummy.source ? m - 1 : m;
  const std::size_t real_columns = dummy.destination ? n - 1 : n;
  auto visit_cell = [&](auto& visit, Value cost, std::size_t i, std::size_t j) {
    if (cost != kValueMax) visit(cost, static_cast<std::uint32_t>(numbering.number(i, j)));
  };
  auto real_cells = [&](auto visit) {
    for (std::size_t i = 0; i < real_rows; ++i) {
      cancel();  // a pass over a large matrix takes a while
      const Value* row = costs[i].data();
      for (std::size_t j = 0; j < real_columns; ++j) visit_cell(visit, row[j], i, j);
    }
  };
  // The dummy line is the last row or the last column; either way its cells in row-major order.
  auto dummy_cells = [&](auto visit) {
    if (dummy.source)
      for (std::size_t j = 0; j < n; ++j) visit_cell(visit, costs[m - 1][j], m - 1, j);
    if (dummy.destination)
      for (std::size_t i = 0; i < m; ++i) visit_cell(visit, costs[i][n - 1], i, n - 1);
  };
  const std::vector<std::uint32_t> real = order_by_cost(real_cells);
  const std::vector<std::uint32_t> dummies = order_by_cost(dummy_cells);

  // Cursors: every cell before one is ineligible and stays so (lines only close).
  std::size_t real_at = 0;
  std::size_t dummy_at = 0;
  auto next_eligible = [&](const std::vector<std::uint32_t>& list, std::size_t& at) {
    for (; at < list.size(); ++at) {
      const std::uint32_t number = list[at];
      if (supply[numbering.row(number)] > 0 && demand[numbering.column(number)] > 0) return true;
    }
    return false;
  };

  Value supply_sum = wrap_sum(supply);
  Value demand_sum = wrap_sum(demand);
  while (supply_sum > 0 && demand_sum > 0) {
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
    ship(result, supply, demand, supply_sum, demand_sum, r, c, costs[r][c]);
  }
}

}  // namespace

Outcome least_cost_method(Problem problem, const CancelCheck& cancel) {
  Vector& supply = problem.supply;
  Vector& demand = problem.demand;
  const std::size_t recorded_m = supply.size();
  const std::size_t recorded_n = demand.size();
  balance_problem(supply, demand, problem.costs);
  const std::size_t m = supply.size();
  const std::size_t n = demand.size();
  const DummyLines dummy{m > recorded_m, n > recorded_n};

  SolveResult result{0, zero_matrix(m, n)};
  const CellNumbering numbering(n);
  if (numbering.fits(m, n) && covers(problem.costs, m, n))
    sorted_route(result, supply, demand, problem.costs, dummy, numbering, cancel);
  else
    literal_route(result, supply, demand, problem.costs, dummy, cancel);

  if (wrap_sum(supply) != 0 || wrap_sum(demand) != 0) return MethodFailure{kLeastCostFailure};
  return result;
}

}  // namespace morvane
