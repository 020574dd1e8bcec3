// The small vocabulary every piece of MODI shares: cells, loops, the allocation block and its
// basis flags, potentials, changes to the block, and the row-major "first most negative" rule
// by which a cell enters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/modi_tuning.hpp"
#include "core/problem.hpp"
#include "core/small_vector.hpp"

namespace morvane::modi {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Cell {
  std::size_t row;
  std::size_t col;
};

// The allocation block (flat, row-major), its basis flags, and a loop of cells.
using Quantities = SmallVector<Value, kSmallCells>;
using BasisFlags = SmallVector<std::uint8_t, kSmallCells>;
using Loop = SmallVector<Cell, kSmallLoop>;
// Wrapping potentials of the rows or of the columns.
using Potentials = SmallVector<Value, kSmallLines>;

// Changes to the allocation block: (flat cell index, change), sorted by cell when merged.
using Drift = std::vector<std::pair<std::size_t, Value>>;

// The cell-by-cell pricing pass: the first cell in row-major order whose reduced(i, j) is the
// most negative, strictly below 0, among the cells not skipped; false when there is none.
template <class Skip, class Reduced>
bool first_most_negative(std::size_t m, std::size_t n, Skip skip, Reduced reduced, Cell& entering) {
  Value best = 0;
  bool found = false;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (skip(i, j)) continue;
      const Value d = reduced(i, j);
      if (d < best) {
        best = d;
        entering = Cell{i, j};
        found = true;
      }
    }
  }
  return found;
}

}  // namespace morvane::modi
