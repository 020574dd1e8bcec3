// The spanning-tree basis of MODI; see modi_tree.hpp.
#include "core/modi_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/assert.hpp"

namespace morvane::modi {

bool SpanningTree::build(const ModiState& state, const ModiCosts& costs) {
  const std::size_t m = state.rows();
  const std::size_t nodes = m + state.cols();
  m_ = m;
  valid_ = false;
  u_.assign(m, 0);
  v_.assign(state.cols(), 0);
  nodes_.assign(nodes, Node{kNone, 0, 0, 0, 0});  // size 0: not reached yet
  // Depth-first from row 0; the order nodes are taken off the stack is a preorder.
  moved_.clear();
  // Scratch for the whole run: a path, a subtree and a stack hold at most every node.
  moved_.reserve(nodes);
  stack_.reserve(nodes);
  up_.reserve(nodes);
  down_.reserve(nodes);
  stack_.assign(1, 0);
  nodes_[0].size = 1;
  while (!stack_.empty()) {
    const std::size_t node = stack_.back();
    stack_.pop_back();
    moved_.push_back(node);
    const auto reach = [&](std::size_t next, std::int64_t potential) {
      if (nodes_[next].size != 0) return;
      nodes_[next].size = 1;
      nodes_[next].parent = node;
      nodes_[next].depth = nodes_[node].depth + 1;
      (next < m ? u_[next] : v_[next - m]) = potential;
      stack_.push_back(next);
    };
    if (node < m) {
      for (std::size_t j : state.basic_cols(node)) reach(m + j, costs.at(node, j) - u_[node]);
    } else {
      const std::size_t j = node - m;
      for (std::size_t i : state.basic_rows(j)) reach(i, costs.at(i, j) - v_[j]);
    }
  }
  if (moved_.size() != nodes) return false;
  for (std::size_t k = nodes; k-- > 1;)
    nodes_[nodes_[moved_[k]].parent].size += nodes_[moved_[k]].size;
  for (std::size_t k = 0; k < nodes; ++k) {
    const std::size_t after = moved_[k + 1 < nodes ? k + 1 : 0];
    nodes_[moved_[k]].next = after;
    nodes_[after].prev = moved_[k];
  }
  moved_.clear();
  bound_potentials();
  valid_ = true;
  return true;
}

void SpanningTree::bound_potentials() {
  u_low_ = *std::min_element(u_.begin(), u_.end());
  u_high_ = *std::max_element(u_.begin(), u_.end());
  v_low_ = *std::min_element(v_.begin(), v_.end());
  v_high_ = *std::max_element(v_.begin(), v_.end());
}

bool SpanningTree::reduced_costs_fit(const ModiCosts& costs) {
  const auto fit = [&] {
    return costs.lowest() - (u_high_ + v_high_) >= std::int64_t{INT32_MIN} &&
           costs.highest() - (u_low_ + v_low_) <= std::int64_t{INT32_MAX};
  };
  if (fit()) return true;
  bound_potentials();
  return fit();
}

void SpanningTree::find_loop(Cell entering, Loop& loop) {
  std::size_t a = entering.row;
  std::size_t b = m_ + entering.col;
  up_.clear();
  down_.clear();
  while (nodes_[a].depth > nodes_[b].depth) up_.push_back(a), a = nodes_[a].parent;
  while (nodes_[b].depth > nodes_[a].depth) down_.push_back(b), b = nodes_[b].parent;
  while (a != b) {
    up_.push_back(a), a = nodes_[a].parent;
    down_.push_back(b), b = nodes_[b].parent;
  }
  up_.push_back(a);
  lca_position_ = up_.size() - 1;
  for (std::size_t k = down_.size(); k-- > 0;) up_.push_back(down_[k]);
  loop.clear();
  loop.push_back(entering);
  for (std::size_t k = 0; k + 1 < up_.size(); ++k) {
    const std::size_t x = up_[k];
    const std::size_t y = up_[k + 1];
    loop.push_back(x < m_ ? Cell{x, y - m_} : Cell{y, x - m_});
  }
}

void SpanningTree::add_to_sizes(std::size_t node, std::size_t count, bool add) {
  for (; node != kNone; node = nodes_[node].parent)
    nodes_[node].size = add ? nodes_[node].size + count : nodes_[node].size - count;
}

void SpanningTree::pivot(const ModiState& state, Cell entering, std::size_t leaving_position,
                         [[maybe_unused]] const Loop& loop, std::int64_t reduced) {
  MORVANE_ASSERT(valid_ && leaving_position >= 1 && leaving_position < loop.size());
  // Loop position k joins path nodes k - 1 and k; the lower of the two roots the cut subtree.
  moved_holds_row_ = leaving_position <= lca_position_;
  const std::size_t top = moved_holds_row_ ? up_[leaving_position - 1] : up_[leaving_position];
  moved_.clear();
  for (std::size_t node = top, k = 0; k < nodes_[top].size; ++k, node = nodes_[node].next)
    moved_.push_back(node);
  // The cut side's potentials, so that the entering cell's reduced cost becomes 0.
  const std::int64_t row_shift = moved_holds_row_ ? reduced : -reduced;
  for (std::size_t node : moved_) {
    if (node < m_) {
      const std::int64_t u = u_[node] += row_shift;
      u_low_ = std::min(u_low_, u), u_high_ = std::max(u_high_, u);
    } else {
      const std::int64_t v = v_[node - m_] -= row_shift;
      v_low_ = std::min(v_low_, v), v_high_ = std::max(v_high_, v);
    }
  }
  // Out of the thread and out of its ancestors' sizes, then hung below the other end.
  const std::size_t before = nodes_[top].prev;
  const std::size_t after = nodes_[moved_.back()].next;
  nodes_[before].next = after;
  nodes_[after].prev = before;
  add_to_sizes(nodes_[top].parent, moved_.size(), false);
  const std::size_t row_end = entering.row;
  const std::size_t column_end = m_ + entering.col;
  if (moved_holds_row_)
    hang(state, row_end, column_end);
  else
    hang(state, column_end, row_end);
}

// Re-roots the moved subtree at `top` (its end of the entering cell) below `below`: parents,
// depths and preorder by a depth-first walk over its basic cells, sizes from the preorder,
// and the preorder spliced into the thread right after `below`.
void SpanningTree::hang(const ModiState& state, std::size_t top, std::size_t below) {
  const std::size_t count = moved_.size();
  moved_.clear();
  nodes_[top].parent = below;
  nodes_[top].depth = nodes_[below].depth + 1;
  stack_.assign(1, top);
  while (!stack_.empty()) {
    const std::size_t node = stack_.back();
    stack_.pop_back();
    moved_.push_back(node);
    nodes_[node].size = 1;
    const auto reach = [&](std::size_t next) {
      if (next == nodes_[node].parent) return;
      nodes_[next].parent = node;
      nodes_[next].depth = nodes_[node].depth + 1;
      stack_.push_back(next);
    };
    if (node < m_) {
      for (std::size_t j : state.basic_cols(node)) reach(m_ + j);
    } else {
      for (std::size_t i : state.basic_rows(node - m_)) reach(i);
    }
  }
  MORVANE_ASSERT(moved_.size() == count);
  for (std::size_t k = count; k-- > 1;)
    nodes_[nodes_[moved_[k]].parent].size += nodes_[moved_[k]].size;
  const std::size_t after = nodes_[below].next;
  std::size_t last = below;
  for (std::size_t node : moved_) {
    nodes_[last].next = node;
    nodes_[node].prev = last;
    last = node;
  }
  nodes_[last].next = after;
  nodes_[after].prev = last;
  add_to_sizes(below, count, true);
}

void SpanningTree::check([[maybe_unused]] const ModiState& state,
                         [[maybe_unused]] const ModiCosts& costs) const {
#ifndef NDEBUG
  const std::size_t nodes = m_ + state.cols();
  MORVANE_ASSERT(valid_ && state.basic_count() + 1 == nodes);
  // The thread visits every node once, parents before children, subtrees as nested runs.
  std::vector<std::size_t> position(nodes, kNone);
  std::vector<std::size_t> order;
  std::size_t node = 0;
  for (std::size_t k = 0; k < nodes; ++k, node = nodes_[node].next) {
    MORVANE_ASSERT(position[node] == kNone && nodes_[nodes_[node].next].prev == node);
    position[node] = k;
    order.push_back(node);
  }
  MORVANE_ASSERT(node == 0 && nodes_[0].parent == kNone && nodes_[0].size == nodes);
  std::vector<std::size_t> sizes(nodes, 1);
  for (std::size_t k = nodes; k-- > 1;) {
    node = order[k];
    const std::size_t up = nodes_[node].parent;
    MORVANE_ASSERT(up != kNone && nodes_[node].depth == nodes_[up].depth + 1);
    MORVANE_ASSERT(position[up] < position[node] &&
                   position[node] + nodes_[node].size <= position[up] + nodes_[up].size);
    const Cell edge = node < m_ ? Cell{node, up - m_} : Cell{up, node - m_};
    MORVANE_ASSERT(state.is_basic(state.index(edge)));
    sizes[up] += sizes[node];
  }
  for (std::size_t k = 0; k < nodes; ++k) MORVANE_ASSERT(sizes[k] == nodes_[k].size);
  // Basic cells at reduced cost 0.
  for (std::size_t i = 0; i < m_; ++i)
    for (std::size_t j : state.basic_cols(i)) MORVANE_ASSERT(reduced_cost(costs, Cell{i, j}) == 0);
#endif
}

}  // namespace morvane::modi
