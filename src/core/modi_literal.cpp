// The literal route of MODI; see modi_literal.hpp.
#include "core/modi_literal.hpp"

#include <algorithm>
#include <cstdint>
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
                                               std::vector<Value>& u, std::vector<Value>& v) {
  const std::size_t m = state.rows();
  const std::size_t n = state.cols();
  row_set_.assign(m, 0);
  column_set_.assign(n, 0);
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
                                      const std::vector<Value>& u, const std::vector<Value>& v,
                                      Cell& entering) const {
  const std::size_t m = state.rows();
  const std::size_t n = state.cols();
  Value best = 0;
  bool found = false;
  if (!costs.is_flat()) {
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (state.is_basic(state.index(i, j))) continue;
        const Value d = wrap_sub(costs.at(i, j), wrap_add(u[i], v[j]));
        if (d < best) {
          best = d;
          entering = Cell{i, j};
          found = true;
        }
      }
    }
    return found;
  }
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
// states are met in the same order and the same loop is found, without pushing candidates
// that would only be dropped. Each path is kept as a parent link to the state it grew from.
// A pair (cell, parity) is marked extended by the number of the search in a flat array of
// two stamps per cell.
bool LiteralRoute::find_loop(const ModiState& state, Cell entering, std::vector<Cell>& loop) {
  const std::size_t r0 = entering.row;
  const std::size_t c0 = entering.col;
  if (stamps_.empty()) stamps_.assign(2 * state.rows() * state.cols(), 0);
  if (++search_ == 0) {
    std::fill(stamps_.begin(), stamps_.end(), 0);
    search_ = 1;
  }
  nodes_.clear();
  frames_.clear();
  searched_ = 0;
  const auto extend = [&](std::size_t row, std::size_t col, std::size_t parent,
                          std::size_t length) {
    nodes_.push_back(SearchNode{row, col, parent, length});
    const bool along_row = length % 2 == 1;
    const std::vector<std::size_t>& line =
        along_row ? state.basic_cols(row) : state.basic_rows(col);
    // The entering cell is a candidate from path length 2 on, in the entering row (row
    // move) or column (column move), except from itself.
    const bool with_entering =
        length >= 2 && (along_row ? row == r0 && col != c0 : col == c0 && row != r0);
    frames_.push_back(Frame{nodes_.size() - 1, line.size(), with_entering});
    searched_ += line.size() + 1;
  };
  extend(r0, c0, kNone, 1);
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    const SearchNode node = nodes_[frame.node];
    const bool along_row = node.length % 2 == 1;
    const std::vector<std::size_t>& line =
        along_row ? state.basic_cols(node.row) : state.basic_rows(node.col);
    // The next candidate in descending order: the line's cells above the entering cell's
    // place, the entering cell, the cells below it; the state's own cell is skipped.
    const std::size_t own = along_row ? node.col : node.row;
    const std::size_t entering_at = along_row ? c0 : r0;
    std::size_t index = kNone;
    while (frame.cursor > 0 && line[frame.cursor - 1] == own) --frame.cursor;
    if (frame.with_entering && (frame.cursor == 0 || line[frame.cursor - 1] < entering_at)) {
      frame.with_entering = false;
      index = entering_at;
    } else if (frame.cursor > 0) {
      index = line[--frame.cursor];
    } else {
      frames_.pop_back();
      continue;
    }
    const std::size_t row = along_row ? node.row : index;
    const std::size_t col = along_row ? index : node.col;
    const std::size_t length = node.length + 1;
    const std::size_t parent = frame.node;  // `frame` may move once a state is extended
    if (length >= 4 && row != r0 && col == c0) {
      loop.clear();
      loop.push_back(Cell{row, col});
      for (std::size_t at = parent; at != kNone; at = nodes_[at].parent)
        loop.push_back(Cell{nodes_[at].row, nodes_[at].col});
      std::reverse(loop.begin(), loop.end());
      return true;
    }
    std::uint32_t& stamp = stamps_[2 * state.index(row, col) + (length & 1)];
    if (stamp == search_) continue;
    stamp = search_;
    extend(row, col, parent, length);
  }
  return false;
}

}  // namespace morvane::modi
