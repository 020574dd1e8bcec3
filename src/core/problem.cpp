#include "core/problem.hpp"

#include <string>

namespace morvane {

void throw_out_of_bounds(std::size_t len, std::size_t index, SourcePlace where) {
  throw InternalError{"index out of bounds: the len is " + std::to_string(len) +
                          " but the index is " + std::to_string(index),
                      where};
}

bool covers(const Matrix& matrix, std::size_t m, std::size_t n) noexcept {
  if (matrix.size() < m) return false;
  if (matrix.rectangular()) return m == 0 || matrix.row_length(0) >= n;
  for (std::size_t i = 0; i < m; ++i)
    if (matrix.row_length(i) < n) return false;
  return true;
}

void balance_problem(Vector& supply, Vector& demand, Matrix& costs) {
  const Value total_supply = wrap_sum(supply);
  const Value total_demand = wrap_sum(demand);
  if (total_supply > total_demand) {
    // Dummy destination: appended to the demand, and a 0 at the end of every cost row,
    // whatever that row's length.
    demand.push_back(wrap_sub(total_supply, total_demand));
    costs.append_to_every_row(0);
  } else if (total_supply < total_demand) {
    // Dummy source: appended to the supply, and a new last cost row of zeros as long as the
    // demand vector.
    supply.push_back(wrap_sub(total_demand, total_supply));
    costs.emplace_back(demand.size(), 0);
  }
}

Value total_cost(const AllocationMatrix& allocation, const Matrix& costs, std::size_t m,
                 std::size_t n) {
  Value total = 0;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const Value quantity = checked(checked(allocation, i), j);
      const Value cost = checked_cost(costs, i, j);
      total = wrap_add(total, wrap_mul(quantity, cost));
    }
  }
  return total;
}

}  // namespace morvane
