// Vogel's Approximation Method.
//
// Every iteration gives each open line (a row with remaining supply > 0, a column with
// remaining demand > 0) a penalty over its open cells, picks the line with the largest penalty
// and ships q = min(remaining supply, remaining demand) through that line's best cell.
// The rules, all observable:
// - a scan starts with smallest = second = 2147483647 and visits the open cells in ascending
//   index; the best cell changes only on a strictly smaller cost, so it is the first cell of
//   the smallest cost, and a line whose open cells all cost 2147483647 has no best cell;
// - two or more open cells: penalty = second - smallest (wrapping), so equal smallest costs
//   give 0; a single open cell: penalty = its cost; no open cell, or a closed line: -1;
// - selection: rows by ascending index, then columns by ascending index; a line raises the
//   maximum (starting at -1) only with a strictly larger penalty, and then sets the chosen cell
//   to its best cell if it has one; a line without one raises the maximum all the same and
//   leaves the chosen cell as it was;
// - nothing chosen: the first open cell in row-major order; none open: stop;
// - stops before an iteration: supply sum <= 0, no columns, demand sum <= 0 (wrapping sums);
//   the final check fails unless both sums are 0.
//
// Fast route (the cost matrix covers the balanced m x n block, so no read can fail): each line
// initially open gets its open cells sorted by (cost, index), with two cursors at its first
// and second open entries. What it relies on:
// - lines only ever close (an open line changes only by shipping q > 0 no larger than its
//   remaining amount; a closed line never ships), so an entry skipped once stays closed and
//   both cursors only move forward: the k-th open entry of a shrinking set never moves back;
// - the scan's (smallest, second) are the two smallest of the open costs together with two
//   sentinels 2147483647; with two or more open cells that is exactly the first two open
//   entries of the sorted list, with one open cell smallest is its cost, so the penalty needs
//   only the entries at the cursors, and the count matters only as 0, 1 or more, which the
//   cursors also tell;
// - the scan's best cell is the first open entry when its cost is below 2147483647 (sorting
//   puts the lowest index first among equal costs), and none otherwise.
// Each iteration still walks all lines in the plain order to select, so selection ties and
// the unset-best rule are reproduced as written; a line costs O(1) there plus its cursor moves.
//
// Literal route (a ragged or short cost matrix, or row or column numbers beyond 32 bits): the
// plain scans with checked reads, so a missing cost fails at exactly the read that the scan
// order makes (in the first iteration's row penalties).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/methods.hpp"
#include "core/sorted_cells.hpp"

namespace morvane {
namespace {

inline constexpr std::size_t kUnset = static_cast<std::size_t>(-1);

struct Cell {
  std::size_t row = kUnset;
  std::size_t column = kUnset;

  bool set() const noexcept { return row != kUnset; }
};

struct Penalty {
  Value value = -1;
  Cell best;
};

// Ships through the chosen cell and lowers both remaining amounts and the running sums.
void ship(SolveResult& result, Vector& supply, Vector& demand, Value& supply_sum, Value& demand_sum,
          Cell cell, Value cost) {
  const std::size_t r = cell.row;
  const std::size_t c = cell.column;
  const Value q = supply[r] < demand[c] ? supply[r] : demand[c];
  result.allocation[r][c] = wrap_add(result.allocation[r][c], q);
  result.total = wrap_add(result.total, wrap_mul(cost, q));
  supply[r] = wrap_sub(supply[r], q);
  demand[c] = wrap_sub(demand[c], q);
  supply_sum = wrap_sub(supply_sum, q);
  demand_sum = wrap_sub(demand_sum, q);
}

// Keeps the selection's running maximum and chosen cell as the plain rule does.
struct Selection {
  Value max = -1;
  Cell chosen;

  void offer(const Penalty& line) noexcept {
    if (line.value > max) {
      max = line.value;
      if (line.best.set()) chosen = line.best;
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Literal route

// The scan of one line over its open cells (read in ascending index order, checked).
struct PenaltyScan {
  Value smallest = kValueMax;
  Value second = kValueMax;
  std::size_t count = 0;
  Penalty result;

  void visit(Value cost, std::size_t i, std::size_t j) noexcept {
    ++count;
    if (cost < smallest) {
      result.best = Cell{i, j};
      second = smallest;
      smallest = cost;
    } else if (cost < second) {
      second = cost;
    }
  }

  Penalty finish() noexcept {
    if (count >= 2)
      result.value = wrap_sub(second, smallest);
    else if (count == 1)
      result.value = smallest;
    return result;
  }
};

Penalty row_penalty(std::size_t i, const Vector& supply, const Vector& demand,
                    const Matrix& costs) {
  if (supply[i] <= 0) return Penalty{};
  PenaltyScan scan;
  for (std::size_t j = 0; j < demand.size(); ++j)
    if (demand[j] > 0) scan.visit(checked_cost(costs, i, j), i, j);
  return scan.finish();
}

Penalty column_penalty(std::size_t j, const Vector& supply, const Vector& demand,
                       const Matrix& costs) {
  if (demand[j] <= 0) return Penalty{};
  PenaltyScan scan;
  for (std::size_t i = 0; i < supply.size(); ++i)
    if (supply[i] > 0) scan.visit(checked_cost(costs, i, j), i, j);
  return scan.finish();
}

Cell first_open_cell(const Vector& supply, const Vector& demand) {
  for (std::size_t i = 0; i < supply.size(); ++i) {
    if (supply[i] <= 0) continue;
    for (std::size_t j = 0; j < demand.size(); ++j)
      if (demand[j] > 0) return Cell{i, j};
  }
  return Cell{};
}

void literal_route(SolveResult& result, Vector& supply, Vector& demand, const Matrix& costs,
                   const CancelCheck& cancel) {
  const std::size_t m = supply.size();
  const std::size_t n = demand.size();
  Value supply_sum = wrap_sum(supply);
  Value demand_sum = wrap_sum(demand);
  // Row penalties are all taken before column penalties; the selection only compares them in
  // the same order afterwards, so offering each as it is computed selects the same cell.
  while (supply_sum > 0 && n != 0 && demand_sum > 0) {
    cancel();
    Selection selection;
    for (std::size_t i = 0; i < m; ++i) selection.offer(row_penalty(i, supply, demand, costs));
    for (std::size_t j = 0; j < n; ++j) selection.offer(column_penalty(j, supply, demand, costs));
    Cell chosen = selection.chosen;
    if (!chosen.set()) {
      chosen = first_open_cell(supply, demand);
      if (!chosen.set()) break;
    }
    ship(result, supply, demand, supply_sum, demand_sum, chosen,
         checked_cost(costs, chosen.row, chosen.column));
  }
}

// ---------------------------------------------------------------------------------------------
// Fast route

// One line's cells sorted by (cost, index of the crossing line), and two cursors: the positions
// of its first and second entries whose crossing line is still open (a cursor at `size`: there
// is no such entry).
// The packed entries at the cursors are kept beside them so that an iteration in which nothing
// of this line closed reads no list memory.
struct SortedLine {
  const std::uint64_t* entries = nullptr;
  std::size_t size = 0;
  std::size_t first = 0;
  std::size_t second = 0;
  std::uint64_t first_entry = 0;
  std::uint64_t second_entry = 0;

  std::size_t next_open(std::size_t from, const Vector& crossing) const noexcept {
    while (from < size && crossing[packed_index(entries[from])] <= 0) ++from;
    return from;
  }

  void start(const Vector& crossing) noexcept {
    first = next_open(0, crossing);
    second = first < size ? next_open(first + 1, crossing) : size;
    if (first < size) first_entry = entries[first];
    if (second < size) second_entry = entries[second];
  }

  // Moves the cursors past entries whose crossing line has closed since the last call.
  void refresh(const Vector& crossing) noexcept {
    if (first < size && crossing[packed_index(first_entry)] <= 0) {
      first = next_open(first + 1, crossing);
      if (first < size) first_entry = entries[first];
    }
    if (first >= size) {
      second = size;
    } else if (second < size && (second <= first || crossing[packed_index(second_entry)] <= 0)) {
      second = next_open((second > first ? second : first) + 1, crossing);
      if (second < size) second_entry = entries[second];
    }
  }

  // The penalty of the plain scan, for a line that is open, after refresh.
  Penalty penalty(std::size_t line, bool is_row) const noexcept {
    Penalty result;
    if (first >= size) return result;  // no open cell: -1, no best cell
    const Value smallest = packed_cost(first_entry);
    result.value = second < size ? wrap_sub(packed_cost(second_entry), smallest) : smallest;
    if (smallest != kValueMax) {
      const std::size_t other = packed_index(first_entry);
      result.best = is_row ? Cell{line, other} : Cell{other, line};
    }
    return result;
  }
};

// Points each sorted line at its stretch of `storage`, already filled with the line's entries
// in ascending index order, and sorts it.
std::vector<SortedLine> sort_lines(std::vector<std::uint64_t>& storage, std::size_t count,
                                   std::size_t width) {
  std::vector<SortedLine> sorted(count);
  std::vector<std::uint64_t> scratch;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint64_t* entries = storage.data() + k * width;
    sort_packed(entries, width, scratch);
    sorted[k].entries = entries;
    sorted[k].size = width;
  }
  return sorted;
}

std::vector<std::size_t> open_lines(const Vector& amounts) {
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < amounts.size(); ++k)
    if (amounts[k] > 0) open.push_back(k);
  return open;
}

void sorted_route(SolveResult& result, Vector& supply, Vector& demand, const Matrix& costs,
                  const CancelCheck& cancel) {
  const std::size_t n = demand.size();
  Value supply_sum = wrap_sum(supply);
  Value demand_sum = wrap_sum(demand);
  if (!(supply_sum > 0 && n != 0 && demand_sum > 0)) return;

  // A line closed at the start never opens, and neither do the cells it crosses: lines and
  // entries are built for the lines open now only, which changes no scan.
  const std::vector<std::size_t> rows = open_lines(supply);
  const std::vector<std::size_t> columns = open_lines(demand);
  ensure_cells_fit(rows.size(), columns.size(), 2 * sizeof(std::uint64_t));
  const std::size_t width = columns.size();
  const std::size_t height = rows.size();
  std::vector<std::uint64_t> row_storage(height * width);
  std::vector<std::uint64_t> column_storage(width * height);
  // Row by row the row entries are written in order; the column entries are written in blocks
  // of rows, so that each column's stretch is written in runs while the rows are read in order.
  constexpr std::size_t kBlock = 32;
  for (std::size_t top = 0; top < height; top += kBlock) {
    const std::size_t bottom = std::min(height, top + kBlock);
    for (std::size_t a = top; a < bottom; ++a) {
      const Vector& row = costs[rows[a]];
      for (std::size_t b = 0; b < width; ++b)
        row_storage[a * width + b] = pack_cell(row[columns[b]], columns[b]);
    }
    for (std::size_t b = 0; b < width; ++b)
      for (std::size_t a = top; a < bottom; ++a)
        column_storage[b * height + a] =
            pack_cell(packed_cost(row_storage[a * width + b]), rows[a]);
  }
  std::vector<SortedLine> row_lines = sort_lines(row_storage, height, width);
  std::vector<SortedLine> column_lines = sort_lines(column_storage, width, height);
  for (SortedLine& line : row_lines) line.start(demand);
  for (SortedLine& line : column_lines) line.start(supply);

  // The fallback's first open row and column only move forward, as lines only close.
  std::size_t first_row = 0;
  std::size_t first_column = 0;

  while (supply_sum > 0 && demand_sum > 0) {
    cancel();
    Selection selection;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::size_t i = rows[k];
      if (supply[i] <= 0) continue;  // closed: penalty -1, never raises the maximum
      row_lines[k].refresh(demand);
      selection.offer(row_lines[k].penalty(i, true));
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::size_t j = columns[k];
      if (demand[j] <= 0) continue;
      column_lines[k].refresh(supply);
      selection.offer(column_lines[k].penalty(j, false));
    }
    Cell chosen = selection.chosen;
    if (!chosen.set()) {
      while (first_row < rows.size() && supply[rows[first_row]] <= 0) ++first_row;
      while (first_column < columns.size() && demand[columns[first_column]] <= 0) ++first_column;
      if (first_row == rows.size() || first_column == columns.size()) break;
      chosen = Cell{rows[first_row], columns[first_column]};
    }
    ship(result, supply, demand, supply_sum, demand_sum, chosen, costs[chosen.row][chosen.column]);
  }
}

}  // namespace

Outcome vogel_approximation(Problem problem, const CancelCheck& cancel) {
  Vector& supply = problem.supply;
  Vector& demand = problem.demand;
  balance_problem(supply, demand, problem.costs);
  const std::size_t m = supply.size();
  const std::size_t n = demand.size();

  SolveResult result{0, zero_matrix(m, n)};
  if (numbers_fit(m, n) && covers(problem.costs, m, n))
    sorted_route(result, supply, demand, problem.costs, cancel);
  else
    literal_route(result, supply, demand, problem.costs, cancel);

  if (wrap_sum(supply) != 0 || wrap_sum(demand) != 0) return MethodFailure{kVogelFailure};
  return result;
}

}  // namespace morvane
