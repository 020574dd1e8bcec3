// The model shared by every method: Problem, AllocationMatrix, SolveResult, the method
// failure, the internal failure with its checked reads, balance_problem and total_cost.
#pragma once

#include <cstddef>
#include <functional>
#include <source_location>
#include <string>
#include <variant>
#include <vector>

#include "core/wrapping.hpp"

namespace morvane {

using Vector = std::vector<Value>;
// A matrix is a vector of rows; rows may have different lengths (nothing checks the shape).
using Matrix = std::vector<Vector>;
using AllocationMatrix = Matrix;

struct Problem {
  Vector supply;
  Vector demand;
  Matrix costs;
};

struct SolveResult {
  Value total = 0;
  AllocationMatrix allocation;
};

// A method's final check failed: the message is raised as ValueError by the shell.
struct MethodFailure {
  const char* message;
};

using Outcome = std::variant<SolveResult, MethodFailure>;

// A check that cannot be passed (above all a read outside a vector). Thrown by the checked
// reads only, and caught in exactly one place: the shell's call frame.
struct InternalError {
  std::string message;
  std::source_location where;
};

// Thrown when the cancellation check reports a pending exception (for example
// KeyboardInterrupt); the shell re-raises that exception.
struct Cancelled {};

// Asked between iterations of the long-running methods. Returns true when the call must stop.
// A plain function pointer with a context, so the core never sees the interpreter.
struct CancelCheck {
  bool (*poll)(void* context) = nullptr;
  void* context = nullptr;

  void operator()() const {
    if (poll != nullptr && poll(context)) throw Cancelled{};
  }
};

[[noreturn]] void throw_out_of_bounds(std::size_t len, std::size_t index,
                                      std::source_location where = std::source_location::current());

// Checked element read: an index at or past the end is an internal failure reporting the
// length of the vector and the index asked for.
template <class T>
inline T& checked(std::vector<T>& v, std::size_t index,
                  std::source_location where = std::source_location::current()) {
  if (index >= v.size()) throw_out_of_bounds(v.size(), index, where);
  return v[index];
}

template <class T>
inline const T& checked(const std::vector<T>& v, std::size_t index,
                        std::source_location where = std::source_location::current()) {
  if (index >= v.size()) throw_out_of_bounds(v.size(), index, where);
  return v[index];
}

// Cost of cell (i, j): row i must exist (else len = number of rows, index = i), then entry j
// of that row (else len = the row's length, index = j).
inline Value checked_cost(const Matrix& costs, std::size_t i, std::size_t j,
                          std::source_location where = std::source_location::current()) {
  return checked(checked(costs, i, where), j, where);
}

// True when every row 0..m-1 exists and holds at least n entries: then no cost read of a
// cell (i < m, j < n) can fail, and a method may use unchecked reads.
bool covers(const Matrix& matrix, std::size_t m, std::size_t n) noexcept;

// m rows of n zeros. Refuses (std::bad_alloc, reported as MemoryError) a shape whose cells
// could not possibly be held, instead of letting the system's out-of-memory killer end the
// process part-way through filling it.
AllocationMatrix zero_matrix(std::size_t m, std::size_t n);
void ensure_cells_fit(std::size_t m, std::size_t n, std::size_t bytes_per_cell,
                      std::size_t bytes_per_row = 0);
// The machine's physical memory in bytes; ensure_cells_fit refuses more than half of it.
std::size_t physical_memory() noexcept;

// Appends a dummy destination (S > D) or a dummy source (S < D); see problem.cpp.
void balance_problem(Vector& supply, Vector& demand, Matrix& costs);

// Sum over the m x n block of allocation(i, j) * cost(i, j), wrapping; reads allocation row
// i, allocation entry j, cost row i, cost entry j, in that order, for every cell.
Value total_cost(const AllocationMatrix& allocation, const Matrix& costs, std::size_t m,
                 std::size_t n);

}  // namespace morvane
