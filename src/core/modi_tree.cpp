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
  nodes_.assign(nodes, Node{kNone, kNone});  // depth kNone: not reached yet
  // Scratch for the whole run: a path, a subtree and a stack hold at most every node.
  moved_.reserve(nodes);
  stack_.reserve(nodes);
  down_.reserve(nodes);
  moved_.clear();
  // Depth-first from row 0. A node is marked when pushed, so the stack never holds more
  // than every node; the costs are flat on this route.
  stack_.resize_unset(nodes);
  std::size_t* const stack = stack_.data();
  std::size_t top = 0;
  std::size_t reached = 1;
  nodes_[0].depth = 0;
  stack[top++] = 0;
  while (top > 0) {
    const std::size_t node = stack[--top];
    const std::size_t depth = nodes_[node].depth + 1;
    if (node < m) {
      const Value* cost = costs.row(node);
      const std::int64_t u = u_[node];
      for (std::size_t j : state.basic_cols(node)) {
        Node& next = nodes_[m + j];
        if (next.depth != kNone) continue;
        next = Node{node, depth};
        v_[j] = cost[j] - u;
        stack[top++] = m + j;
        ++reached;
      }
    } else {
      const std::size_t j = node - m;
      const std::int64_t v = v_[j];
      for (std::size_t i : state.basic_rows(j)) {
        Node& next = nodes_[i];
        if (next.depth != kNone) continue;
        next = Node{node, depth};
        u_[i] = costs.row(i)[j] - v;
        stack[top++] = i;
        ++reached;
      }
    }
  }
  stack_.clear();
  if (reached != nodes) return false;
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
  // The path climbs from both ends of the entering cell to their common ancestor. The row
  // side's cells go into the loop as the climb meets them; the column side's nodes are kept
  // and joined backwards after it. The path has at most every node, so the loop (the
  // entering cell and one cell per step) has at most as many cells.
  const std::size_t nodes = nodes_.size();
  loop.resize_unset(nodes);
  down_.resize_unset(nodes);
  Cell* out = loop.data();
  std::size_t* const down = down_.data();
  std::size_t below = 0;
  const auto joining = [&](std::size_t x, std::size_t y) {
    return x < m_ ? Cell{x, y - m_} : Cell{y, x - m_};
  };
  std::size_t a = entering.row;
  std::size_t b = m_ + entering.col;
  std::size_t up = 1;  // the row side's nodes, the common ancestor included
  const auto climb = [&] {
    const std::size_t parent = nodes_[a].parent;
    *out++ = joining(a, parent);
    a = parent;
    ++up;
  };
  *out++ = entering;
  while (nodes_[a].depth > nodes_[b].depth) climb();
  while (nodes_[b].depth > nodes_[a].depth) down[below++] = b, b = nodes_[b].parent;
  while (a != b) {
    climb();
    down[below++] = b, b = nodes_[b].parent;
  }
  lca_position_ = up - 1;
  for (std::size_t x = a; below-- > 0; x = down[below]) *out++ = joining(x, down[below]);
  loop.resize_unset(static_cast<std::size_t>(out - loop.data()));
  down_.clear();
}

void SpanningTree::pivot(const ModiState& state, Cell entering, std::size_t leaving_position,
                         [[maybe_unused]] const Loop& loop, std::int64_t reduced) {
  MORVANE_ASSERT(valid_ && leaving_position >= 1 && leaving_position < loop.size());
  // Loop position k joins path nodes k - 1 and k: the leaving cell lies on the entering
  // row's side of the common ancestor, or on the entering column's; the subtree below it
  // holds that end of the entering cell.
  moved_holds_row_ = leaving_position <= lca_position_;
  const std::size_t row_end = entering.row;
  const std::size_t column_end = m_ + entering.col;
  // The cut side's potentials shift so that the entering cell's reduced cost becomes 0.
  const std::int64_t row_shift = moved_holds_row_ ? reduced : -reduced;
  if (moved_holds_row_)
    hang(state, row_end, column_end, row_shift);
  else
    hang(state, column_end, row_end, row_shift);
}

// The subtree cut off by the leaving cell, re-rooted at `top` (its end of the entering cell)
// below `below`: a depth-first walk over the basic cells (the basis already updated, so the
// walk stays in the subtree) sets parents and depths and shifts the potentials.
void SpanningTree::hang(const ModiState& state, std::size_t top, std::size_t below,
                        std::int64_t row_shift) {
  // Each node of the subtree is pushed once (its parent is never pushed back), so the
  // stack and the moved nodes stay within every node.
  const std::size_t nodes = nodes_.size();
  moved_.resize_unset(nodes);
  stack_.resize_unset(nodes);
  std::size_t* const moved = moved_.data();
  std::size_t* const stack = stack_.data();
  std::size_t count = 0;
  std::size_t size = 0;
  nodes_[top] = Node{below, nodes_[below].depth + 1};
  stack[size++] = top;
  while (size > 0) {
    const std::size_t node = stack[--size];
    moved[count++] = node;
    const Node here = nodes_[node];
    const Node child{node, here.depth + 1};
    if (node < m_) {
      const std::int64_t u = u_[node] += row_shift;
      u_low_ = std::min(u_low_, u), u_high_ = std::max(u_high_, u);
      for (std::size_t j : state.basic_cols(node)) {
        const std::size_t next = m_ + j;
        if (next == here.parent) continue;
        nodes_[next] = child;
        stack[size++] = next;
      }
    } else {
      const std::int64_t v = v_[node - m_] -= row_shift;
      v_low_ = std::min(v_low_, v), v_high_ = std::max(v_high_, v);
      for (std::size_t i : state.basic_rows(node - m_)) {
        if (i == here.parent) continue;
        nodes_[i] = child;
        stack[size++] = i;
      }
    }
  }
  moved_.resize_unset(count);
  stack_.clear();
}

void SpanningTree::check([[maybe_unused]] const ModiState& state,
                         [[maybe_unused]] const ModiCosts& costs) const {
#ifndef NDEBUG
  const std::size_t nodes = m_ + state.cols();
  MORVANE_ASSERT(valid_ && state.basic_count() + 1 == nodes);
  // Row 0 is the root, and every other node hangs by a basic cell from a node one level up:
  // so each reaches the root, and its m + n - 1 cells to its parent are the basis.
  MORVANE_ASSERT(nodes_[0].parent == kNone && nodes_[0].depth == 0);
  for (std::size_t node = 1; node < nodes; ++node) {
    const std::size_t up = nodes_[node].parent;
    MORVANE_ASSERT(up != kNone && (up < m_) != (node < m_) &&
                   nodes_[node].depth == nodes_[up].depth + 1);
    const Cell edge = node < m_ ? Cell{node, up - m_} : Cell{up, node - m_};
    MORVANE_ASSERT(state.is_basic(state.index(edge)));
  }
  // Basic cells at reduced cost 0.
  for (std::size_t i = 0; i < m_; ++i)
    for (std::size_t j : state.basic_cols(i)) MORVANE_ASSERT(reduced_cost(costs, Cell{i, j}) == 0);
#endif
}

}  // namespace morvane::modi
