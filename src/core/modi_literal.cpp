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

void LiteralRoute::compute_potentials(const ModiState& state, const ModiCosts& costs,
                                      std::vector<Value>& u, std::vector<Value>& v) {
  const std::size_t m = state.rows();
  const std::size_t n = state.cols();
  row_set_.assign(m, 0);
  column_set_.assign(n, 0);
  u[0] = 0;
  row_set_[0] = 1;
  const std::size_t sweeps = m + n;
  for (std::size_t sweep = 0; sweep < sweeps; ++sweep) {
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

void LiteralRoute::push_state(std::size_t row, std::size_t col, std::size_t parent) {
  nodes_.push_back(SearchNode{row, col, parent, nodes_[parent].length + 1});
  stack_.push_back(nodes_.size() - 1);
}

// Each path is kept as a parent link to the state it grew from. A pair (cell, parity) is
// marked extended by the number of the search in a flat array of two stamps per cell.
bool LiteralRoute::find_loop(const ModiState& state, Cell entering, std::vector<Cell>& loop) {
  const std::size_t r0 = entering.row;
  const std::size_t c0 = entering.col;
  if (stamps_.empty()) stamps_.assign(2 * state.rows() * state.cols(), 0);
  if (++search_ == 0) {
    std::fill(stamps_.begin(), stamps_.end(), 0);
    search_ = 1;
  }
  nodes_.clear();
  stack_.clear();
  nodes_.push_back(SearchNode{r0, c0, kNone, 1});
  stack_.push_back(0);
  while (!stack_.empty()) {
    const std::size_t id = stack_.back();
    stack_.pop_back();
    const SearchNode node = nodes_[id];
    if (node.length >= 4 && node.row != r0 && node.col == c0) {
      loop.clear();
      for (std::size_t at = id; at != kNone; at = nodes_[at].parent)
        loop.push_back(Cell{nodes_[at].row, nodes_[at].col});
      std::reverse(loop.begin(), loop.end());
      return true;
    }
    if (node.length >= 2) {
      std::uint32_t& stamp = stamps_[2 * state.index(node.row, node.col) + (node.length & 1)];
      if (stamp == search_) continue;
      stamp = search_;
    }
    if (node.length % 2 == 1) {
      // Row move: basic cells of the row in ascending column order, the entering cell
      // merged into its place.
      bool with_entering = node.length >= 2 && node.row == r0 && node.col != c0;
      for (std::size_t j : state.basic_cols(node.row)) {
        if (with_entering && c0 < j) push_state(r0, c0, id), with_entering = false;
        if (j != node.col) push_state(node.row, j, id);
      }
      if (with_entering) push_state(r0, c0, id);
    } else {
      // Column move: basic cells of the column in ascending row order, likewise.
      bool with_entering = node.length >= 2 && node.col == c0 && node.row != r0;
      for (std::size_t i : state.basic_rows(node.col)) {
        if (with_entering && r0 < i) push_state(r0, c0, id), with_entering = false;
        if (i != node.row) push_state(i, node.col, id);
      }
      if (with_entering) push_state(r0, c0, id);
    }
  }
  return false;
}

}  // namespace morvane::modi
