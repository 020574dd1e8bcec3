// The frame the three constructive methods share: the balanced problem in, shipments, the
// final check, the result.
//
//   Shipments frame(problem, footprint::kLeastCostCell);   // balances, allocation m x n
//   while (frame.open()) { ...choose (r, c)...; frame.ship(cell, cost); }
//   return std::move(frame).finish(kLeastCostFailure);
//
// Every shipment closes its row or its column for good (q = min(remaining supply, remaining
// demand), both > 0, and a line changes only by shipping), so a cell ships at most once:
// assigning q to it, or adding q to its 0, is the same. Wrapping addition does not depend on
// order, so the running sums, lowered by q at each shipment, equal the sums recomputed before
// each step, and the total accumulated shipment by shipment equals total_cost of the result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/memory.hpp"
#include "core/methods.hpp"

namespace morvane {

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

// A cell of the balanced problem, or none (both indices kNoLine).
inline constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

struct Cell {
  std::size_t row = kNoLine;
  std::size_t column = kNoLine;

  bool set() const noexcept { return row != kNoLine; }
};

// The dummy line that balancing appended, if any.
struct DummyLines {
  bool source = false;       // row m - 1 is the dummy source
  bool destination = false;  // column n - 1 is the dummy destination
};

class Shipments {
 public:
  static constexpr std::size_t kFewCells = 64;

  // Balances the problem and makes the allocation of the balanced shape. `scratch_per_cell`
  // is what the method's fast route keeps per cell: the allocation, the result the shell
  // builds from it and that scratch are refused together when they cannot fit.
  Shipments(Problem& problem, std::size_t scratch_per_cell)
      : supply(problem.supply), demand(problem.demand), costs(problem.costs) {
    const std::size_t given_m = supply.size();
    const std::size_t given_n = demand.size();
    balance_problem(supply, demand, problem.costs);
    m = supply.size();
    n = demand.size();
    dummy = DummyLines{m > given_m, n > given_n};
    covered_ = covers(costs, m, n);
    fast_route_ = m * n >= kFewCells && CellNumbering(n).fits(m, n) && covered_;
    Footprint()
        .cells(m, n, footprint::kMatrixCell + footprint::kResultCell, footprint::kResultRow)
        .cells(fast_route_ ? m : 0, n, scratch_per_cell)
        .ensure_fits();
    result_.allocation.assign_zeros(m, n);
    supply_sum = wrap_sum(supply);
    demand_sum = wrap_sum(demand);
  }

  // True when the problem has enough cells for sorted structures to pay, the cost matrix
  // covers the balanced m x n block (no cost read can fail, so reads need no check) and every
  // cell number fits 32 bits: the method may take its fast route. Otherwise it takes the
  // literal route, with checked reads in the plain order (on a few cells the plain rescans
  // cost less than building the structures).
  bool fast_route() const noexcept { return fast_route_; }

  // The literal routes read costs through one of these: checked reads in the plain order when
  // a read can fail, direct ones when the matrix covers the block (no read can fail then).
  struct CheckedReads {
    const Matrix& costs;
    Value operator()(std::size_t i, std::size_t j) const { return checked_cost(costs, i, j); }
  };
  struct DirectReads {
    const Matrix& costs;
    Value operator()(std::size_t i, std::size_t j) const noexcept { return costs.row_data(i)[j]; }
  };
  // Runs `route(reads)` with the reads that fit the cost matrix.
  template <class Route>
  void with_reads(Route&& route) {
    if (covered_)
      route(DirectReads{costs});
    else
      route(CheckedReads{costs});
  }

  // Both running sums still positive (the stop test that opens every step).
  bool open() const noexcept { return supply_sum > 0 && demand_sum > 0; }

  // Ships q = min(remaining supply, remaining demand) through the open cell (r, c).
  void ship(Cell cell, Value cost) noexcept {
    const std::size_t r = cell.row;
    const std::size_t c = cell.column;
    const Value q = supply[r] < demand[c] ? supply[r] : demand[c];
    result_.allocation.data()[r * n + c] = q;
    result_.total = wrap_add(result_.total, wrap_mul(cost, q));
    supply[r] = wrap_sub(supply[r], q);
    demand[c] = wrap_sub(demand[c], q);
    supply_sum = wrap_sub(supply_sum, q);
    demand_sum = wrap_sub(demand_sum, q);
  }

  // The final check: both remaining totals 0 (the running sums are those totals), else the
  // method's failure.
  Outcome finish(const char* failure) && {
    if (supply_sum != 0 || demand_sum != 0) return MethodFailure{failure};
    return std::move(result_);
  }

  Vector& supply;  // remaining supply of the balanced problem
  Vector& demand;  // remaining demand
  const Matrix& costs;
  std::size_t m = 0;
  std::size_t n = 0;
  DummyLines dummy;
  Value supply_sum = 0;  // running wrapping sums of the remaining amounts
  Value demand_sum = 0;

 private:
  bool covered_ = false;
  bool fast_route_ = false;
  SolveResult result_;
};

}  // namespace morvane
