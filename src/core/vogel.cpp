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
// Literal route (a ragged or short cost matrix, or cell numbers beyond 32 bits): the
// plain scans with checked reads, so a missing cost fails at exactly the read that the scan
// order makes (in the first iteration's row penalties).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/constructive.hpp"
#include "core/sorted_cells.hpp"

namespace morvane {
namespace {

struct Penalty {
  Value value = -1;
  Cell best;
};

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

template <class Reads>
Penalty row_penalty(const Shipments& frame, const Reads& cost_of, std::size_t i) {
  const Vector& supply = frame.supply;
  const Vector& demand = frame.demand;
  if (supply[i] <= 0) return Penalty{};
  PenaltyScan scan;
  for (std::size_t j = 0; j < demand.size(); ++j)
    if (demand[j] > 0) scan.visit(cost_of(i, j), i, j);
  return scan.finish();
}

template <class Reads>
Penalty column_penalty(const Shipments& frame, const Reads& cost_of, std::size_t j) {
  const Vector& supply = frame.supply;
  const Vector& demand = frame.demand;
  if (demand[j] <= 0) return Penalty{};
  PenaltyScan scan;
  for (std::size_t i = 0; i < supply.size(); ++i)
    if (supply[i] > 0) scan.visit(cost_of(i, j), i, j);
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

template <class Reads>
void literal_route(Shipments& frame, const Reads& cost_of, const CancelCheck& cancel) {
  // Row penalties are all taken before column penalties; the selection only compares them in
  // the same order afterwards, so offering each as it is computed selects the same cell.
  while (frame.open()) {
    cancel.after(2 * frame.m * frame.n);
    Selection selection;
    for (std::size_t i = 0; i < frame.m; ++i) selection.offer(row_penalty(frame, cost_of, i));
    for (std::size_t j = 0; j < frame.n; ++j) selection.offer(column_penalty(frame, cost_of, j));
    Cell chosen = selection.chosen;
    if (!chosen.set()) {
      chosen = first_open_cell(frame.supply, frame.demand);
      if (!chosen.set()) break;
    }
    frame.ship(chosen, cost_of(chosen.row, chosen.column));
  }
}

// ---------------------------------------------------------------------------------------------
// Fast route

// One line's cells as the indices of their crossing lines, sorted by (cost, index), and two
// cursors: the positions of its first and second entries whose crossing line is still open (a
// cursor at `size`: there is no such entry). The indices and costs at the cursors are kept
// beside them, so that an iteration in which nothing of this line closed reads no list memory.
// kRow: the line is row `line` and its entries are columns; otherwise the mirror image.
template <bool kRow>
struct SortedLine {
  std::size_t line = 0;
  const std::uint32_t* entries = nullptr;
  std::size_t size = 0;
  std::size_t first = 0;
  std::size_t second = 0;
  std::uint32_t first_index = 0;
  std::uint32_t second_index = 0;
  Value first_cost = 0;
  Value second_cost = 0;

  Value cost_at(const Matrix& costs, std::uint32_t other) const noexcept {
    return kRow ? costs.row_data(line)[other] : costs.row_data(other)[line];
  }

  std::size_t next_open(std::size_t from, const Vector& crossing) const noexcept {
    while (from < size && crossing[entries[from]] <= 0) ++from;
    return from;
  }

  void take_first(const Matrix& costs) noexcept {
    if (first >= size) return;
    first_index = entries[first];
    first_cost = cost_at(costs, first_index);
  }

  void take_second(const Matrix& costs) noexcept {
    if (second >= size) return;
    second_index = entries[second];
    second_cost = cost_at(costs, second_index);
  }

  void start(const Vector& crossing, const Matrix& costs) noexcept {
    first = next_open(0, crossing);
    second = first < size ? next_open(first + 1, crossing) : size;
    take_first(costs);
    take_second(costs);
  }

  // Moves the cursors past entries whose crossing line has closed since the last call.
  void refresh(const Vector& crossing, const Matrix& costs) noexcept {
    if (first < size && crossing[first_index] <= 0) {
      first = next_open(first + 1, crossing);
      take_first(costs);
    }
    if (first >= size) {
      second = size;
    } else if (second < size && (second <= first || crossing[second_index] <= 0)) {
      second = next_open((second > first ? second : first) + 1, crossing);
      take_second(costs);
    }
  }

  // The penalty of the plain scan, for a line that is open, after refresh.
  Penalty penalty() const noexcept {
    Penalty result;
    if (first >= size) return result;  // no open cell: -1, no best cell
    result.value = second < size ? wrap_sub(second_cost, first_cost) : first_cost;
    if (first_cost != kValueMax)
      result.best = kRow ? Cell{line, first_index} : Cell{first_index, line};
    return result;
  }
};

// Sorted lines for `lines` (the rows, or the columns, open at the start), each over the
// `crossing` lines open at the start; their entries go to `storage`. Lines are gathered a block
// at a time as packed (cost, index) words, so that the matrix is read row by row also for the
// columns, then each is sorted and its indices kept.
template <bool kRow>
std::vector<SortedLine<kRow>> sort_lines(ScratchVector<std::uint32_t>& storage,
                                         const std::vector<std::size_t>& lines,
                                         const std::vector<std::size_t>& crossing,
                                         const Matrix& costs, const CancelCheck& cancel) {
  const std::size_t width = crossing.size();
  storage.resize(lines.size() * width);
  std::vector<SortedLine<kRow>> sorted(lines.size());
  constexpr std::size_t kBlock = 32;
  ScratchVector<std::uint64_t> block(std::min(kBlock, lines.size()) * width);
  ScratchVector<std::uint64_t> scratch;
  for (std::size_t top = 0; top < lines.size(); top += kBlock) {
    cancel();  // sorting a large matrix takes a while
    const std::size_t count = std::min(kBlock, lines.size() - top);
    if (kRow) {
      for (std::size_t t = 0; t < count; ++t) {
        const Value* row = costs.row_data(lines[top + t]);
        for (std::size_t x = 0; x < width; ++x)
          block[t * width + x] = pack_cell(row[crossing[x]], crossing[x]);
      }
    } else {
      for (std::size_t x = 0; x < width; ++x) {
        const Value* row = costs.row_data(crossing[x]);
        for (std::size_t t = 0; t < count; ++t)
          block[t * width + x] = pack_cell(row[lines[top + t]], crossing[x]);
      }
    }
    for (std::size_t t = 0; t < count; ++t) {
      std::uint64_t* packed = block.data() + t * width;
      const std::uint64_t* in_order = sort_packed_into(packed, width, scratch);
      std::uint32_t* entries = storage.data() + (top + t) * width;
      for (std::size_t x = 0; x < width; ++x) entries[x] = packed_index(in_order[x]);
      SortedLine<kRow>& line = sorted[top + t];
      line.line = lines[top + t];
      line.entries = entries;
      line.size = width;
    }
  }
  return sorted;
}

std::vector<std::size_t> open_lines(const Vector& amounts) {
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < amounts.size(); ++k)
    if (amounts[k] > 0) open.push_back(k);
  return open;
}

void sorted_route(Shipments& frame, const CancelCheck& cancel) {
  if (!frame.open()) return;
  const Vector& supply = frame.supply;
  const Vector& demand = frame.demand;
  const Matrix& costs = frame.costs;

  // A line closed at the start never opens, and neither do the cells it crosses: lines and
  // entries are built for the lines open now only, which changes no scan.
  const std::vector<std::size_t> rows = open_lines(supply);
  const std::vector<std::size_t> columns = open_lines(demand);
  ScratchVector<std::uint32_t> row_storage;
  ScratchVector<std::uint32_t> column_storage;
  std::vector<SortedLine<true>> row_lines =
      sort_lines<true>(row_storage, rows, columns, costs, cancel);
  std::vector<SortedLine<false>> column_lines =
      sort_lines<false>(column_storage, columns, rows, costs, cancel);
  for (auto& line : row_lines) line.start(demand, costs);
  for (auto& line : column_lines) line.start(supply, costs);

  // The fallback's first open row and column only move forward, as lines only close.
  std::size_t first_row = 0;
  std::size_t first_column = 0;

  // The lines still open, in ascending order; a closed line has penalty -1, never raises the
  // maximum, and never opens again, so it is dropped from the walk.
  std::vector<std::uint32_t> open_rows(row_lines.size());
  std::vector<std::uint32_t> open_columns(column_lines.size());
  for (std::size_t k = 0; k < open_rows.size(); ++k) open_rows[k] = static_cast<std::uint32_t>(k);
  for (std::size_t k = 0; k < open_columns.size(); ++k)
    open_columns[k] = static_cast<std::uint32_t>(k);
  auto offer_open = [](auto& lines, std::vector<std::uint32_t>& open, const Vector& amounts,
                       const Vector& crossing, const Matrix& costs, Selection& selection) {
    std::size_t kept = 0;
    for (const std::uint32_t k : open) {
      auto& line = lines[k];
      if (amounts[line.line] <= 0) continue;
      open[kept++] = k;
      line.refresh(crossing, costs);
      selection.offer(line.penalty());
    }
    open.resize(kept);
  };

  while (frame.open()) {
    cancel();
    Selection selection;
    offer_open(row_lines, open_rows, supply, demand, costs, selection);
    offer_open(column_lines, open_columns, demand, supply, costs, selection);
    Cell chosen = selection.chosen;
    if (!chosen.set()) {
      while (first_row < rows.size() && supply[rows[first_row]] <= 0) ++first_row;
      while (first_column < columns.size() && demand[columns[first_column]] <= 0) ++first_column;
      if (first_row == rows.size() || first_column == columns.size()) break;
      chosen = Cell{rows[first_row], columns[first_column]};
    }
    frame.ship(chosen, costs.row_data(chosen.row)[chosen.column]);
  }
}

}  // namespace

Outcome vogel_approximation(Problem problem, const CancelCheck& cancel) {
  Shipments frame(problem, footprint::kVogelCell);
  if (frame.fast_route())
    sorted_route(frame, cancel);
  else
    frame.with_reads([&](const auto& reads) { literal_route(frame, reads, cancel); });
  return std::move(frame).finish(kVogelFailure);
}

}  // namespace morvane
