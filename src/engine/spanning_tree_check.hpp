// SpanningTree::check: the whole tree against its definition, in debug and sanitizer builds
// (a no-op otherwise): the thread a preorder cycle through the nodes that are not leaves, the
// subtree sizes and last successors, the arcs' ends, reduced cost 0 on every tree arc, flows
// within their bounds, no empty arc pointing down and no full one pointing up (strong
// feasibility), every line's quantity shipped (arcs resting at capacity included), and the
// leaves' bookkeeping.
#pragma once

#include <vector>

#include "core/assert.hpp"
#include "engine/spanning_tree.hpp"

namespace morvane::engine {

template <class Stored>
void SpanningTree<Stored>::check() const {
#ifndef NDEBUG
  const Node all = root_ + 1;
  // The thread: one cycle through every node, from the root, with rev_thread its inverse.
  std::vector<Node> order;
  std::vector<Node> position(static_cast<std::size_t>(all), -1);
  Node u = root_;
  do {
    MORVANE_ASSERT(position[u] == -1);
    position[u] = static_cast<Node>(order.size());
    order.push_back(u);
    MORVANE_ASSERT(rev_thread_[thread_[u]] == u);
    u = thread_[u];
  } while (u != root_);
  Node core = 0;
  for (Node v = 0; v < all; ++v) core += leaf_[v] ? 0 : 1;
  MORVANE_ASSERT(static_cast<Node>(order.size()) == core);
  for (Node v = 0; v < all; ++v) {
    MORVANE_ASSERT(!leaf_[v] || (leaves_ && v >= net_.m && v < root_ && !leaf_[parent_[v]]));
    if (v >= net_.m && v < root_)
      MORVANE_ASSERT(owner_[v - net_.m] ==
                     (leaf_[v] && !is_artificial(pred_[v]) ? parent_[v] : Node{-1}));
    // A destination in the thread has a child there (else it would be a leaf).
    if (leaves_ && !leaf_[v] && v >= net_.m && v < root_) MORVANE_ASSERT(succ_num_[v] > 1);
  }
  // Preorder: each subtree is the run from u to last_succ[u], of succ_num[u] nodes, each one
  // a descendant of u; the node after it is not.
  auto descends = [&](Node w, Node a) {
    for (Node steps = 0; w != -1 && steps <= all; w = parent_[w], ++steps)
      if (w == a) return true;
    return false;
  };
  for (Node v = 0; v < all; ++v) {
    if (leaf_[v]) continue;
    const Node first = position[v], last = position[last_succ_[v]];
    MORVANE_ASSERT(last - first + 1 == succ_num_[v]);
    for (Node k = first; k <= last; ++k) MORVANE_ASSERT(descends(order[k], v));
    if (last + 1 < core) MORVANE_ASSERT(!descends(order[last + 1], v));
  }
  // Arcs: the right ends, reduced cost 0, flow >= 0, no zero-flow arc pointing down.
  std::vector<Quantity> balance(static_cast<std::size_t>(all), 0);
  for (Node v = 0; v < root_; ++v) {
    const Node s = up_[v] ? v : parent_[v];
    const Node t = up_[v] ? parent_[v] : v;
    const Arc e = pred_[v];
    Cost c;
    if (is_artificial(e)) {
      MORVANE_ASSERT(e == artificial_arc(v) && parent_[v] == root_);
      MORVANE_ASSERT(up_[v] == artificial_up(v));
      c = artificial_cost(v);
    } else {
      MORVANE_ASSERT(s < net_.m && t >= net_.m && t < root_);
      if (net_.dense) {
        MORVANE_ASSERT(e == static_cast<Arc>(t - net_.m) * net_.m + s);
      } else {
        MORVANE_ASSERT(e >= net_.row_start[s] && e < net_.row_start[s + 1]);
        MORVANE_ASSERT(net_.column[e] == t - net_.m);
      }
      c = net_.cost[e];
    }
    MORVANE_ASSERT(c + potential(s) - potential(t) == 0);
    MORVANE_ASSERT(flow_[v] >= 0);
    MORVANE_ASSERT(flow_[v] > 0 || up_[v]);
    if (bounded_ && !is_artificial(e)) {
      MORVANE_ASSERT(!at_capacity(e));
      MORVANE_ASSERT(flow_[v] <= net_.cap[e]);
      MORVANE_ASSERT(flow_[v] < net_.cap[e] || !up_[v]);
    }
    balance[s] += flow_[v];
    balance[t] -= flow_[v];
  }
  for_each_full_arc([&](Arc e) {
    Node s = 0, t = 0;
    if (net_.dense) {
      s = static_cast<Node>(e % net_.m);
      t = static_cast<Node>(net_.m + e / net_.m);
    } else {
      while (net_.row_start[s + 1] <= e) ++s;
      t = net_.m + net_.column[e];
    }
    MORVANE_ASSERT(net_.cap[e] > 0 && net_.cap[e] < Network<Stored>::kNoLimit);
    balance[s] += net_.cap[e];
    balance[t] -= net_.cap[e];
  });
  for (Node v = 0; v < net_.m; ++v) MORVANE_ASSERT(balance[v] == net_.supply[v]);
  for (Node v = net_.m; v < root_; ++v) MORVANE_ASSERT(balance[v] == -net_.demand[v - net_.m]);
#endif
}

}  // namespace morvane::engine
