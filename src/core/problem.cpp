#include "core/problem.hpp"

#include <new>
#include <string>
#include <unistd.h>

namespace morvane {

void throw_out_of_bounds(std::size_t len, std::size_t index, std::source_location where) {
  throw InternalError{"index out of bounds: the len is " + std::to_string(len) +
                          " but the index is " + std::to_string(index),
                      where};
}

bool covers(const Matrix& matrix, std::size_t m, std::size_t n) noexcept {
  if (matrix.size() < m) return false;
  for (std::size_t i = 0; i < m; ++i)
    if (matrix[i].size() < n) return false;
  return true;
}

std::size_t physical_memory() noexcept {
  static const std::size_t physical = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return ~std::size_t{0};
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
  }();
  return physical;
}

void ensure_cells_fit(std::size_t m, std::size_t n, std::size_t bytes_per_cell,
                      std::size_t bytes_per_row) {
  if (m == 0) return;
  unsigned long long row_bytes = 0;
  unsigned long long bytes = 0;
  if (__builtin_mul_overflow(static_cast<unsigned long long>(n),
                             static_cast<unsigned long long>(bytes_per_cell), &row_bytes) ||
      __builtin_add_overflow(row_bytes, static_cast<unsigned long long>(bytes_per_row),
                             &row_bytes) ||
      __builtin_mul_overflow(row_bytes, static_cast<unsigned long long>(m), &bytes) ||
      bytes > physical_memory() / 2)
    throw std::bad_alloc();
}

AllocationMatrix zero_matrix(std::size_t m, std::size_t n) {
  // Each cell later becomes a pointer in a Python list as well, and each row a vector and a
  // list object of its own (some 200 bytes with their allocations), hence the margins.
  ensure_cells_fit(m, n, sizeof(Value) + sizeof(void*), 256);
  return AllocationMatrix(m, Vector(n, 0));
}

void balance_problem(Vector& supply, Vector& demand, Matrix& costs) {
  const Value total_supply = wrap_sum(supply);
  const Value total_demand = wrap_sum(demand);
  if (total_supply > total_demand) {
    // Dummy destination: appended to the demand, and a 0 at the end of every cost row,
    // whatever that row's length.
    demand.push_back(wrap_sub(total_supply, total_demand));
    for (Vector& row : costs) row.push_back(0);
  } else if (total_supply < total_demand) {
    // Dummy source: appended to the supply, and a new last cost row of zeros as long as the
    // demand vector.
    supply.push_back(wrap_sub(total_demand, total_supply));
    ensure_cells_fit(1, demand.size(), sizeof(Value));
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
