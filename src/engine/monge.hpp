// Monge costs, solved by the north-west corner rule (Hoffman, "On simple linear programming
// problems", 1963): when c(i, j) + c(i+1, j+1) <= c(i, j+1) + c(i+1, j) for every i and j, the
// north-west corner plan is optimal whatever the quantities; when the reverse inequality holds
// (inverse Monge: i*j, say), the costs are Monge with the destinations in reverse order, and
// the corner rule on that order is. Costs of the form a(i) + b(j) (constant along a row or a
// column, or equal everywhere) are both, so every plan of the corner rule is optimal for them.
//
// The test reads neighbouring destinations' costs (contiguous here) and stops at the first pair
// that rules both orders out, which on unstructured costs is the first. The plan's staircase of
// m + n - 1 cells (zero-flow cells where a source and a destination run out together) is a
// spanning tree; its potentials are proved by one pass over every arc, the pass a pricing ends
// with, so the answer carries the same proof as the simplex's. (For Monge costs the pass always
// finds every reduced cost >= 0; should it not, the caller solves by the simplex instead.)
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/problem.hpp"
#include "engine/lowest.hpp"
#include "engine/network.hpp"

namespace morvane::engine {

// +1: Monge in the destinations' order; -1: Monge in their reverse order; 0: neither (or the
// network is not a plain dense one).
template <class Stored>
int monge_order(const Network<Stored>& net, const CancelCheck& cancel) {
  if (!net.dense || net.forbidden_cells || net.m < 2 || net.n < 2) return 0;
  const Node m = net.m, n = net.n;
  bool monge = true, inverse = true;
  for (Node j = 0; j + 1 < n; ++j) {
    cancel.after(static_cast<std::size_t>(m));
    const Stored* a = net.cost.data() + Arc{j} * m;  // destination j, by source
    const Stored* b = a + m;                         // destination j + 1
    std::int64_t highest = 0, lowest = 0;
    monge_differences(a, b, static_cast<std::size_t>(m), highest, lowest);
    monge = monge && highest <= 0;
    inverse = inverse && lowest >= 0;
    if (!monge && !inverse) return 0;
  }
  return monge ? 1 : -1;
}

// The corner rule's plan on the given destination order and its staircase potentials, written
// to `out` through `ship` and `potentials` when one pass finds every reduced cost >= 0; false
// (nothing written) otherwise. The quantities are balanced (the network's precondition).
template <class Stored, class Ship, class Potentials>
bool solve_by_corner_rule(const Network<Stored>& net, int order, const CancelCheck& cancel,
                          Ship&& ship, Potentials&& potentials) {
  using Cost = std::int64_t;
  const Node m = net.m, n = net.n;
  auto column = [&](Node k) { return order > 0 ? k : n - 1 - k; };
  auto cost = [&](Node i, Node j) { return Cost{net.cost[Arc{j} * m + i]}; };
  struct Cell {
    Node i, j;
    Quantity q;
  };
  std::vector<Cell> cells;
  cells.reserve(static_cast<std::size_t>(m + n));
  // pi: -u on sources, v on destinations (reduced cost c + pi[s] - pi[t], as the tree's).
  std::vector<Cost> pi(static_cast<std::size_t>(m + n));
  Node i = 0, k = 0, j = column(0);
  Quantity left = net.supply[0], need = net.demand[static_cast<std::size_t>(j)];
  pi[0] = 0;
  pi[static_cast<std::size_t>(m + j)] = cost(0, j);
  for (;;) {
    const Quantity q = std::min(left, need);
    cells.push_back({i, j, q});
    left -= q;
    need -= q;
    if (left == 0 && i + 1 < m) {
      ++i;  // the next cell is in this column: it fixes the new source's potential
      left = net.supply[static_cast<std::size_t>(i)];
      pi[static_cast<std::size_t>(i)] = pi[static_cast<std::size_t>(m + j)] - cost(i, j);
    } else if (need == 0 && k + 1 < n) {
      j = column(++k);
      need = net.demand[static_cast<std::size_t>(j)];
      pi[static_cast<std::size_t>(m + j)] = cost(i, j) + pi[static_cast<std::size_t>(i)];
    } else {
      break;
    }
  }
  if (left != 0 || need != 0) return false;
  // The proof: no destination offers a source a reduced cost below 0.
  for (Node t = 0; t < n; ++t) {
    cancel.after(static_cast<std::size_t>(m));
    const Stored* c = net.cost.data() + Arc{t} * m;
    if (lowest_sum(c, pi.data(), m) - pi[static_cast<std::size_t>(m + t)] < 0) return false;
  }
  for (const Cell& cell : cells)
    if (cell.q != 0) ship(Arc{cell.j} * m + cell.i, cell.i, cell.j, cell.q);
  potentials([&](Node u) { return pi[static_cast<std::size_t>(u)]; });
  return true;
}

}  // namespace morvane::engine
