// The model shared by every method: Problem, AllocationMatrix, SolveResult, the method
// failure, the internal failure with its checked reads, balance_problem and total_cost.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/flat_matrix.hpp"
#include "core/wrapping.hpp"

namespace morvane {

// Cost and allocation matrices: rows in one flat row-major block; rows may have different
// lengths (nothing checks the shape).
using Matrix = FlatMatrix;
using AllocationMatrix = FlatMatrix;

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

// Where a check was made: the file and line of the call that made it. Filled in by default
// arguments at the call site (what std::source_location does, with builtins that older
// compilers have as well).
struct SourcePlace {
  const char* file = "";
  unsigned line = 0;

  static constexpr SourcePlace here(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) noexcept {
    return SourcePlace{file, line};
  }
};

// A check that cannot be passed (above all a read outside a vector). Thrown by the checked
// reads only, and caught in exactly one place: the shell's call frame.
struct InternalError {
  std::string message;
  SourcePlace where;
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

  // Polls once `work` (cells visited, say) adds up to kPollWork since the last poll: a loop
  // over a large matrix polls every time, one over a few cells almost never.
  static constexpr std::size_t kPollWork = std::size_t{1} << 16;
  void after(std::size_t work) const {
    pending_ += work;
    if (pending_ < kPollWork) return;
    pending_ = 0;
    (*this)();
  }
  mutable std::size_t pending_ = 0;
};

[[noreturn]] void throw_out_of_bounds(std::size_t len, std::size_t index,
                                      SourcePlace where = SourcePlace::here());

// Checked element read: an index at or past the end is an internal failure reporting the
// length of the vector (or row, or the number of rows) and the index asked for.
template <class T>
inline T& checked(std::vector<T>& v, std::size_t index, SourcePlace where = SourcePlace::here()) {
  if (index >= v.size()) throw_out_of_bounds(v.size(), index, where);
  return v[index];
}

template <class T>
inline const T& checked(const std::vector<T>& v, std::size_t index,
                        SourcePlace where = SourcePlace::here()) {
  if (index >= v.size()) throw_out_of_bounds(v.size(), index, where);
  return v[index];
}

template <class T>
inline T& checked(std::span<T> row, std::size_t index, SourcePlace where = SourcePlace::here()) {
  if (index >= row.size()) throw_out_of_bounds(row.size(), index, where);
  return row[index];
}

inline std::span<Value> checked(FlatMatrix& matrix, std::size_t i,
                                SourcePlace where = SourcePlace::here()) {
  if (i >= matrix.size()) throw_out_of_bounds(matrix.size(), i, where);
  return matrix[i];
}

inline std::span<const Value> checked(const FlatMatrix& matrix, std::size_t i,
                                      SourcePlace where = SourcePlace::here()) {
  if (i >= matrix.size()) throw_out_of_bounds(matrix.size(), i, where);
  return matrix[i];
}

// Cost of cell (i, j): row i must exist (else len = number of rows, index = i), then entry j
// of that row (else len = the row's length, index = j).
inline Value checked_cost(const Matrix& costs, std::size_t i, std::size_t j,
                          SourcePlace where = SourcePlace::here()) {
  return checked(checked(costs, i, where), j, where);
}

// True when every row 0..m-1 exists and holds at least n entries: then no cost read of a
// cell (i < m, j < n) can fail, and a method may use unchecked reads.
bool covers(const Matrix& matrix, std::size_t m, std::size_t n) noexcept;

// Appends a dummy destination (S > D) or a dummy source (S < D); see problem.cpp.
void balance_problem(Vector& supply, Vector& demand, Matrix& costs);

// Sum over the m x n block of allocation(i, j) * cost(i, j), wrapping; reads allocation row
// i, allocation entry j, cost row i, cost entry j, in that order, for every cell.
Value total_cost(const AllocationMatrix& allocation, const Matrix& costs, std::size_t m,
                 std::size_t n);

}  // namespace morvane
