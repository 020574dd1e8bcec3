// The literal route of MODI; see modi_literal.hpp.
#include "core/modi_literal.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::modi {

namespace {

// Smallest cost - (u_i + v[j]) over the non-basic cells of one row (wrapping), basic cells
// counted as 0: skipping them is the same as counting them as 0, since only values strictly
// below 0 can enter. Written as a plain reduction so that the compiler vectorises it.
Value row_minimum_nonbasic(const Value* __restrict costs, const Value* __restrict v,
                           const std::uint8_t* __restrict basic, Value ui, std::size_t n) {
  Value best = kValueMax;
  for (std::size_t j = 0; j < n; ++j) {
    // Flags are 0 or 1: the mask keeps a non-basic cell's value and zeroes a basic one.
    const std::uint32_t keep = static_cast<std::uint32_t>(basic[j]) - 1U;
    const Value d = static_cast<Value>(
        static_cast<std::uint32_t>(wrap_sub(costs[j], wrap_add(ui, v[j]))) & keep);
    best = d < best ? d : best;
  }
  return best;
}

}  // namespace

std::uint64_t LiteralRoute::compute_potentials(const ModiState& state, const ModiCosts& costs,
                                               Potentials& u, Potentials& v) {
  const std::size_t m = state.rows();
  const std::size_t n = state.cols();
  row_set_.assign(m, 0);
  column_set_.assign(n, 0);
  u.resize(m);  // sized here, at the literal route's first use
  v.resize(n);
  u[0] = 0;
  row_set_[0] = 1;
  const std::size_t sweeps = m + n;
  std::uint64_t visited = 0;
  for (std::size_t sweep = 0; sweep < sweeps; ++sweep) {
    visited += state.basic_count();
    bool changed = false;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j : state.basic_cols(i)) {
        if (row_set_[i] != 0 && column_set_[j] == 0) {
          v[j] = wrap_sub(costs.at(i, j), u[i]);
          column_set_[j] = 1;
          changed = true;
        } else if (row_set_[i] == 0 && column_set_[j] != 0) {
          u[i] = wrap_sub(costs.at(i, j), v[j]);
          row_set_[i] = 1;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  for (std::size_t i = 0; i < m; ++i)
    if (row_set_[i] == 0) u[i] = 0;
  for (std::size_t j = 0; j < n; ++j)
    if (column_set_[j] == 0) v[j] = 0;
  return visited;
}

bool LiteralRoute::find_entering_cell(const ModiState& state, const ModiCosts& costs,
                                      const Potentials& u, const Potentials& v,
                                      Cell& entering) const {
  const std::size_t m = state.rows();
  const std::size_t n = state.cols();
  if (!costs.is_flat()) {
    return first_most_negative(
        m, n, [&](std::size_t i, std::size_t j) { return state.is_basic(state.index(i, j)); },
        [&](std::size_t i, std::size_t j) {
          return wrap_sub(costs.at(i, j), wrap_add(u[i], v[j]));
        },
        entering);
  }
  Value best = 0;
  bool found = false;
  for (std::size_t i = 0; i < m; ++i) {
    const Value* row = costs.row(i);
    const std::uint8_t* flags = state.basis_row(i);
    const Value low = row_minimum_nonbasic(row, v.data(), flags, u[i], n);
    if (low < best) {
      best = low;
      std::size_t j = 0;
      while (flags[j] != 0 || wrap_sub(row[j], wrap_add(u[i], v[j])) != low) ++j;
      entering = Cell{i, j};
      found = true;
    }
  }
  return found;
}

// The search is written with one frame per extended state instead of a stack of states:
// the plain search pushes a state's candidates in ascending index order and then takes the
// last pushed off first, exploring its whole subtree before the next one comes off; a frame
// hands out the same candidates in descending order, one at a time, and each one is dealt
// with (closing test, then the mark) when it would have been taken off the stack. So the
// states are met in the same order and the same loop is found. Each path is kept as a
// parent link to the state it grew from.
//
// Marks. A state of even path length is reached by a row move, one of odd length (but the
// entering cell's own, length 1) by a column move, so the pair (cell, even) of a basic cell
// is only ever tested and set by row moves along its row, and (cell, odd) by column moves
// along its column. Each line keeps its marks as links over the positions of its basic
// cells (a marked position links to the one below it, with path halving), so that a frame
// skips the marked candidates, which the plain search would drop, in one step: a search
// costs about one step per basic cell instead of one per pair of cells in a line. A
// candidate that closes the loop is handed out even when marked (the closing test comes
// first). The entering cell, which is not basic, keeps its two marks apart.
bool LiteralRoute::find_loop(const ModiState& state, Cell entering, Loop& loop) {
  const std::size_t r0 = entering.row;
  const std::size_t c0 = entering.col;
  const std::size_t m = state.rows();
  const std::size_t n = state.cols();
  if (++search_ == 0) {  // the line stamps wrap: start them again
    std::fill(row_stamp_.begin(), row_stamp_.end(), 0);
    std::fill(col_stamp_.begin(), col_stamp_.end(), 0);
    std::fill(close_stamp_.begin(), close_stamp_.end(), 0);
    search_ = 1;
  }
  // Each line's block of links: one slot per basic cell after a sentinel at 0.
  row_base_.resize(m);
  col_base_.resize(n);
  row_stamp_.resize(m, 0);
  col_stamp_.resize(n, 0);
  close_stamp_.resize(m, 0);
  close_at_.resize(m);
  std::size_t rows_size = 0;
  for (std::size_t i = 0; i < m; ++i)
    row_base_[i] = rows_size, rows_size += 1 + state.basic_cols(i).size();
  std::size_t cols_size = 0;
  for (std::size_t j = 0; j < n; ++j)
    col_base_[j] = cols_size, cols_size += 1 + state.basic_rows(j).size();
  if (row_links_.size() < rows_size) row_links_.resize(rows_size);
  if (col_links_.size() < cols_size) col_links_.resize(cols_size);
  searched_ = m + n;
  // The links of a line, set up when the search first walks along it.
  const auto links_of = [&](bool along_row, std::size_t line_index, std::size_t size) {
    Links& links = along_row ? row_links_ : col_links_;
    std::uint32_t& stamp = along_row ? row_stamp_[line_index] : col_stamp_[line_index];
    std::uint32_t* block =
        links.data() + (along_row ? row_base_[line_index] : col_base_[line_index]);
    if (stamp != search_) {
      stamp = search_;
      for (std::size_t k = 0; k <= size; ++k) block[k] = static_cast<std::uint32_t>(k);
      searched_ += size + 1;
    }
    return block;
  };
  bool entering_marked[2] = {false, false};  // (entering cell, parity)

  nodes_.clear();
  frames_.clear();
  const auto extend = [&](std::size_t row, std::size_t col, std::size_t parent,
                          std::size_t length) {
    nodes_.push_back(SearchNode{row, col, parent, length});
    const bool along_row = length % 2 == 1;
    const std::span<const std::uint32_t> line =
        along_row ? state.basic_cols(row) : state.basic_rows(col);
    Frame frame{nodes_.size() - 1, line.size(), false, 0, false};
    // The entering cell is a candidate from path length 2 on, in the entering row (row
    // move) or column (column move), except from itself.
    frame.with_entering =
        length >= 2 && (along_row ? row == r0 && col != c0 : col == c0 && row != r0);
    if (along_row) {
      // A row move closes at most at (row, c0), from path length 4 on, outside row r0.
      if (length + 1 >= 4 && row != r0 && col != c0 && state.is_basic(state.index(row, c0))) {
        if (close_stamp_[row] != search_) {  // its position, found once per search
          close_stamp_[row] = search_;
          close_at_[row] = 1 + static_cast<std::size_t>(
                                   std::lower_bound(line.begin(), line.end(), c0) - line.begin());
        }
        frame.closing_at = close_at_[row];
      }
    } else {
      // A column move along the entering column closes at every basic cell (none lies in
      // row r0, where the entering cell is) from path length 4 on.
      frame.all_close = length + 1 >= 4 && col == c0;
    }
    frames_.push_back(frame);
    searched_ += 4;  // a state and a frame written
  };
  extend(r0, c0, kNone, 1);
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    const SearchNode node = nodes_[frame.node];
    const bool along_row = node.length % 2 == 1;
    const std::span<const std::uint32_t> line =
        along_row ? state.basic_cols(node.row) : state.basic_rows(node.col);
    std::uint32_t* links = links_of(along_row, along_row ? node.row : node.col, line.size());
    const std::size_t own = along_row ? node.col : node.row;
    const std::size_t entering_at = along_row ? c0 : r0;
    // The next candidate in descending order: the highest unmarked position at or below the
    // cursor other than the state's own cell (any position when all close), or the closing
    // candidate if it lies above that, or the entering cell if its place is above both.
    std::size_t k = frame.cursor;
    for (;;) {
      if (!frame.all_close) {
        while (links[k] != k) {
          links[k] = links[links[k]];
          k = links[k];
          ++searched_;
        }
      }
      if (k == 0 || line[k - 1] != own) break;
      --k;
    }
    if (frame.closing_at > k && frame.closing_at <= frame.cursor) k = frame.closing_at;
    ++searched_;
    const std::size_t length = node.length + 1;
    const std::size_t parent = frame.node;  // `frame` may move once a state is extended
    std::size_t row = node.row;
    std::size_t col = node.col;
    if (frame.with_entering && (k == 0 || line[k - 1] < entering_at)) {
      frame.with_entering = false;
      row = r0;
      col = c0;
    } else if (k == 0) {
      frames_.pop_back();
      continue;
    } else {
      (along_row ? col : row) = line[k - 1];
      frame.cursor = k - 1;
    }
    if (length >= 4 && row != r0 && col == c0) {
      loop.clear();
      loop.push_back(Cell{row, col});
      for (std::size_t at = parent; at != kNone; at = nodes_[at].parent)
        loop.push_back(Cell{nodes_[at].row, nodes_[at].col});
      std::reverse(loop.begin(), loop.end());
      return true;
    }
    if (row == r0 && col == c0) {
      bool& marked = entering_marked[length & 1];
      if (marked) continue;
      marked = true;
    } else {
      links[k] = static_cast<std::uint32_t>(k - 1);  // unmarked, or it would have closed
    }
    extend(row, col, parent, length);
  }
  return false;
}

}  // namespace morvane::modi
