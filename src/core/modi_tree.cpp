// The spanning-tree basis of MODI; see modi_tree.hpp.
#include "core/modi_tree.hpp"

#include <vector>

namespace morvane::modi {

bool SpanningTree::compute_potentials(const ModiState& state, const ModiCosts& costs,
                                      std::vector<Value>& u, std::vector<Value>& v) {
  const std::size_t m = state.rows();
  const std::size_t nodes = m + state.cols();
  m_ = m;
  parent_.assign(nodes, kNone);
  depth_.assign(nodes, 0);
  queue_.clear();
  queue_.push_back(0);
  parent_[0] = 0;
  u[0] = 0;
  for (std::size_t head = 0; head < queue_.size(); ++head) {
    const std::size_t node = queue_[head];
    if (node < m) {
      for (std::size_t j : state.basic_cols(node)) {
        const std::size_t next = m + j;
        if (parent_[next] != kNone) continue;
        parent_[next] = node;
        depth_[next] = depth_[node] + 1;
        v[j] = wrap_sub(costs.at(node, j), u[node]);
        queue_.push_back(next);
      }
    } else {
      const std::size_t j = node - m;
      for (std::size_t i : state.basic_rows(j)) {
        if (parent_[i] != kNone) continue;
        parent_[i] = node;
        depth_[i] = depth_[node] + 1;
        u[i] = wrap_sub(costs.at(i, j), v[j]);
        queue_.push_back(i);
      }
    }
  }
  return queue_.size() == nodes;
}

void SpanningTree::find_loop(Cell entering, std::vector<Cell>& loop) {
  std::size_t a = entering.row;
  std::size_t b = m_ + entering.col;
  up_.clear();
  down_.clear();
  while (depth_[a] > depth_[b]) up_.push_back(a), a = parent_[a];
  while (depth_[b] > depth_[a]) down_.push_back(b), b = parent_[b];
  while (a != b) {
    up_.push_back(a), a = parent_[a];
    down_.push_back(b), b = parent_[b];
  }
  up_.push_back(a);
  up_.insert(up_.end(), down_.rbegin(), down_.rend());
  loop.clear();
  loop.push_back(entering);
  for (std::size_t k = 0; k + 1 < up_.size(); ++k) {
    const std::size_t x = up_[k];
    const std::size_t y = up_[k + 1];
    loop.push_back(x < m_ ? Cell{x, y - m_} : Cell{y, x - m_});
  }
}

void SpanningTree::cut_side(const ModiState& state, Cell cell,
                            std::vector<std::size_t>& side) const {
  const std::size_t a = cell.row;
  const std::size_t b = m_ + cell.col;
  const std::size_t child = parent_[b] == a ? b : a;
  side.clear();
  side.push_back(child);
  for (std::size_t head = 0; head < side.size(); ++head) {
    const std::size_t node = side[head];
    if (node < m_) {
      for (std::size_t j : state.basic_cols(node))
        if (parent_[m_ + j] == node) side.push_back(m_ + j);
    } else {
      for (std::size_t i : state.basic_rows(node - m_))
        if (parent_[i] == node) side.push_back(i);
    }
  }
}

}  // namespace morvane::modi
